// Every test file through the decoder in one process under LeakSanitizer:
// the PngSuite with its corrupt files, the benchmark corpus and the saved
// fuzz findings, and for each file with a whole chunk sequence three copies
// damaged so that decoding fails late, after the decoder has taken its
// memory: a wrong Adler-32, the stream cut in half, a byte changed halfway
// through it. Then a leak check: a block the decoder left behind on any
// path, failing or not, fails the run.
//   leak_sweep FOLDER...     every file in the folders (README files aside)
//   leak_sweep --plant-leak  leaks one block on purpose: the check is on
#include <sanitizer/lsan_interface.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "test_support.h"

using qwpng::Error;
using qwtest::Bytes;

namespace {

// Larger images are refused by the header and never allocated; none of the
// test files comes near this.
constexpr uint64_t kMaxOutput = uint64_t(256) << 20;

std::map<Error, int> gResults;
int gDecodes = 0;

void DecodeAll(const Bytes& png) {
    qwpng::ImageInfo info;
    const Error e = qwpng::ReadImageInfo(png.data(), png.size(), &info);
    uint64_t width = 1, height = 1;
    if (e == Error::Ok && uint64_t(info.width) * info.height * 4 <= kMaxOutput) {
        width = info.width;
        height = info.height;
    }
    Bytes out(size_t(width * height * 4));
    for (qwpng::PixelFormat format : {qwpng::PixelFormat::Rgba8, qwpng::PixelFormat::Bgrx8Composited,
                                      qwpng::PixelFormat::Bgra8Premultiplied}) {
        gResults[qwpng::DecodeImage(png.data(), png.size(), format, out.data(), size_t(width) * 4,
                                    qwtest::TestThreads())]++;
        gDecodes++;
    }
}

void DecodeWithDamage(const Bytes& png) {
    DecodeAll(png);
    std::vector<qwtest::PngPart> parts;
    if (!qwtest::SplitPng(png, &parts)) return;
    const Bytes stream = qwtest::IdatStream(parts);
    if (stream.size() < 8) return;
    Bytes badAdler = stream, half(stream.begin(), stream.begin() + long(stream.size() / 2)), changed = stream;
    badAdler.back() ^= 1;
    changed[changed.size() / 2] ^= 0x55;
    for (const Bytes* s : {&badAdler, &half, &changed}) {
        DecodeAll(qwtest::JoinPng(qwtest::WithIdat(parts, qwtest::Pieces(*s, 8192))));
    }
}

// Through a volatile pointer, so the compiler cannot drop the allocation;
// on a thread of its own, so that no stack or register the check scans
// still holds the pointer.
void* volatile gPlanted;

void PlantLeak() {
    std::thread([] {
        gPlanted = std::malloc(4096);
        gPlanted = nullptr;
    }).join();
}

bool IsFolder(const char* path) {
    struct stat s;
    return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--plant-leak") == 0) {
        PlantLeak();
        return __lsan_do_recoverable_leak_check() != 0 ? 1 : 0;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: leak_sweep FOLDER... | --plant-leak\n");
        return 2;
    }
    int files = 0;
    for (int i = 1; i < argc; i++) {
        if (!IsFolder(argv[i])) {
            fprintf(stderr, "no folder %s\n", argv[i]);
            return 2;
        }
        for (const std::string& path : qwtest::FilesIn(argv[i])) {
            Bytes png;
            if (!qwtest::ReadBytes(path, &png)) {
                fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
            DecodeWithDamage(png);
            files++;
        }
    }
    printf("%d files, %d decodes:", files, gDecodes);
    for (const auto& r : gResults) printf(" %s %d;", qwpng::ErrorText(r.first), r.second);
    printf("\n");
    fflush(stdout);  // a leak found at exit ends the process without flushing
    const int leaks = __lsan_do_recoverable_leak_check();
    printf("%s\n", leaks ? "leaks found" : "no leaks");
    return leaks ? 1 : 0;
}
