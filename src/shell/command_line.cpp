#include "shell/command_line.h"

namespace {
// Blanks and control characters; bytes above 0x7F (DBCS lead and trail
// bytes among them) belong to the name.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

const char* ArgumentsAfterProgramName(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (!IsSeparator(*p)) ++p;
    }
    while (*p != '\0' && IsSeparator(*p)) ++p;
    return p;
}
