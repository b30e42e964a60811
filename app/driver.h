// The archiver program from start to exit code.
#ifndef TESSARC_APP_DRIVER_H_
#define TESSARC_APP_DRIVER_H_

// Runs tessarc on the argument vector that main received and returns the
// exit code, 0 or 1. In this order: processor features and the
// floating-point state, the application object, the arguments converted to
// code page 932 and parsed, the banner (always), then the parser's message
// (exit code 1), the usage text (0), nothing more for the version (0), or
// the flow the options chose (its result). Messages are in the user's
// language (platform::UserPrefersJapanese). An argument that code page 932 cannot represent ends
// the run after the banner with a message naming its position, exit code 1.
int RunArchiver(int argc, char** argv);

#endif  // TESSARC_APP_DRIVER_H_
