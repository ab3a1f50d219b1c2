// The 32-bit and 64-bit figures: time from a PNG file's path to a GDI bitmap, with
// qwLoadPNGA against what a program would do with stb_image instead (read
// the file, decode to RGBA, CreateDIBSection, copy the pixels in as BGRX
// blended over the bKGD colour or white) or with wuffs (read the file,
// CreateDIBSection, decode into it as BGRA, blend it in place), on the same
// files in one run.
//
//   png_bench_win32 [--quick] [--budget SECONDS] [--markdown FILE] [--svg FILE] file.png...
//
// Paths may be Windows paths or Unix absolute paths (read through drive Z:).
// Exit code: 0 when both loaded every file; 1 when a file could not be read,
// stb_image could not decode it or qwLoadPNGA failed on it (the tables are
// written all the same); 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "qwpng.h"
#include "stb_image.h"
#include "wuffs_decode.h"
#ifndef _WIN64
#include "system_without_sse.h"
#endif

namespace {

// Which build this is, for the tables and the chart.
struct Target {
    const char* bits;
    const char* compiler;
    const char* flags;
};
#ifdef _WIN64
constexpr Target kTarget = {"64-bit", "x86-64", "all for any x86-64 processor."};
// Every 64-bit Windows lets SSE run: there is no plain-loop figure to give.
constexpr bool kWindows95Column = false;
#else
constexpr bool kWindows95Column = true;
constexpr Target kTarget = {"32-bit", "i686",
                            "qwPNG.dll with -march=i486 (it runs on a 486), the others with -march=i686."};
#endif

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(frequency.QuadPart);
}

std::string WindowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string s = "Z:" + path;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(f, NULL);
    bool ok = size != 0xFFFFFFFF;
    if (ok) {
        out->resize(size);
        DWORD got = 0;
        ok = size == 0 || (ReadFile(f, out->data(), size, &got, NULL) && got == size);
    }
    CloseHandle(f);
    return ok;
}

// The whole file in a malloc'ed block, as a program using a decoder that
// works from memory would read it; NULL on failure.
uint8_t* ReadIntoMemory(const char* path, DWORD* size) {
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (f == INVALID_HANDLE_VALUE) return NULL;
    *size = GetFileSize(f, NULL);
    uint8_t* file = *size != 0xFFFFFFFF ? static_cast<uint8_t*>(std::malloc(*size ? *size : 1)) : NULL;
    DWORD got = 0;
    bool read = file && ReadFile(f, file, *size, &got, NULL) && got == *size;
    CloseHandle(f);
    if (!read) {
        std::free(file);
        return NULL;
    }
    return file;
}

// A 32-bit top-down DIB section of the given size; NULL on failure.
HBITMAP CreateTopDownDib(int w, int h, void** bits) {
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &bi, DIB_RGB_COLORS, bits, NULL, 0);
    if (bitmap && !*bits) {
        DeleteObject(bitmap);
        return NULL;
    }
    return bitmap;
}

// qwLoadPNGA as Windows 95 and NT 4.0 run it, where no SSE may run: a copy
// of the same qwPNG.dll under another name, so that it is a module with
// state of its own, whose lookup of IsProcessorFeaturePresent finds
// nothing, as on Windows 95. It then runs its plain loops alone. Null when
// the copy cannot be made or loaded.
typedef HBITMAP(WINAPI* LoadPngFunction)(HINSTANCE, LPCSTR, UINT);
LoadPngFunction LoadWindows95Copy() {
#ifdef _WIN64
    return nullptr;
#else
    HMODULE shipped = GetModuleHandleA("qwPNG.dll");
    char path[MAX_PATH];
    const DWORD length = shipped == NULL ? 0 : GetModuleFileNameA(shipped, path, sizeof path);
    if (length == 0 || length >= sizeof path) return nullptr;
    std::string copy(path, length);
    copy = copy.substr(0, copy.find_last_of("\\/") + 1) + "qwPNG-windows95.dll";
    if (!CopyFileA(path, copy.c_str(), FALSE)) return nullptr;
    HMODULE dll = LoadLibraryA(copy.c_str());
    if (dll == NULL || !PretendSystemWithoutSse(dll, SystemWithoutSse::Windows95)) return nullptr;
    return reinterpret_cast<LoadPngFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, "_qwLoadPNGA@12")));
