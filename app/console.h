// Console output of the archiver: the only place in the system that prints.
#ifndef TESSARC_APP_CONSOLE_H_
#define TESSARC_APP_CONSOLE_H_

// printf-style output to standard output. format is the message as the
// source writes it (UTF-16, so that the Japanese texts stay readable); it is
// converted to code page 932 before formatting, so %s takes code page 932
// strings (file names as the archive and EString hold them), %d an int and
// %.2f a double. The text is written in the console's encoding and flushed at
// once, so that a progress line ending in '\r' shows before the work it
// announces. Messages end in '\n', progress lines in '\r'. Returns false when
// the text could not be written whole.
bool ConsolePrint(const char16_t* format, ...);

#endif  // TESSARC_APP_CONSOLE_H_
