// Shared by the native and the Win32 benchmark: side-by-side timing of
// several decoders on one file, and the Markdown and SVG reports.
// Header-only and plain C++17 so that both toolchains build it.
#ifndef QWPNG_BENCH_COMMON_H
#define QWPNG_BENCH_COMMON_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// One decoder in a side-by-side run.
struct Contender {
    std::string name;
    // One decode. Must not print; returns false on failure.
    std::function<bool()> run;
    // Called after each timed batch, outside the clock: releases what the
    // runs of that batch kept (outputs of decoders that allocate their own).
    std::function<void()> cleanup;
};

struct Timing {
    bool ok = false;
    double median = 0;  // seconds per decode
    int samples = 0;
    int batch = 0;      // decodes per sample
};

struct TimingOptions {
    bool quick = false;       // one decode each, no warm-up: proves the harness runs
    double budget = 6.0;      // seconds for the timed rounds of one file, all decoders together
    double minSample = 0.004; // small files are decoded in batches at least this long
    int minRounds = 7;
    int maxRounds = 41;
};

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times every contender on the same input. The rounds are interleaved (each
// round runs every decoder once) so that a change in machine load or clock
// speed during the run hits all decoders alike instead of one.
inline std::vector<Timing> Measure(std::vector<Contender>& contenders, double (*now)(),
                                   const TimingOptions& opt) {
    std::vector<Timing> result(contenders.size());
    std::vector<double> estimate(contenders.size(), 0);
    auto once = [&](size_t i, int count) -> double {
        double t0 = now();
        bool ok = true;
        for (int k = 0; k < count && ok; ++k) ok = contenders[i].run();
        double t1 = now();
        if (contenders[i].cleanup) contenders[i].cleanup();
        return ok ? t1 - t0 : -1;
    };

    for (size_t i = 0; i < contenders.size(); ++i) {
        double t = once(i, 1);
        if (t >= 0 && !opt.quick) t = once(i, 1);  // the first run pays for cold caches and page faults
        result[i].ok = t >= 0;
        estimate[i] = std::max(t, 1e-7);
    }
    if (opt.quick) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            if (!result[i].ok) continue;
            result[i].median = estimate[i];
            result[i].samples = 1;
            result[i].batch = 1;
        }
        return result;
    }

    double roundTime = 0;
    for (size_t i = 0; i < contenders.size(); ++i) {
        if (!result[i].ok) continue;
        result[i].batch = std::max(1, std::min(100000, int(std::ceil(opt.minSample / estimate[i]))));
        roundTime += result[i].batch * estimate[i];
    }
    int rounds = roundTime > 0 ? int(std::ceil(opt.budget / roundTime)) : 0;
    rounds = std::max(opt.minRounds, std::min(opt.maxRounds, rounds));

    std::vector<std::vector<double>> samples(contenders.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            if (!result[i].ok) continue;
            double t = once(i, result[i].batch);
            if (t < 0) {
                result[i].ok = false;
                continue;
            }
            samples[i].push_back(t / result[i].batch);
        }
    }
    for (size_t i = 0; i < contenders.size(); ++i) {
        if (!result[i].ok) continue;
        result[i].median = Median(samples[i]);
        result[i].samples = int(samples[i].size());
    }
    return result;
}

// ---- what the benchmark needs to know of a PNG file ----

struct PngHeader {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;
};

inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline bool ParseHeader(const uint8_t* f, size_t size, PngHeader* h) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 33 || std::memcmp(f, kSignature, 8) != 0 || std::memcmp(f + 12, "IHDR", 4) != 0) return false;
    h->width = Be32(f + 16);
    h->height = Be32(f + 20);
    h->bitDepth = f[24];
    h->colourType = f[25];
    h->interlaced = f[28] == 1;
    return h->width > 0 && h->height > 0;
}

