// The archiver program from start to exit code.
#ifndef TESSARC_APP_DRIVER_H_
#define TESSARC_APP_DRIVER_H_

// Runs tessarc on the argument vector that main received and returns the
// exit code: 0, 1, or at the user's request to stop the code of
// platform::InterruptExitCode (130 for Ctrl-C, 143 for a termination
// signal). In this order: processor features and the floating-point state,
// the arguments converted to code page 932 and parsed into the options
// (with the TESSARC_LARGE_FILE setting), the banner (always), then the
// parser's message (exit code 1), the usage text (0), nothing more for the
// version (0), or the flow the options chose (its result). Messages are in the user's
// language (platform::UserPrefersJapanese). An argument that code page 932 cannot represent ends
// the run after the banner with a message naming its position, exit code 1.
int RunArchiver(int argc, char** argv);

#endif  // TESSARC_APP_DRIVER_H_
