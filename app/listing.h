// The lines of an archive listing: one function per form of line, so that
// a field added to entries is added in one place for each form.
#ifndef TESSARC_APP_LISTING_H_
#define TESSARC_APP_LISTING_H_

#include <cstdint>
#include <string>

#include "archive/entry_extra.h"

class EArchiveEntry;

// One entry as a listing shows it.
struct ListedEntry {
  const EArchiveEntry* entry = nullptr;
  // The fields of its extra data block (none when it has none, or a
  // damaged one).
  EntryExtra extra;
  // Its path inside the archive (code page 932, the platform's
  // separator), each component named as extraction names it (ShownName:
  // characters the code page lacks shown as '?'); a directory's ends with
  // the separator.
  std::string path;
  // The same path with the real names exact (UTF-16; bytes of a real name
  // that are no UTF-8 become U+FFFD).
  std::u16string exactPath;
  // The same path as the system's bytes (real names as stored, other
  // names converted from code page 932), for a path that is no UTF-8.
  std::string pathBytes;
  // The length of its record (stored data and checksum), when it is a file
  // whose record could be found.
  bool storedKnown = false;
  uint64_t stored = 0;
};

// The extra data of entry, decoded; empty when it has none or it is damaged.
EntryExtra ListedExtra(const EArchiveEntry& entry);
// The name of entry as a listing shows it (code page 932) and exactly
// (UTF-16): the name extraction writes it under (OutputNameOf), else its
// stored name.
std::string ShownName(const EArchiveEntry& entry, const EntryExtra& extra);
std::u16string ExactName(const EArchiveEntry& entry, const EntryExtra& extra);
// Its name as the system's bytes (empty for a stored name with no system
// form).
std::string SystemName(const EArchiveEntry& entry, const EntryExtra& extra);

// The line of the listing, without its line feed: plain size, stored size,
// encode type keyword (the code in hex when it has none), recorded time
// (YYYY-MM-DD hh:mm:ss, as recorded), the mode ("-rwxr-xr-x") and the
// owner ("user/group", numbers where no name was stored) when the block has
// them, and the path, followed by " -> " and the target for a symbolic
// link, " link to " and the first name's path for a hard link; "-" where a directory has no size or
// type, a record cannot be found or no time was recorded. Code page 932.
std::string FormatListLine(const ListedEntry& listed);

// The entry as one JSON object, without its line feed: "path" (exact),
// "directory", "size", "stored", "type" and "time", with null where the
// line shows "-"; then, where the block has them, "mode" (octal, with the
// file type bits), "modified" (UTC, to the nanosecond), "link" (the
// target), "storedName" (the stand-in name the entry is stored under),
// "uid", "gid", "user", "group", "hardLink" (the path of the first name),
// "device" ("major:minor"), "sparseData" (the bytes the data extents
// hold), "attributes" (the extended attributes' names) and "digest" (16
// hexadecimal digits);
// "damaged": true for an entry the archive marked damaged. A path whose
// bytes are no UTF-8 (its "path" shows U+FFFD for each such byte) has
// "pathBytes" after "path": its exact bytes in base64.
// Plain ASCII: every character outside it is written as a \u escape of its
// UTF-16 unit, so the text is the same UTF-8 on every console.
std::string FormatJsonLine(const ListedEntry& listed);

#endif  // TESSARC_APP_LISTING_H_
