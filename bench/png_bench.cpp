// Native decode benchmark: every file given is decoded in memory to 8-bit
// RGBA by our core and by wuffs, libpng, libspng, stb_image and lodepng in
// the same run, and the medians are compared, also with the floor (the
// fastest inflate of the image data alone plus writing the output once).
// Also checks each output against the other decoders' and measures our
// decoder's peak heap use.
//
//   png_bench [--quick] [--budget SECONDS] [--markdown FILE] [--svg FILE]
//             [--strict] file.png...
//
// Exit code: 0 when the harness ran on every file (a decoder failing or
// disagreeing is reported, not an error unless --strict); 1 when a file could
// not be read, no reference decoder could decode it, the heap counter is not
// in effect, or with --strict when any decoder failed or gave other pixels;
// 2 on bad arguments.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "bench_common.h"
#include "decoders.h"
#include "heap_counter.h"

namespace {

constexpr double kGoalMean = 0.7;  // ours / fastest other, geometric mean over the files
constexpr size_t kLargeFile = 100 * 1024;  // files above this size are held to the floor goal
constexpr double kGoalFloor = 1.25;        // ours / floor on every large file

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One decoder's results on one file.
struct Cell {
    bool ok = false;          // decoded without error
    bool sameAsOthers = true; // output equal to the reference decoder's
    long long peakExtra = -1; // bytes of heap beyond the output image, at the highest point
    bench::Timing timing;
};

struct FileResult {
    std::string name;
    std::string image;
    size_t fileSize = 0;
    uint64_t rawBytes = 0;
    std::string reference;  // decoder whose output the others were compared with
    std::vector<Cell> cells;
    int fastestOther = -1;
    double ratio = 0;  // ours / fastest other; 0 when ours failed or was wrong
    double ratioWuffs = 0;  // ours / wuffs; 0 when either failed or ours was wrong
    // The floor: libdeflate inflating the image data alone into a buffer,
    // with no CRCs, unfiltering or pixel conversion, plus a memset of the
    // RGBA output; what any decoder must at least do. Not a decoder, so not
    // part of the comparison.
    bench::Timing floor;
    // Ours with the vector loops switched off, in the same rounds: the plain
    // loops a system without SSE runs. Checked against the reference too.
    bench::Timing plain;
    bool plainSame = false;
};

// The floor's work: libdeflate's zlib decompression of the whole stream in
// one call (it checks the Adler-32, as every decoder here does), then the
// output image written once. True when the stream decoded to the end.
bool FloorDecode(const std::vector<uint8_t>& stream, std::vector<uint8_t>* raw, bench::Target& target) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    size_t got = 0;
    const bool ok = libdeflate_zlib_decompress(d, stream.data(), stream.size(), raw->data(), raw->size(), &got) ==
                    LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    std::memset(target.pixels, 0x55, target.stride * target.height);
    return ok;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool BenchFile(const std::string& path, const bench::TimingOptions& opt, FileResult* r) {
    const std::vector<bench::Decoder>& decoders = bench::Decoders();
    std::vector<uint8_t> file;
    bench::PngHeader h;
    r->name = bench::BaseName(path);
    if (!ReadFile(path, &file) || !bench::ParseHeader(file.data(), file.size(), &h)) {
        std::fprintf(stderr, "%s: not a readable PNG file\n", path.c_str());
        return false;
    }
    r->image = bench::Describe(h);
    r->fileSize = file.size();
    r->rawBytes = bench::RawScanlineBytes(h);
    r->cells.assign(decoders.size(), Cell());

    // The caller's buffer is allocated and touched once, outside every
    // clock, and reused by all decoders that accept one.
    bench::Target target;
    target.width = h.width;
    target.height = h.height;
    target.stride = size_t(h.width) * 4;
    std::vector<uint8_t> pixels(target.stride * h.height, 0);
    target.pixels = pixels.data();
    for (uint32_t y = 0; y < h.height; ++y) target.rows.push_back(target.pixels + y * target.stride);

    // Checking pass, untimed: one decode each with the heap counter on, the
    // output compared with the reference decoder's (libspng, else libpng),
    // which therefore decodes first.
    std::vector<size_t> order;
    for (const char* first : {"libspng", "libpng"})
        for (size_t i = 0; i < decoders.size(); ++i)
            if (std::strcmp(decoders[i].name, first) == 0) order.push_back(i);
    for (size_t i = 0; i < decoders.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    std::vector<uint8_t> reference;
    for (size_t i : order) {
        const bench::Decoder& d = decoders[i];
        std::memset(target.pixels, 0xA5, pixels.size());
        uint8_t* owned = nullptr;
        bench::HeapCountStart();
        bool ok = d.decode(file.data(), file.size(), target, &owned);
        long long peak = bench::HeapCountStop();
        Cell& c = r->cells[i];
        c.ok = ok;
        if (ok) {
            const uint8_t* got = d.ownOutput ? owned : target.pixels;
            if (r->reference.empty()) {
                r->reference = d.name;
                reference.assign(got, got + pixels.size());
            }
            c.sameAsOthers = std::memcmp(got, reference.data(), pixels.size()) == 0;
            // An image the decoder allocated and returned is its output, not working memory.
            c.peakExtra = d.ownOutput ? peak - (long long)pixels.size() : peak;
        }
        if (owned) d.release(owned);
    }
    if (r->reference != "libspng" && r->reference != "libpng") {
        std::fprintf(stderr, "%s: neither libspng nor libpng could decode it\n", path.c_str());
        return false;
    }
    std::memset(target.pixels, 0xA5, pixels.size());
    const bool plainWorks = bench::DecodeOursPlain(file.data(), file.size(), target);
    r->plainSame = plainWorks && std::memcmp(target.pixels, reference.data(), pixels.size()) == 0;
    reference = std::vector<uint8_t>();

    // Timed rounds.
    std::vector<std::vector<uint8_t*>> kept(decoders.size());
    std::vector<bench::Contender> contenders;
    std::vector<size_t> index;
    for (size_t i = 0; i < decoders.size(); ++i) {
        if (!r->cells[i].ok) continue;
        const bench::Decoder* d = &decoders[i];
        std::vector<uint8_t*>* keep = &kept[i];
        bench::Contender c;
        c.name = d->name;
        c.run = [d, keep, &file, &target]() {
            uint8_t* owned = nullptr;
            bool ok = d->decode(file.data(), file.size(), target, &owned);
            if (owned) keep->push_back(owned);  // released by cleanup, off the clock
            return ok;
        };
        c.cleanup = [d, keep]() {
            for (uint8_t* p : *keep) d->release(p);
            keep->clear();
        };
        contenders.push_back(c);
        index.push_back(i);
    }
    if (plainWorks) {
        bench::Contender c;
        c.name = "ours, plain";
        c.run = [&file, &target]() { return bench::DecodeOursPlain(file.data(), file.size(), target); };
        c.cleanup = []() {};
        contenders.push_back(c);
    }
    // The floor runs in the same rounds, last. The buffer has room for a
    // little more than the image data, so a stream that ends later fails
    // here rather than being timed in part.
    const std::vector<uint8_t> stream = bench::ImageDataStream(file.data(), file.size());
    std::vector<uint8_t> raw(size_t(r->rawBytes) + 1024);
    const bool floorWorks = FloorDecode(stream, &raw, target);
    if (floorWorks) {
        bench::Contender c;
        c.name = "floor";
        c.run = [&stream, &raw, &target]() { return FloorDecode(stream, &raw, target); };
        c.cleanup = []() {};
        contenders.push_back(c);
    }
    std::vector<bench::Timing> timings = bench::Measure(contenders, Now, opt);
    for (size_t k = 0; k < index.size(); ++k) {
        r->cells[index[k]].timing = timings[k];
        if (!timings[k].ok) r->cells[index[k]].ok = false;
    }
    if (floorWorks) r->floor = timings.back();
    if (plainWorks) r->plain = timings[index.size()];

    for (size_t i = 1; i < decoders.size(); ++i) {
        const Cell& c = r->cells[i];
        if (c.ok && (r->fastestOther < 0 || c.timing.median < r->cells[r->fastestOther].timing.median))
            r->fastestOther = int(i);
    }
    const Cell& ours = r->cells[0];
    if (ours.ok && ours.sameAsOthers && r->fastestOther >= 0)
        r->ratio = ours.timing.median / r->cells[r->fastestOther].timing.median;
    const Cell& wuffs = r->cells[1];
    if (ours.ok && ours.sameAsOthers && wuffs.ok) r->ratioWuffs = ours.timing.median / wuffs.timing.median;
    return true;
}

std::string TimeTable(const std::vector<FileResult>& results, double* geomean) {
    const std::vector<bench::Decoder>& decoders = bench::Decoders();
    std::ostringstream s;
    s << "| file | image | runs |";
    for (const bench::Decoder& d : decoders) s << " " << d.name << " |";
    s << " ours / fastest other | ours / wuffs |\n|---|---|---:|";
    for (size_t i = 0; i < decoders.size(); ++i) s << "---:|";
    s << "---:|---:|\n";
    std::vector<double> ratios, wuffsRatios;
    for (const FileResult& r : results) {
        int runs = 0;
        for (const Cell& c : r.cells) runs = std::max(runs, c.timing.samples);
        s << "| " << r.name << " (" << bench::Bytes(double(r.fileSize)) << ") | " << r.image << " | " << runs
          << " |";
        double best = -1;
        for (const Cell& c : r.cells)
            if (c.ok && (best < 0 || c.timing.median < best)) best = c.timing.median;
        for (size_t i = 0; i < r.cells.size(); ++i) {
            const Cell& c = r.cells[i];
            if (!c.ok) {
                s << " failed |";
                continue;
            }
            std::string t = bench::Millis(c.timing.median);
            if (c.timing.median == best) t = "**" + t + "**";
            if (!c.sameAsOthers) t += " (wrong output)";
            s << " " << t << " |";
        }
        if (r.ratio > 0) {
            ratios.push_back(r.ratio);
            s << " " << bench::Format("%.2f", r.ratio) << " (" << decoders[r.fastestOther].name << ") |";
        } else {
            s << " — (ours " << (r.cells[0].ok ? "wrong" : "failed") << ") |";
        }
        if (r.ratioWuffs > 0) {
            wuffsRatios.push_back(r.ratioWuffs);
            s << " " << bench::Format("%.2f", r.ratioWuffs) << " |\n";
        } else {
            s << " — |\n";
        }
    }
    *geomean = bench::GeometricMean(ratios);
    s << "| **geometric mean** | " << ratios.size() << " of " << results.size() << " files | |";
    for (size_t i = 0; i < decoders.size(); ++i) s << " |";
    s << " " << (ratios.empty() ? std::string("—") : "**" + bench::Format("%.2f", *geomean) + "**") << " |";
    s << " "
      << (wuffsRatios.empty() ? std::string("—")
                              : "**" + bench::Format("%.2f", bench::GeometricMean(wuffsRatios)) + "**")
      << " |\n";
    return s.str();
}

// How far the whole decode is from the least any decoder must do.
std::string FloorTable(const std::vector<FileResult>& results) {
    std::ostringstream s;
    s << "| file | raw scanlines | floor | ours, whole decode | wuffs | ours / floor | wuffs / floor |\n"
         "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const FileResult& r : results) {
        const Cell& ours = r.cells[0];
        const Cell& wuffs = r.cells[1];
        s << "| " << r.name << " (" << bench::Bytes(double(r.fileSize)) << ") | " << bench::Bytes(double(r.rawBytes))
          << " | ";
        s << (r.floor.ok ? bench::Millis(r.floor.median) : std::string("failed")) << " | ";
        s << (ours.ok ? bench::Millis(ours.timing.median) : std::string("failed")) << " | ";
        s << (wuffs.ok ? bench::Millis(wuffs.timing.median) : std::string("failed")) << " |";
        for (const Cell* c : {&ours, &wuffs}) {
            s << " ";
            if (r.floor.ok && c->ok && r.floor.median > 0) {
                double ratio = c->timing.median / r.floor.median;
                s << bench::Format("%.2f", ratio);
                if (c == &ours && r.fileSize > kLargeFile) s << (ratio <= kGoalFloor ? " ✓" : " ✗");
            } else {
                s << "—";
            }
            s << " |";
        }
        s << "\n";
    }
    return s.str();
}

// What the plain loops cost: ours without its vector loops against ours
// with them, the fastest other decoder and the floor.
std::string PlainTable(const std::vector<FileResult>& results) {
    const std::vector<bench::Decoder>& decoders = bench::Decoders();
    std::ostringstream s;
    s << "| file | ours | ours, plain | plain / ours | plain / fastest other | plain / floor |\n"
         "|---|---:|---:|---:|---:|---:|\n";
    std::vector<double> againstOurs, againstOthers;
    auto ratio = [](const bench::Timing& a, const bench::Timing& b, std::vector<double>* all) {
        if (!a.ok || !b.ok || b.median <= 0) return std::string("—");
        if (all != nullptr) all->push_back(a.median / b.median);
        return bench::Format("%.2f", a.median / b.median);
    };
    for (const FileResult& r : results) {
        const Cell& ours = r.cells[0];
        s << "| " << r.name << " (" << bench::Bytes(double(r.fileSize)) << ") | ";
        s << (ours.ok ? bench::Millis(ours.timing.median) : std::string("failed")) << " | ";
        if (!r.plain.ok || !r.plainSame) {
            s << (r.plain.ok ? "wrong output" : "failed") << " | — | — | — |\n";
            continue;
        }
        s << bench::Millis(r.plain.median) << " | " << ratio(r.plain, ours.timing, &againstOurs) << " | ";
        if (r.fastestOther >= 0) {
            s << ratio(r.plain, r.cells[r.fastestOther].timing, &againstOthers) << " ("
              << decoders[r.fastestOther].name << ") | ";
        } else {
            s << "— | ";
        }
        s << ratio(r.plain, r.floor, nullptr) << " |\n";
    }
    s << "| **geometric mean** | | | **" << bench::Format("%.2f", bench::GeometricMean(againstOurs)) << "** | **"
      << bench::Format("%.2f", bench::GeometricMean(againstOthers)) << "** | |\n";
    return s.str();
}

std::string MemoryTable(const std::vector<FileResult>& results) {
    const std::vector<bench::Decoder>& decoders = bench::Decoders();
    std::ostringstream s;
    s << "| file | raw scanlines | allowed (raw + 1 MiB) |";
    for (const bench::Decoder& d : decoders) s << " " << d.name << " |";
    s << "\n|---|---:|---:|";
    for (size_t i = 0; i < decoders.size(); ++i) s << "---:|";
    s << "\n";
    for (const FileResult& r : results) {
        double allowed = double(r.rawBytes) + 1024.0 * 1024;
        s << "| " << r.name << " | " << bench::Bytes(double(r.rawBytes)) << " | " << bench::Bytes(allowed) << " |";
        for (size_t i = 0; i < r.cells.size(); ++i) {
            const Cell& c = r.cells[i];
            if (c.peakExtra < 0) {
                s << " failed |";
                continue;
            }
            s << " " << bench::Bytes(double(std::max(0LL, c.peakExtra)));
            if (i == 0) s << (double(c.peakExtra) <= allowed ? " ✓" : " ✗ over");
            s << " |";
        }
        s << "\n";
    }
    return s.str();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: png_bench [--quick] [--budget SECONDS] [--markdown FILE] [--svg FILE] "
                 "[--strict] file.png...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bench::TimingOptions opt;
    std::string markdownPath, svgPath;
    bool strict = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            opt.quick = true;
        } else if (a == "--budget" && i + 1 < argc) {
            opt.budget = std::atof(argv[++i]);
        } else if (a == "--markdown" && i + 1 < argc) {
            markdownPath = argv[++i];
        } else if (a == "--svg" && i + 1 < argc) {
            svgPath = argv[++i];
        } else if (a == "--strict") {
            strict = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage();
    if (!bench::HeapCounterWorks()) {
        std::fprintf(stderr, "png_bench: the heap counter sees no allocations; peak memory would be wrong\n");
        return 1;
    }

    int status = 0;
    std::vector<FileResult> results;
    for (const std::string& path : files) {
        std::fprintf(stderr, "%s ...\n", path.c_str());
        FileResult r;
        if (!BenchFile(path, opt, &r)) {
            status = 1;
            continue;
        }
        if (strict) {
            for (size_t i = 0; i < r.cells.size(); ++i) {
                if (r.cells[i].ok && r.cells[i].sameAsOthers) continue;
                std::fprintf(stderr, "%s: %s %s\n", path.c_str(), bench::Decoders()[i].name,
                             r.cells[i].ok ? "gave other pixels" : "failed");
                status = 1;
            }
        }
        if (strict && !r.plainSame) {
            std::fprintf(stderr, "%s: ours with the plain loops %s\n", path.c_str(),
                         r.plain.ok ? "gave other pixels" : "failed");
            status = 1;
        }
        results.push_back(r);
    }

    double geomean = 0;
    std::ostringstream md;
    md << "Decode time in milliseconds, median of the runs after warm-up (fastest in bold); "
          "every decoder from memory to 8-bit RGBA.\n\n";
    md << TimeTable(results, &geomean) << "\n";
    md << "The floor: libdeflate " << LIBDEFLATE_VERSION_STRING
       << " inflating the same file's image data alone (Adler-32 checked) plus a memset of the RGBA output, "
          "in the same rounds, against the whole decode (chunk CRCs, inflate, Adler-32, unfiltering and RGBA "
          "output); ✓ / ✗: ours / floor at most "
       << bench::Format("%.2f", kGoalFloor) << " on files above 100 KiB.\n\n";
    md << FloorTable(results) << "\n";
    md << "Ours with its vector loops switched off (SSE2 to AVX2, CLMUL and the BMI2 inflate loop), as on "
          "Windows 95 and NT 4.0, which do not let SSE run; in the same rounds, the pixels checked the same way. "
          "The compiler may still use the SSE2 every x86-64 processor has in the plain loops, which the "
          "32-bit DLL, built for the 486, does not.\n\n";
    md << PlainTable(results) << "\n";
    md << "Peak heap in use during one decode beyond the output image (ours: working memory only; "
          "stb_image and lodepng allocate the output themselves, which is subtracted).\n\n";
    md << MemoryTable(results) << "\n";
    md << "Libraries: " << bench::LibraryVersions() << ". Checksums each verifies by default:";
    const char* separator = " ";
    for (const bench::Decoder& d : bench::Decoders()) {
        md << separator << d.name << ": " << d.checks;
        separator = "; ";
    }
    md << ".\n";
    std::string text = md.str();
    std::fputs(text.c_str(), stdout);

    if (!markdownPath.empty()) {
        std::ofstream out(markdownPath);
        out << text;
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", markdownPath.c_str());
            status = 1;
        }
    }
    if (!svgPath.empty()) {
        std::vector<bench::Bar> bars;
        for (const FileResult& r : results) bars.push_back({r.name, r.ratio});
        bars.push_back({"geometric mean", geomean});
        if (!bench::WriteRatioSvg(svgPath.c_str(), "Native decode, ours vs. the fastest other decoder",
                                  "median decode time of ours / fastest other decoder (lower is better)", bars,
                                  kGoalMean)) {
            std::fprintf(stderr, "cannot write %s\n", svgPath.c_str());
            status = 1;
        }
    }
    return status;
}
