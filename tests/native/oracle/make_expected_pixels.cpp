// Writes libspng's pixels for every given PNG that libspng accepts into the
// folder given first, in the format of tests/common/expected_pixels.h, and
// the folder's index.txt. Files libspng refuses get no expected pixels.
//
//   make_expected_pixels OUT_DIR file.png...
#include <cstdio>
#include <string>

#include "spng_oracle.h"
#include "test_files.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_expected_pixels OUT_DIR file.png...\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string index;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string name = path.substr(path.find_last_of('/') + 1);
        qwtest::Bytes png;
        if (!qwtest::ReadBytes(argv[i], &png)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        qwtest::ExpectedPixels expected;
        if (!qwtest::SpngExpectedPixels(png, &expected)) continue;
        if (!qwtest::WriteExpectedPixels(dir + "/" + name + ".px", expected)) {
            std::fprintf(stderr, "cannot write %s/%s.px\n", dir.c_str(), name.c_str());
            return 1;
        }
        index += name + " " + std::to_string(expected.width) + " " + std::to_string(expected.height) + "\n";
    }
    // Written last, so that it stands for a complete set.
    const std::string indexPath = dir + "/index.txt";
    std::FILE* f = std::fopen(indexPath.c_str(), "wb");
    bool ok = f != nullptr && std::fputs(index.c_str(), f) >= 0;
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", indexPath.c_str());
        return 1;
    }
    return 0;
}
