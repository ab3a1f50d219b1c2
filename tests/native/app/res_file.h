// Reads a committed resource file for the tests. Its fields are read with
// the shared byte readers of png_bytes.h.
#ifndef QW_TESTS_APP_RES_FILE_H
#define QW_TESTS_APP_RES_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

// The file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadResFile(const std::string &name) {
    std::vector<std::uint8_t> bytes;
    if (!qwtest::ReadBytes(std::string(QW_RES_DIR) + qwtest::kPathSeparator + name, &bytes)) bytes.clear();
    return bytes;
}

#endif
