// The lines of an archive listing: one function per form of line, so that
// a field added to entries is added in one place for each form.
#ifndef TESSARC_APP_LISTING_H_
#define TESSARC_APP_LISTING_H_

#include <cstdint>
#include <string>

class EArchiveEntry;

// One entry as a listing shows it.
struct ListedEntry {
  const EArchiveEntry* entry = nullptr;
  // Its path inside the archive (code page 932, the platform's
  // separator); a directory's ends with the separator.
  std::string path;
  // The length of its record (stored data and checksum), when it is a file
  // whose record could be found.
  bool storedKnown = false;
  uint64_t stored = 0;
};

// The line of the listing, without its line feed: plain size, stored size,
// encode type keyword (the code in hex when it has none), recorded time
// (YYYY-MM-DD hh:mm:ss, as recorded) and path, in aligned columns; "-"
// where a directory has no size or type, a record cannot be found or no
// time was recorded. Code page 932.
std::string FormatListLine(const ListedEntry& listed);

// The entry as one JSON object, without its line feed: "path", "directory",
// "size", "stored", "type" and "time", with null where the line shows "-".
// Plain ASCII: every character outside it is written as a \u escape of its
// UTF-16 unit, so the text is the same UTF-8 on every console.
std::string FormatJsonLine(const ListedEntry& listed);

#endif  // TESSARC_APP_LISTING_H_
