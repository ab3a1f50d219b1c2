#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CommandLineCase {
    const char* commandLine;
    const char* arguments;  // what follows the program name, worked out by hand
};

const CommandLineCase Cases[] = {
    {"", ""},
    {"qwPNGSample.exe", ""},
    {"qwPNGSample.exe a.png", "a.png"},
    {"qwPNGSample.exe   \t a.png  b", "a.png  b"},
    {"C:\\x\\qwPNGSample.exe\ta.png", "a.png"},
    {"\"C:\\Program Files\\qwPNGSample.exe\" a.png", "a.png"},
    {"\"C:\\Program Files\\qwPNGSample.exe\"", ""},
    {"\"C:\\Program Files\\qwPNGSample.exe\"a.png", "a.png"},  // the quote alone ends the name
    {"\"no closing quote a.png", ""},
    {"\"\" a.png", "a.png"},
    {"qw\"PNG\"Sample.exe a.png", "a.png"},  // quotes inside an unquoted name are part of it
    {"qwPNGSample.exe\x01\x1f" "a.png", "a.png"},
    {"\xe7\x94\xbb\xe5\x83\x8f.exe \x82\xa0", "\x82\xa0"},  // bytes above 0x7F are no blanks
    {"qwPNGSample.exe   ", ""},
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ArgumentsStartAfterTheName) {
    const CommandLineCase& c = GetParam();
    const char* arguments = ArgumentsAfterProgramName(c.commandLine);
    EXPECT_EQ(std::string(arguments), c.arguments);
    // It points into the line, never at a copy.
    const std::string line = c.commandLine;
    EXPECT_EQ(arguments, c.commandLine + line.size() - std::string(arguments).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(Cases));

}  // namespace