#endif
}

// The stb_image way to a bitmap like the one qwLoadPNGA returns: a 32-bit
// top-down DIB section holding B,G,R,0 with alpha blended over the image's
// background colour.
HBITMAP LoadWithStb(const char* path) {
    DWORD size = 0;
    uint8_t* file = ReadIntoMemory(path, &size);
    if (!file) return NULL;
    uint32_t background = bench::BackgroundColour(file, size);
    int w = 0, h = 0, n = 0;
    stbi_uc* rgba = stbi_load_from_memory(file, int(size), &w, &h, &n, 4);
    std::free(file);
    if (!rgba) return NULL;

    void* bits = NULL;
    HBITMAP bitmap = CreateTopDownDib(w, h, &bits);
    if (bitmap) {
        const unsigned bg[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};  // B, G, R
        const uint8_t* s = rgba;
        uint8_t* d = static_cast<uint8_t*>(bits);
        for (size_t i = 0, count = size_t(w) * size_t(h); i < count; ++i, s += 4, d += 4) {
            unsigned a = s[3];
            if (a == 255) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            } else {
                for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[2 - c] * a + bg[c] * (255 - a) + 127) / 255);
            }
            d[3] = 0;
        }
    }
    stbi_image_free(rgba);
    return bitmap;
}

// The wuffs way to the same bitmap: its decoder writes into the caller's
// buffer, so it decodes straight into the DIB section as B,G,R,A, and the
// alpha is then blended over the background in place.
HBITMAP LoadWithWuffs(const char* path) {
    DWORD size = 0;
    uint8_t* file = ReadIntoMemory(path, &size);
    if (!file) return NULL;
    bench::PngHeader h;
    HBITMAP bitmap = NULL;
    void* bits = NULL;
    if (bench::ParseHeader(file, size, &h) && h.width < 0x8000 && h.height < 0x8000)
        bitmap = CreateTopDownDib(int(h.width), int(h.height), &bits);
    uint32_t w = 0, hh = 0;
    if (bitmap && !BenchWuffsDecode(file, size, 1, static_cast<uint8_t*>(bits), size_t(h.width) * h.height * 4, &w,
                                    &hh)) {
        DeleteObject(bitmap);
        bitmap = NULL;
    }
    if (bitmap) {
        const uint32_t background = bench::BackgroundColour(file, size);
        const unsigned bg[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};  // B, G, R
        uint8_t* d = static_cast<uint8_t*>(bits);
        for (size_t i = 0, count = size_t(w) * size_t(hh); i < count; ++i, d += 4) {
            unsigned a = d[3];
            if (a != 255)
                for (int c = 0; c < 3; ++c) d[c] = uint8_t((d[c] * a + bg[c] * (255 - a) + 127) / 255);
            d[3] = 0;
        }
    }
    std::free(file);
    return bitmap;
}

// Pixels of two 32-bit DIB sections that differ by more than 1 in a colour
// channel (blending may round either way); -1 when they cannot be compared.
long long DifferentPixels(HBITMAP a, HBITMAP b) {
    DIBSECTION da, db;
    if (GetObjectA(a, sizeof da, &da) != sizeof da || GetObjectA(b, sizeof db, &db) != sizeof db) return -1;
    if (da.dsBm.bmWidth != db.dsBm.bmWidth || da.dsBm.bmHeight != db.dsBm.bmHeight || da.dsBm.bmBitsPixel != 32 ||
        db.dsBm.bmBitsPixel != 32 || !da.dsBm.bmBits || !db.dsBm.bmBits)
        return -1;
    // Both are top-down by their contracts; a bitmap upside down shows as a large count.
    long long differ = 0;
    for (LONG y = 0; y < da.dsBm.bmHeight; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(da.dsBm.bmBits) + size_t(y) * da.dsBm.bmWidthBytes;
        const uint8_t* q = static_cast<const uint8_t*>(db.dsBm.bmBits) + size_t(y) * db.dsBm.bmWidthBytes;
        for (LONG x = 0; x < da.dsBm.bmWidth; ++x, p += 4, q += 4) {
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(p[c]) - int(q[c])) > 1) {
                    ++differ;
                    break;
                }
            }
        }
    }
    return differ;
}

