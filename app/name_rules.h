// The rules for the names an archive's entries may have: what extraction
// accepts as one path component, and the stand-ins packing gives the names
// an archive cannot hold.
#ifndef TESSARC_APP_NAME_RULES_H_
#define TESSARC_APP_NAME_RULES_H_

#include <functional>
#include <string>

#include "platform/file.h"

class EArchiveEntry;
struct EntryExtra;

// True when an entry name can be used as one path component under a target
// directory: not "..", and no separator, nor a colon where the system takes
// it for a drive or a stream, nor a mark of platform/shown_text.h (which
// only the program's own texts carry, never a stored name). Tested on characters, as file names are
// split: the trail byte 0x5C of a double-byte character is not a backslash. Packing refuses what
// extraction would refuse.
bool IsExtractableName(const char* name);

// The one rule for the name an entry is extracted under, which listings
// and tests show too: the real name of its block when the system takes it
// as one component; else the stored name when that is one usable component
// (not empty, "." or "..", no separator, valid code page 932); else none,
// and the entry is refused.
struct OutputName {
  bool usable = false;
  std::string name;  // in text
  platform::NameText text = platform::nameCodePage;
  bool unsafeReal = false;  // the block held a real name that is not used
};
OutputName OutputNameOf(const EArchiveEntry& entry, const EntryExtra& extra);
// Its name as the console shows it: code page 932, with what the code page
// lacks marked (platform/shown_text.h), so the console shows it exactly.
std::string ShownOutputName(const OutputName& name);
// A stored name (code page 932) as the console shows it: its bytes as they
// are, a crafted mark of platform/shown_text.h written as \xFF, never read
// as a character.
std::string ShownStoredName(const std::string& name);

// A name for name (code page 932; with '?' where the code page lacked a
// character, when not representable) that taken does not hold, recognisably
// derived from it: each character that an archive or an extraction cannot
// hold becomes '_' and, while that is taken, "~1", "~2"... go before the
// extension ("caf_.txt", "index~1.html").
std::string MakeStandIn(const std::string& name, bool representable,
                        const std::function<bool(const std::string&)>& taken);

// The system's text of a name or path given in code page 932; empty when
// it has none.
std::string SystemTextOf(const char* text);

#endif  // TESSARC_APP_NAME_RULES_H_
