// qwPNG.dll's version resource, as a program or Explorer reads it.
#include "test_support.h"

namespace {

// Looks up one string under a single fixed language and code page key, so a resource that stores
// its strings under another key yields "(missing)" for each name.
std::string StringValue(const std::vector<char>& block, const char* name) {
    void* value = NULL;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(const_cast<char*>(block.data()), const_cast<char*>(query.c_str()), &value, &length) ||
        value == NULL)
        return "(missing)";
    // VerQueryValueA hands back a pointer into the block, so the text is copied out here.
    return std::string(static_cast<const char*>(value));
}

}  // namespace

int main() {
    const std::string dll = ProgramDir() + "\\qwPNG.dll";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &handle);
    // Without a resource there is nothing to query, so the test ends here with that one failure.
    if (!CHECK(size > 0, dll + ": no version resource")) return TestResult("dll_version_test");
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoA(dll.c_str(), 0, size, block.data()), "GetFileVersionInfoA");

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    // The root query "\" gives the fixed, language-independent part; `fixed` points into `block`,
    // which must stay alive and unresized while it is read.
    if (CHECK(VerQueryValueA(block.data(), const_cast<char*>("\\"), reinterpret_cast<void**>(&fixed), &length) &&
                  fixed != NULL && length >= sizeof *fixed,
              "fixed file info")) {
        CHECK(fixed->dwSignature == 0xFEEF04BD, "signature");
        CHECK(fixed->dwFileVersionMS == 0x00010001 && fixed->dwFileVersionLS == 0,
              Format("file version %08lX.%08lX", fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        CHECK(fixed->dwFileType == VFT_DLL, "file type");
        CHECK((fixed->dwFileFlags & VS_FF_DEBUG) == 0, "debug flag");
    }
    const struct {
        const char* name;
        const char* value;
    } kStrings[] = {
        {"FileDescription", "qwPNG PNG image library"},
        {"FileVersion", "1.1.0.0"},
        {"OriginalFilename", "qwPNG.dll"},
        {"ProductName", "qwPNG"},
    };
    for (const auto& s : kStrings) {
        // A lookup that fails gives "(missing)", which equals no expected value, so it fails the
        // check and shows in the message.
        const std::string got = StringValue(block, s.name);
        CHECK(got == s.value, Format("%s is \"%s\"", s.name, got.c_str()));
    }
    return TestResult("dll_version_test");
}
