// Reads a committed resource file for the tests.
#ifndef QW_TESTS_APP_RES_FILE_H
#define QW_TESTS_APP_RES_FILE_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> ReadResFile(const std::string &name) {
    std::ifstream in(std::string(QW_RES_DIR) + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t Be32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline std::uint32_t Le32(const std::uint8_t *p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

inline std::uint16_t Le16(const std::uint8_t *p) {
    return std::uint16_t(p[1] << 8 | p[0]);
}

#endif