inline int Channels(int colourType) {
    switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

inline std::string Describe(const PngHeader& h) {
    static const char* const kNames[] = {"grey", "?", "RGB", "palette", "grey+alpha", "?", "RGBA"};
    std::string s = std::to_string(h.width) + "×" + std::to_string(h.height) + " ";
    s += h.colourType <= 6 ? kNames[h.colourType] : "?";
    s += " " + std::to_string(h.bitDepth);
    if (h.interlaced) s += " interlaced";
    return s;
}

// Bytes of filtered scanline data the image data inflates to: one filter
// byte plus the packed samples per row, for each Adam7 pass when interlaced.
inline uint64_t RawScanlineBytes(const PngHeader& h) {
    uint64_t bits = uint64_t(Channels(h.colourType)) * h.bitDepth;
    auto passBytes = [&](uint64_t w, uint64_t rows) { return w && rows ? rows * (1 + (w * bits + 7) / 8) : 0; };
    if (!h.interlaced) return passBytes(h.width, h.height);
    static const int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        uint64_t sx = kStart[p][0], sy = kStart[p][1];
        uint64_t w = h.width > sx ? (h.width - sx + kStep[p][0] - 1) / kStep[p][0] : 0;
        uint64_t rows = h.height > sy ? (h.height - sy + kStep[p][1] - 1) / kStep[p][1] : 0;
        total += passBytes(w, rows);
    }
    return total;
}

// The image data: every IDAT chunk's bytes, one after another (the chunks
// are walked without checking their CRCs). Empty when the file is cut short.
inline std::vector<uint8_t> ImageDataStream(const uint8_t* f, size_t size) {
    std::vector<uint8_t> stream;
    for (size_t at = 8; at + 12 <= size;) {
        uint32_t n = Be32(f + at);
        if (n > size - at - 12) return std::vector<uint8_t>();
        if (std::memcmp(f + at + 4, "IDAT", 4) == 0) stream.insert(stream.end(), f + at + 8, f + at + 8 + n);
        at += 12 + size_t(n);
    }
    return stream;
}

// The bKGD colour at 8 bits per channel (0x00RRGGBB), or white when the
// file has none; a loader that composites alpha needs it. Walks the chunks
// before the first IDAT without checking them.
inline uint32_t BackgroundColour(const uint8_t* f, size_t size) {
    PngHeader h;
    if (!ParseHeader(f, size, &h)) return 0xFFFFFF;
    const uint8_t* palette = nullptr;
    size_t paletteSize = 0;
    for (size_t at = 8; at + 12 <= size;) {
        uint32_t n = Be32(f + at);
        const uint8_t* type = f + at + 4;
        const uint8_t* data = f + at + 8;
        if (n > size - at - 12 || std::memcmp(type, "IDAT", 4) == 0) break;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            palette = data;
            paletteSize = n / 3;
        } else if (std::memcmp(type, "bKGD", 4) == 0) {
            auto scale = [&](unsigned v) -> uint32_t {
                if (h.bitDepth == 16) return v >> 8;
                return h.bitDepth == 8 ? v & 0xFF : (v * 255) / ((1u << h.bitDepth) - 1);
            };
            if ((h.colourType == 0 || h.colourType == 4) && n == 2) {
                uint32_t g = scale(unsigned(data[0]) << 8 | data[1]);
                return g << 16 | g << 8 | g;
            }
            if ((h.colourType == 2 || h.colourType == 6) && n == 6) {
                return scale(unsigned(data[0]) << 8 | data[1]) << 16 | scale(unsigned(data[2]) << 8 | data[3]) << 8 |
                       scale(unsigned(data[4]) << 8 | data[5]);
            }
            if (h.colourType == 3 && n == 1 && palette && data[0] < paletteSize) {
                const uint8_t* e = palette + 3 * data[0];
                return uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
            }
        }
        at += size_t(n) + 12;
    }
    return 0xFFFFFF;
}

// ---- formatting ----