struct FileResult {
    std::string name, image;
    size_t fileSize = 0;
    bench::Timing ours, stb, wuffs;
    bench::Timing alpha;  // qwLoadPNGA with PNGLOAD_ALPHA: premultiplied instead of composited
    bench::Timing windows95;  // the plain loops alone (LoadWindows95Copy)
    long long windows95Differ = -1;  // pixels off from the shipped DLL's bitmap
    long long differ = -1, wuffsDiffer = -1;  // pixels off from stb_image's bitmap
    double ratio = 0;       // ours / stb; 0 when ours failed
    double ratioWuffs = 0;  // ours / wuffs; 0 when either failed
};

bool BenchFile(const std::string& path, const bench::TimingOptions& opt, LoadPngFunction windows95,
               FileResult* r) {
    std::vector<uint8_t> file;
    bench::PngHeader h;
    r->name = bench::BaseName(path);
    if (!ReadWholeFile(path.c_str(), &file) || !bench::ParseHeader(file.data(), file.size(), &h)) {
        std::fprintf(stderr, "%s: not a readable PNG file\n", path.c_str());
        return false;
    }
    r->image = bench::Describe(h);
    r->fileSize = file.size();
    HINSTANCE instance = GetModuleHandleA(NULL);

    // Checking pass, untimed: do both give the same picture?
    HBITMAP fromStb = LoadWithStb(path.c_str());
    if (!fromStb) {
        std::fprintf(stderr, "%s: stb_image could not load it\n", path.c_str());
        return false;
    }
    HBITMAP fromOurs = qwLoadPNGA(instance, path.c_str(), PNGLOAD_FROMFILE);
    if (fromOurs) r->differ = DifferentPixels(fromOurs, fromStb);
    HBITMAP fromWuffs = LoadWithWuffs(path.c_str());
    if (fromWuffs) r->wuffsDiffer = DifferentPixels(fromWuffs, fromStb);
    HBITMAP fromWindows95 = windows95 == nullptr ? NULL : windows95(instance, path.c_str(), PNGLOAD_FROMFILE);
    if (fromWindows95 && fromOurs) r->windows95Differ = DifferentPixels(fromWindows95, fromOurs);
    if (fromWindows95) DeleteObject(fromWindows95);
    DeleteObject(fromStb);
    if (fromOurs) DeleteObject(fromOurs);
    if (fromWuffs) DeleteObject(fromWuffs);

    // Deleting the bitmaps is the caller's business in both cases: off the clock.
    std::vector<HBITMAP> kept;
    auto release = [&kept]() {
        for (HBITMAP b : kept) DeleteObject(b);
        kept.clear();
    };
    // Each contender makes a bitmap, kept for the release after the batch.
    std::vector<bench::Contender> contenders;
    auto add = [&](const char* name, std::function<HBITMAP()> load) {
        bench::Contender c;
        c.name = name;
        c.run = [&kept, load]() {
            HBITMAP b = load();
            if (b) kept.push_back(b);
            return b != NULL;
        };
        c.cleanup = release;
        contenders.push_back(c);
    };
    add("qwLoadPNGA", [&]() { return qwLoadPNGA(instance, path.c_str(), PNGLOAD_FROMFILE); });
    add("stb_image", [&]() { return LoadWithStb(path.c_str()); });
    add("wuffs", [&]() { return LoadWithWuffs(path.c_str()); });
    add("qwLoadPNGA alpha", [&]() { return qwLoadPNGA(instance, path.c_str(), PNGLOAD_FROMFILE | PNGLOAD_ALPHA); });
    if (windows95 != nullptr) {
        add("qwLoadPNGA, Windows 95", [&]() { return windows95(instance, path.c_str(), PNGLOAD_FROMFILE); });
    }
    std::vector<bench::Timing> t = bench::Measure(contenders, Now, opt);
    r->ours = t[0];
    r->stb = t[1];
    r->wuffs = t[2];
    r->alpha = t[3];
    if (windows95 != nullptr) r->windows95 = t[4];
    if (!r->stb.ok) {
        std::fprintf(stderr, "%s: stb_image failed during the timed runs\n", path.c_str());
        return false;
    }
    if (r->ours.ok) r->ratio = r->ours.median / r->stb.median;
    if (r->ours.ok && r->wuffs.ok) r->ratioWuffs = r->ours.median / r->wuffs.median;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: png_bench_win32 [--quick] [--budget SECONDS] [--markdown FILE] [--svg FILE] file.png...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bench::TimingOptions opt;
    opt.budget = 4.0;
    opt.minRounds = 5;
    opt.maxRounds = 31;
    std::string markdownPath, svgPath;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            opt.quick = true;
        } else if (a == "--budget" && i + 1 < argc) {
            opt.budget = std::atof(argv[++i]);
        } else if (a == "--markdown" && i + 1 < argc) {
            markdownPath = WindowsPath(argv[++i]);
        } else if (a == "--svg" && i + 1 < argc) {
            svgPath = WindowsPath(argv[++i]);
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(WindowsPath(a));
        }
    }
    if (files.empty()) return Usage();

    int status = 0;
    LoadPngFunction windows95 = nullptr;
    if (kWindows95Column) {
        windows95 = LoadWindows95Copy();
        if (windows95 == nullptr) {
            std::fprintf(stderr, "cannot load a copy of qwPNG.dll that sees Windows 95\n");
            status = 1;
        }
    }
    std::vector<FileResult> results;
    for (const std::string& path : files) {
        std::fprintf(stderr, "%s ...\n", path.c_str());
        FileResult r;
        if (!BenchFile(path, opt, windows95, &r)) {
            status = 1;
            continue;
        }
        if (!r.ours.ok || !r.alpha.ok) {
            std::fprintf(stderr, "%s: qwLoadPNGA failed\n", path.c_str());
            status = 1;
        }
        if (windows95 != nullptr && (!r.windows95.ok || r.windows95Differ != 0)) {
            std::fprintf(stderr, "%s: qwLoadPNGA as on Windows 95 %s\n", path.c_str(),
                         r.windows95.ok ? "gave other pixels" : "failed");
            status = 1;
        }
        results.push_back(r);
    }

    // Otherwise the Windows 95 figure proved nothing: that copy never asked.
