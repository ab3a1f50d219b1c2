// The shared test images, and whole files read and written, for any
// toolchain. The build defines QW_SUITE_DIR, the suite's folder as the test
// program sees it: for the Win32 tests a Windows path through Wine's Z:.
#ifndef QWTEST_TEST_FILES_H
#define QWTEST_TEST_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qwtest {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

#ifdef QW_SUITE_DIR
// A suite image's path from its file name.
inline std::string SuitePath(const std::string& file) {
    return std::string(QW_SUITE_DIR) + kPathSeparator + file;
}
#endif

inline bool ReadBytes(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace qwtest

#endif
