// Operating-system files: open, read, write, size, seek, truncate, times,
// full path names, handle duplication and close. Paths are code page 932
// text; '\' and '/' both separate components.
#ifndef TESSARC_PLATFORM_FILE_H_
#define TESSARC_PLATFORM_FILE_H_

#include <cstdint>
#include <string>

namespace platform {

// An open file of the operating system (a descriptor on POSIX, a handle on
// Windows), or kInvalidFile.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

// Bits of the open mode; the same values as the file objects' open flags.
constexpr unsigned kFileCreate = 0x01;     // create, replacing an existing file; else it must exist
constexpr unsigned kFileRead = 0x02;       // read access
constexpr unsigned kFileWrite = 0x04;      // write access
constexpr unsigned kFileShareRead = 0x10;  // others may read meanwhile
constexpr unsigned kFileShareWrite = 0x20;  // others may write meanwhile
// With kFileCreate: only the owner may read and write the file, also when it
// existed before (for files that hold secrets). Ignored without kFileCreate.
constexpr unsigned kFileOwnerOnly = 0x100;

// Seek origins, the same values as the file objects'.
constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// A local calendar time.
struct CalendarTime {
  uint16_t year;       // e.g. 2024
  uint16_t month;      // 1 to 12
  uint16_t dayOfWeek;  // 0 = Sunday
  uint16_t day;        // 1 to 31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

// How a path or name handed to a call is written: code page 932 (the
// default), or the system's own text, as a walk of the file system or an
// archive's extra data records it (on POSIX the name's own bytes, taken as
// they are; on Windows UTF-8, converted).
enum NameText { nameCodePage, nameSystem };

// Turns a code page 932 path into the system's form: on POSIX, '\'
// separators become '/' (a trail byte 0x5C of a double-byte character is not
// a separator) and the text becomes UTF-8. False when a character cannot be
// represented; nothing may then be opened under a substitute name.
[[nodiscard]] bool ToSystemPath(const char* path, std::string* out);

// Opens path with the mode bits above and returns the handle, or
// kInvalidFile when the system refuses or the path cannot be represented.
// Neither kFileRead nor kFileWrite opens the file for queries only (size,
// times): reads and writes through such a handle fail. A directory is
// refused; opening never waits for a writer or reader of a pipe.
// On POSIX the sharing bits cannot be enforced (the system has no mandatory
// sharing modes) and are ignored: other openers are never locked out. The
// handle is not inherited by programs the process starts. size, when not
// null, receives the file's size as the open found it (FileGetSize's; the
// open fails when it cannot be told).
FileHandle FileOpen(const char* path, unsigned mode, NameText text = nameCodePage,
                    uint64_t* size = nullptr);

// Closes a valid handle; kInvalidFile is ignored.
void FileClose(FileHandle file);

// A second handle to the same open file. Both share the file position: a
// read or seek through one moves the position seen by the other. The access
// is that of file. kInvalidFile on failure.
FileHandle FileDuplicate(FileHandle file);

// Reads or writes count bytes at the current position and returns the count
// transferred: fewer at the end of the file, 0 when the call fails.
unsigned FileRead(FileHandle file, void* buffer, unsigned count);
unsigned FileWrite(FileHandle file, const void* buffer, unsigned count);

// The size in bytes; false when the system cannot tell it.
[[nodiscard]] bool FileGetSize(FileHandle file, uint64_t* size);

// Moves the position by offset from origin and stores the new position.
// False, with the position unchanged, when the move is refused (for example
// to before the beginning of the file).
[[nodiscard]] bool FileSeek(FileHandle file, int64_t offset, int origin, uint64_t* position);

// Cuts or extends the file at the current position.
[[nodiscard]] bool FileTruncate(FileHandle file);

// Converts the file's creation, last-access and last-write times to local
// calendar time; a null pointer skips that time. False, with the records
// untouched, when the system cannot report them. On POSIX "created" is the
// birth time where the file system records one, else the time of the last
// status change.
[[nodiscard]] bool FileGetTimes(FileHandle file, CalendarTime* created, CalendarTime* lastAccess,
                                CalendarTime* lastWrite);

// What a walk read of a regular file's status (GetEntryStatus, links
// followed), for FileCheckReadable.
struct FileFacts {
  bool known = false;  // else nothing below was read
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;  // since 1970-01-01 UTC
  uint32_t modifiedNanoseconds = 0;
};

// Whether the file path can be opened for reading, with its size and
// last-write time (local calendar time as FileGetTimes gives it; all zero
// when that cannot be told). Where the system tells access without an open
// (POSIX: the effective user's access, as an open checks it) and facts are
// known, nothing is opened and they stand for the file; otherwise (always
// on Windows) it is opened with kFileRead | kFileShareRead and closed.
// False, with the system's reason (DescribeLastError), when it cannot be
// opened or its size cannot be told.
[[nodiscard]] bool FileCheckReadable(const char* path, NameText text, const FileFacts& facts,
                                     uint64_t* size, CalendarTime* lastWrite);

// Seconds since 1970-01-01 UTC of a local calendar time (its second, minute,
// hour, day, month and year; the day of the week is not used), by the
// zone's rules for that date. False when the system cannot convert it.
[[nodiscard]] bool LocalCalendarToUniversal(const CalendarTime& local, int64_t* seconds);

// Resolves path (code page 932) to a full path name in code page 932, as the
// system would from the current directory: "." and ".." components are
// removed by name, without following links. False when the result cannot be
// represented in code page 932.
[[nodiscard]] bool FileFullPath(const char* path, std::string* out);

// The process's standard input and output, for an archive or a file's bytes
// carried through a pipe: read and written as files, in binary, never
// closed by the caller.
enum StandardStream { standardInput, standardOutput };
FileHandle StandardFile(StandardStream stream);
// True when the stream is a terminal (on Windows a console).
bool IsTerminal(StandardStream stream);
// The system's folder for temporary files in code page 932 (on POSIX
// TMPDIR when set, else /tmp; on Windows the user's temporary folder).
// False when it cannot be told or written in code page 932.
[[nodiscard]] bool TemporaryFolder(std::string* path);

}  // namespace platform

#endif  // TESSARC_PLATFORM_FILE_H_