#ifndef _WIN64
    if (windows95 != nullptr && !FeatureQueryLookedUp()) {
        std::fprintf(stderr, "the Windows 95 copy of qwPNG.dll never looked up IsProcessorFeaturePresent\n");
        status = 1;
    }
#endif

    std::string md =
        "Time from file path to bitmap in milliseconds, median of the runs after warm-up: `qwLoadPNGA` "
        "against reading the file, `stbi_load_from_memory` to RGBA, `CreateDIBSection` and a copy to BGRX "
        "blended over the bKGD colour or white; and against reading the file, `CreateDIBSection`, wuffs decoding "
        "into it as BGRA and blending it in place. All built by the same " + std::string(kTarget.compiler) +
        " compiler at the same -O level, " + std::string(kTarget.flags) + " "
        "Pixels off: where the bitmap differs from stb_image's by more than 1 in a channel (ours, wuffs). "
        "Alpha / without: `qwLoadPNGA` with `PNGLOAD_ALPHA` (premultiplied B,G,R,A) against without." +
        std::string(kWindows95Column
                        ? " Windows 95: `qwLoadPNGA` of a copy of the same qwPNG.dll that finds no "
                          "`IsProcessorFeaturePresent`, as on Windows 95 (and NT 4.0, which says no to SSE): its "
                          "plain loops alone, the bitmap checked to be the same."
                        : "") +
        "\n\n"
        "| file | image | runs | qwLoadPNGA | stb_image + DIB | wuffs + DIB | qwLoadPNGA / stb | qwLoadPNGA / wuffs "
        "| pixels off | alpha / without |" +
        std::string(kWindows95Column ? " Windows 95 | Windows 95 / stb |\n" : "\n") +
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|" + std::string(kWindows95Column ? "---:|---:|\n" : "\n");
    std::vector<double> windows95Ratios;
    std::vector<double> ratios, wuffsRatios;
    std::vector<bench::Bar> bars;
    for (const FileResult& r : results) {
        md += "| " + r.name + " (" + bench::Bytes(double(r.fileSize)) + ") | " + r.image + " | " +
              std::to_string(std::max(r.ours.samples, r.stb.samples)) + " | ";
        md += r.ours.ok ? bench::Millis(r.ours.median) : std::string("failed");
        md += " | " + bench::Millis(r.stb.median) + " | ";
        md += (r.wuffs.ok ? bench::Millis(r.wuffs.median) : std::string("failed")) + " | ";
        md += r.ratio > 0 ? bench::Format("%.2f", r.ratio) : std::string("—");
        md += " | ";
        md += r.ratioWuffs > 0 ? bench::Format("%.2f", r.ratioWuffs) : std::string("—");
        md += " | " + (r.differ >= 0 ? std::to_string(r.differ) : std::string("—")) + ", " +
              (r.wuffsDiffer >= 0 ? std::to_string(r.wuffsDiffer) : std::string("—")) + " | ";
        md += r.ours.ok && r.alpha.ok ? bench::Format("%.2f", r.alpha.median / r.ours.median) : std::string("—");
        md += " |";
        if (kWindows95Column) {
            if (r.windows95.ok && r.windows95Differ == 0) {
                windows95Ratios.push_back(r.windows95.median / r.stb.median);
                md += " " + bench::Millis(r.windows95.median) + " | " +
                      bench::Format("%.2f", windows95Ratios.back()) + " |";
            } else {
                md += std::string(r.windows95.ok ? " other pixels" : " failed") + " | — |";
            }
        }
        md += "\n";
        if (r.ratio > 0) ratios.push_back(r.ratio);
        if (r.ratioWuffs > 0) wuffsRatios.push_back(r.ratioWuffs);
        bars.push_back({r.name, r.ratio});
    }
    double geomean = bench::GeometricMean(ratios);
    md += "| **geometric mean** | " + std::to_string(ratios.size()) + " of " + std::to_string(results.size()) +
          " files | | | | | " + (ratios.empty() ? std::string("—") : "**" + bench::Format("%.2f", geomean) + "**") +
          " | " +
          (wuffsRatios.empty() ? std::string("—")
                               : "**" + bench::Format("%.2f", bench::GeometricMean(wuffsRatios)) + "**") +
          " | | |" +
          (kWindows95Column ? " | " + (windows95Ratios.empty()
                                           ? std::string("—")
                                           : "**" + bench::Format("%.2f", bench::GeometricMean(windows95Ratios)) +
                                                 "**") +
                                  " |\n"
                            : std::string("\n"));
    bars.push_back({"geometric mean", geomean});
    std::fputs(md.c_str(), stdout);

    if (!markdownPath.empty()) {
        FILE* f = std::fopen(markdownPath.c_str(), "wb");
        bool ok = f && std::fputs(md.c_str(), f) >= 0;
        if (f) ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", markdownPath.c_str());
            status = 1;
        }
    }
    if (!svgPath.empty() &&
        !bench::WriteRatioSvg(svgPath.c_str(),
                              std::string(kTarget.bits) + " Windows (Wine): qwLoadPNGA vs. stb_image + DIB section",
                              "median time of qwLoadPNGA / stb_image + CreateDIBSection + copy (lower is better)",
                              bars, 0)) {
        std::fprintf(stderr, "cannot write %s\n", svgPath.c_str());
        status = 1;
    }
    return status;
}
