// Checks of the program's own invariants: a broken one is a fault of this
// program, never of its input, and going on could store or extract the
// wrong bytes, so it stops the process at once with a message that names
// the broken rule.
#ifndef TESSARC_BASE_CHECK_H_
#define TESSARC_BASE_CHECK_H_

// Prints "internal error: " what, with the source position, to standard
// error and aborts.
[[noreturn]] void InternalError(const char* what, const char* file, int line);

// Stops the program when condition is false; what says which rule broke.
#define TESSARC_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : InternalError((what), __FILE__, __LINE__))

#endif  // TESSARC_BASE_CHECK_H_