inline std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Milliseconds with three significant digits.
inline std::string Millis(double seconds) {
    double ms = seconds * 1e3;
    if (ms >= 100) return Format("%.0f", ms);
    if (ms >= 10) return Format("%.1f", ms);
    if (ms >= 1) return Format("%.2f", ms);
    return Format("%.3f", ms);
}

inline std::string Bytes(double n) {
    if (n >= 1024.0 * 1024) return Format("%.1f MiB", n / (1024.0 * 1024));
    if (n >= 1024.0) return Format("%.1f KiB", n / 1024.0);
    return Format("%.0f B", n);
}

inline std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

inline double GeometricMean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double s = 0;
    for (double x : v) s += std::log(x);
    return std::exp(s / double(v.size()));
}

// One bar of the ratio chart; ratio <= 0 means "ours failed".
struct Bar {
    std::string label;
    double ratio;
};

// A horizontal bar chart of ours / fastest other, one bar per file plus the
// geometric mean, with the parity line at 1 and, when goal > 0, the goal
// line for the mean.
inline bool WriteRatioSvg(const char* path, const std::string& title, const std::string& subtitle,
                          const std::vector<Bar>& bars, double goal) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const int labelW = 230, plotW = 520, rowH = 26, top = 48, valueW = 110;
    const int width = labelW + plotW + valueW;
    const int height = top + rowH * int(bars.size()) + 40;
    double maxRatio = 1.5;
    for (const Bar& b : bars) maxRatio = std::max(maxRatio, b.ratio * 1.05);
    auto x = [&](double r) { return labelW + plotW * (r / maxRatio); };

    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"13\">\n",
                 width, height, width, height);
    std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    std::fprintf(f, "<text x=\"%d\" y=\"22\" font-size=\"15\" font-weight=\"bold\">%s</text>\n", 10,
                 XmlEscape(title).c_str());
    std::fprintf(f, "<text x=\"10\" y=\"40\" fill=\"#555\">%s</text>\n", XmlEscape(subtitle).c_str());
    for (size_t i = 0; i < bars.size(); ++i) {
        const Bar& b = bars[i];
        int y = top + rowH * int(i);
        bool mean = i + 1 == bars.size();
        std::fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\"%s>%s</text>\n", labelW - 8,
                     y + 17, mean ? " font-weight=\"bold\"" : "", XmlEscape(b.label).c_str());
        if (b.ratio <= 0) {
            std::fprintf(f, "<text x=\"%d\" y=\"%d\" fill=\"#b00\">ours failed</text>\n", labelW + 4,
                         y + 17);
            continue;
        }
        const char* colour = mean ? (b.ratio <= (goal > 0 ? goal : 1.0) ? "#1a7f37" : "#9a6700")
                                  : (b.ratio <= 1.0 ? "#2da44e" : "#cf222e");
        std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", labelW,
                     y + 4, x(b.ratio) - labelW, rowH - 8, colour);
        std::fprintf(f, "<text x=\"%.1f\" y=\"%d\">%.2f</text>\n", x(b.ratio) + 4, y + 17, b.ratio);
    }
    int plotBottom = top + rowH * int(bars.size());
    struct Line {
        double at;
        const char* text;
        const char* colour;
    };
    const Line lines[] = {{1.0, "same time", "#333"},
                          {goal, "goal for the mean", "#1a7f37"}};
    for (const Line& l : lines) {
        if (l.at <= 0) continue;
        std::fprintf(f,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\" "
                     "stroke-dasharray=\"4 3\"/>\n",
                     x(l.at), top - 2, x(l.at), plotBottom + 4, l.colour);
        std::fprintf(f, "<text x=\"%.1f\" y=\"%d\" font-size=\"11\" fill=\"%s\" text-anchor=\"%s\">%s (%.1f)</text>\n",
                     x(l.at), plotBottom + (l.at == 1.0 ? 18 : 32), l.colour,
                     l.at == 1.0 ? "start" : "end", l.text, l.at);
    }
    std::fprintf(f, "</svg>\n");
    return std::fclose(f) == 0;
}

}  // namespace bench

#endif
