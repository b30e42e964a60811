// EArchiverApp: the options of one run of the archiver, the parser that
// fills them from the command line, and the packing and extraction flows.
#ifndef TESSARC_APP_ARCHIVER_APP_H_
#define TESSARC_APP_ARCHIVER_APP_H_

#include <cstdint>

#include "archive/archive_format.h"
#include "base/object.h"
#include "base/strings.h"

class EArchiverApp : public VRBObject {
  VRB_DECLARE_CLASS(EArchiverApp, VRBObject)

 public:
  EArchiverApp() = default;
  EArchiverApp(const EArchiverApp&) = delete;
  EArchiverApp& operator=(const EArchiverApp&) = delete;

  // Fills the options from argv[1] to argv[argc - 1] (code page 932 text;
  // argv[0] is the program). Options begin with "/" and end at the first
  // argument that does not, at an argument that begins with "/" and holds a
  // second "/" (an absolute path, never an option), or at "--", which is
  // dropped. The next two arguments are source and destination; when
  // packing from a list file one alone is the destination. Returns null when
  // the command line is usable (also whenever "/?" is given without a syntax
  // error), else the message to print (a ConsolePrint format without
  // conversions). The option strings copy what they need from argv.
  const char16_t* ParseCommandLine(int argc, const char* const* argv);

  // The flows; each returns the exit code, 0 on success and 1 on failure,
  // having printed what went wrong.
  int Pack();
  int Extract();

  // The options record, with its defaults.
  bool showUsage = false;          // "/?"
  bool isPack = true;              // "/p" sets, "/x" clears
  bool allowRawFallback = true;    // "/r" clears
  bool generatePasswords = false;  // "/gp"
  bool includeSubdirs = false;     // "/d"
  bool hasListFile = false;        // "/l"
  bool measureTime = false;        // "/time"
  uint32_t encodeType = encodeZelkaCode;  // "/raw", "/zelka", "/bshf", "/zelka_bshf"
  EString password;                // "/pass"
  EString listFile;                // "/l"
  EString source;                  // archive to extract, or pattern to pack
  EString destination;             // target directory, or archive to create
};

#endif  // TESSARC_APP_ARCHIVER_APP_H_
