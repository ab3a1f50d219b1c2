// The part of the process command line that WinMain receives. Plain C++
// without window calls, so it builds and is tested on any system.
#ifndef QW_SHELL_COMMAND_LINE_H
#define QW_SHELL_COMMAND_LINE_H

// Returns the text past the program name at the start of commandLine, as
// Windows programs have always received it: a name in double quotes ends at
// its closing quote, an unquoted one at the first blank or control
// character, and the blanks and control characters after it are skipped.
// Points into commandLine (at its end when nothing follows the name).
const char* ArgumentsAfterProgramName(const char* commandLine);

#endif
