// Where a run's password comes from besides "/pass": the first line of the
// file "/passfile" names, or the terminal, asked without echo when a
// cipher needs a password and none was given (twice when packing).
#ifndef TESSARC_APP_PASSWORDS_H_
#define TESSARC_APP_PASSWORDS_H_

#include "app/options.h"

// Fills options->password (code page 932 text) from "/passfile", or else,
// when the run needs a password and has none, from the terminal: packing
// from a pattern with a cipher and without "/gp" asks twice, and the two
// must agree; extracting or testing an archive that holds enciphered files,
// without a list file, asks once. Without a terminal nothing is asked (the
// flows then refuse or report as without a password). False, having
// printed why, when the file cannot be read, the two answers differ, or
// the password is no code page 932 text.
[[nodiscard]] bool ResolvePassword(ArchiverOptions* options);

#endif  // TESSARC_APP_PASSWORDS_H_
