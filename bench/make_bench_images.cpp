// Writes the generated benchmark images, the same bytes every time:
//   photo-8000x6000.png       RGB, smooth shading, hard-edged regions and sensor
//                             noise, so it compresses about as badly as a photograph
//   screenshot-4000x4000.png  RGBA, overlapping windows full of text with
//                             drop shadows on a transparent ground
// and smaller ones that vary what a decoder meets: the photo at zlib levels
// 1 and 9 and interlaced (Adam7); an RGB desktop screenshot (text, UI) at
// levels 1, 6 and 9, with unfiltered rows, and reduced to a palette; 16-bit
// grey. They are written by libpng, with its adaptive filter choice unless
// the name says otherwise, as a typical encoder would.
//
//   make_bench_images OUTDIR
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A value in [-1, 1] fixed for each lattice point of each field.
float Lattice(uint64_t seed, int64_t x, int64_t y) {
    uint64_t h = Mix(seed ^ Mix(uint64_t(x) * 0x632BE59BD9B4E019ull ^ Mix(uint64_t(y))));
    return float(h >> 40) / float(1 << 23) - 1.0f;
}

struct Rng {
    uint64_t s;
    uint64_t Next() { return s = Mix(s); }
    int Range(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
};

// Smooth value noise, evaluated one row at a time: the lattice values of the
// two lattice rows around y are fetched once per row.
class NoiseRow {
public:
    NoiseRow(uint64_t seed, double cell, int width) : seed_(seed), cell_(cell), width_(width) {}

    void Fill(int y, std::vector<float>* out, float amplitude) {
        double fy = y / cell_;
        int64_t y0 = int64_t(std::floor(fy));
        float ty = Smooth(float(fy - double(y0)));
        int cells = int(width_ / cell_) + 3;
        if (int(top_.size()) != cells || row_ != y0) {
            top_.resize(cells);
            bottom_.resize(cells);
            for (int i = 0; i < cells; ++i) {
                top_[i] = Lattice(seed_, i, y0);
                bottom_[i] = Lattice(seed_, i, y0 + 1);
            }
            row_ = y0;
        }
        for (int x = 0; x < width_; ++x) {
            double fx = x / cell_;
            int x0 = int(fx);
            float tx = Smooth(float(fx - x0));
            float a = top_[x0] + (top_[x0 + 1] - top_[x0]) * tx;
            float b = bottom_[x0] + (bottom_[x0 + 1] - bottom_[x0]) * tx;
            (*out)[x] += amplitude * (a + (b - a) * ty);
        }
    }

private:
    static float Smooth(float t) { return t * t * (3 - 2 * t); }
    uint64_t seed_;
    double cell_;
    int width_;
    int64_t row_ = INT64_MIN;
    std::vector<float> top_, bottom_;
};

uint8_t Clamp(float v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); }

// How one file is written: libpng's defaults (its adaptive filter choice,
// compression level 6) unless said otherwise.
struct Encoding {
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    int level = 6;
    bool unfiltered = false;
    bool interlaced = false;
    std::vector<png_color> palette;
};

// Writes rows given one at a time by `row(y, out)`; an interlaced file asks
// for every row once per pass, so its rows must be repeatable.
bool WritePng(const std::string& path, int width, int height, const Encoding& e,
              const std::function<void(int, uint8_t*)>& row) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const int channels = e.colourType == PNG_COLOR_TYPE_RGB ? 3 : e.colourType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    std::vector<uint8_t> buffer(size_t(width) * channels * (e.bitDepth / 8));
    bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png))) {
        ok = false;
    } else if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, e.bitDepth, e.colourType,
                     e.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!e.palette.empty()) png_set_PLTE(png, info, e.palette.data(), int(e.palette.size()));
        png_set_compression_level(png, e.level);
        if (e.unfiltered)
            png_set_filter(png, 0, PNG_FILTER_NONE);
        else if (e.colourType != PNG_COLOR_TYPE_PALETTE)
            png_set_filter(png, 0, PNG_ALL_FILTERS);
        png_write_info(png, info);
        const int passes = e.interlaced ? png_set_interlace_handling(png) : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y) {
                row(y, buffer.data());
                png_write_row(png, buffer.data());
            }
        png_write_end(png, info);
        ok = std::fflush(file) == 0 && !std::ferror(file);
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::fclose(file) == 0 && ok;
}

// A photograph-like RGB image, made one row after another.
class PhotoRows {
public:
    explicit PhotoRows(int width)
        : w_(width), warmCool_(200, 900, width), greenMagenta_(201, 700, width), regions_(202, 420, width),
          regionsFine_(203, 60, width), l_(width), c1_(width), c2_(width), reg_(width) {
        // Brightness: octaves from large shapes down to fine texture.
        const double cells[] = {1400, 560, 220, 90, 36, 14, 6, 2.5};
        for (int i = 0; i < 8; ++i) luma_.emplace_back(100 + i, cells[i], width);
    }

    void Next(uint8_t* row) {
        const float amps[] = {60, 36, 22, 13, 8, 5, 3.2f, 2.0f};
        const float palette[6][3] = {{0.95f, 0.85f, 0.70f}, {0.55f, 0.70f, 0.95f}, {0.60f, 0.80f, 0.45f},
                                     {0.85f, 0.50f, 0.40f}, {0.70f, 0.70f, 0.72f}, {0.40f, 0.45f, 0.55f}};
        const int y = y_++;
        std::fill(l_.begin(), l_.end(), 128.0f);
        std::fill(c1_.begin(), c1_.end(), 0.0f);
        std::fill(c2_.begin(), c2_.end(), 0.0f);
        std::fill(reg_.begin(), reg_.end(), 0.0f);
        for (size_t i = 0; i < luma_.size(); ++i) luma_[i].Fill(y, &l_, amps[i]);
        warmCool_.Fill(y, &c1_, 18);
        greenMagenta_.Fill(y, &c2_, 12);
        regions_.Fill(y, &reg_, 1.0f);
        regionsFine_.Fill(y, &reg_, 0.15f);
        for (int x = 0; x < w_; ++x) {
            // Objects: the thresholded region field gives hard edges between
            // areas of different colour, as between things in a picture.
            int k = int((reg_[x] + 1.2f) * 2.5f);
            k = k < 0 ? 0 : k > 5 ? 5 : k;
            uint64_t g = grain_.Next();
            float shared = float(int(g & 7) - 3.5f);  // grain common to all channels
            float base = l_[x];
            float r = base * palette[k][0] * 1.25f + c1_[x] + shared + float(int(g >> 8 & 3) - 1.5f);
            float gg = base * palette[k][1] * 1.25f - c2_[x] + shared + float(int(g >> 16 & 3) - 1.5f);
            float b = base * palette[k][2] * 1.25f - c1_[x] + c2_[x] * 0.5f + shared + float(int(g >> 24 & 3) - 1.5f);
            row[x * 3] = Clamp(r);
            row[x * 3 + 1] = Clamp(gg);
            row[x * 3 + 2] = Clamp(b);
        }
    }

private:
    int w_, y_ = 0;
    std::vector<NoiseRow> luma_;
    NoiseRow warmCool_, greenMagenta_, regions_, regionsFine_;
    std::vector<float> l_, c1_, c2_, reg_;
    Rng grain_{42};
};

bool WritePhoto(const std::string& path, int w, int h, const Encoding& e) {
    PhotoRows photo(w);
    return WritePng(path, w, h, e, [&](int, uint8_t* row) { photo.Next(row); });
}

// The photo held whole, for an interlaced file (which asks for each row seven times).
std::vector<uint8_t> PhotoImage(int w, int h) {
    PhotoRows photo(w);
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) photo.Next(&px[size_t(y) * w * 3]);
    return px;
}

struct Canvas {
    int w, h;
    std::vector<uint8_t> px;  // RGBA
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}

    // Source-over with straight alpha.
    void Blend(int x, int y, uint32_t rgb, int a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        int da = p[3];
        int oa = a + da * (255 - a) / 255;
        if (oa == 0) return;
        for (int c = 0; c < 3; ++c) {
            int s = int(rgb >> (16 - 8 * c) & 0xFF);
            p[c] = uint8_t((s * a + p[c] * da * (255 - a) / 255) / oa);
        }
        p[3] = uint8_t(oa);
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t rgb, int a = 255) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) Blend(x, y, rgb, a);
    }
    void VerticalGradient(int x0, int y0, int x1, int y1, uint32_t from, uint32_t to) {
        for (int y = y0; y < y1; ++y) {
            float t = float(y - y0) / float(std::max(1, y1 - y0 - 1));
            uint32_t c = 0;
            for (int k = 0; k < 3; ++k) {
                int sh = 16 - 8 * k;
                float v = float(from >> sh & 0xFF) * (1 - t) + float(to >> sh & 0xFF) * t;
                c |= uint32_t(v + 0.5f) << sh;
            }
            Fill(x0, y, x1, y + 1, c);
        }
    }
};

// A made-up proportional font: per glyph a 5x9 bit pattern and a width,
// drawn with grey edge pixels as anti-aliased text has.
struct Font {
    uint64_t bits[96];
    int width[96];
    Font() {
        for (int g = 0; g < 96; ++g) {
            bits[g] = Mix(uint64_t(g) * 7919) & ((uint64_t(1) << 45) - 1);
            width[g] = 4 + int(Mix(uint64_t(g) + 1000) % 3);
        }
    }
    int Draw(Canvas& c, int x, int y, int glyph, uint32_t ink) const {
        for (int gy = 0; gy < 9; ++gy)
            for (int gx = 0; gx < width[glyph] - 1; ++gx) {
                if (bits[glyph] >> (gy * 5 + gx) & 1) {
                    c.Blend(x + gx, y + gy, ink, 255);
                    c.Blend(x + gx + 1, y + gy, ink, 70);
                }
            }
        return width[glyph] + 1;
    }
};

void TextBlock(Canvas& c, const Font& f, Rng& rng, int x0, int y0, int x1, int y1, uint32_t ink, bool code) {
    const uint32_t syntax[] = {0x0000AA, 0xAA3300, 0x008800, 0x888888};
    for (int y = y0; y + 12 < y1; y += 16) {
        int x = x0 + (code ? 12 * rng.Range(0, 4) : 0);
        int end = x1 - rng.Range(0, (x1 - x0) / 3);
        if (rng.Range(0, 9) == 0) continue;  // blank line
        while (x + 40 < end) {
            int letters = rng.Range(1, 9);
            uint32_t wordInk = code && rng.Range(0, 3) == 0 ? syntax[rng.Range(0, 3)] : ink;
            for (int i = 0; i < letters; ++i) x += f.Draw(c, x, y, rng.Range(0, 95), wordInk);
            x += 5;
        }
    }
}

void Window(Canvas& c, const Font& f, Rng& rng, int x0, int y0, int ww, int wh) {
    // Drop shadow: translucent black fading over 24 pixels.
    for (int d = 24; d >= 1; --d) {
        int a = 4 + (24 - d) * 3;
        c.Fill(x0 - d + 10, y0 - d + 14, x0 + ww + d + 10, y0 - d + 15, 0, a / 6);
        c.Fill(x0 - d + 10, y0 + wh + d + 13, x0 + ww + d + 10, y0 + wh + d + 14, 0, a);
        c.Fill(x0 - d + 10, y0 - d + 14, x0 - d + 11, y0 + wh + d + 14, 0, a / 2);
        c.Fill(x0 + ww + d + 9, y0 - d + 14, x0 + ww + d + 10, y0 + wh + d + 14, 0, a);
    }
    const uint32_t titles[][2] = {{0x3A6EA5, 0x1C3F6E}, {0x5A5A5A, 0x2E2E2E}, {0x7A3E9D, 0x4B1F66}};
    const uint32_t* t = titles[rng.Range(0, 2)];
    c.Fill(x0, y0, x0 + ww, y0 + wh, 0x808080);
    c.VerticalGradient(x0 + 1, y0 + 1, x0 + ww - 1, y0 + 30, t[0], t[1]);
    c.Fill(x0 + 1, y0 + 1, x0 + ww - 1, y0 + 30, 0xFFFFFF, 40);  // glassy sheen
    TextBlock(c, f, rng, x0 + 12, y0 + 10, x0 + ww / 2, y0 + 26, 0xFFFFFF, false);
    // Toolbar with icons.
    c.Fill(x0 + 1, y0 + 30, x0 + ww - 1, y0 + 62, 0xECE9D8);
    for (int x = x0 + 8; x + 24 < x0 + ww - 8; x += 32) {
        uint32_t col = uint32_t(Mix(uint64_t(x)) & 0xFFFFFF);
        c.Fill(x, y0 + 34, x + 24, y0 + 58, col);
        c.Fill(x + 4, y0 + 38, x + 20, y0 + 54, col ^ 0x404040, 160);
    }
    bool dark = rng.Range(0, 3) == 0;
    uint32_t page = dark ? 0x1E1E1E : 0xFFFFFF;
    c.Fill(x0 + 1, y0 + 62, x0 + ww - 17, y0 + wh - 1, page);
    c.Fill(x0 + ww - 17, y0 + 62, x0 + ww - 1, y0 + wh - 1, 0xDDDDDD);  // scroll bar
    int thumb = rng.Range(y0 + 64, y0 + wh / 2);
    c.Fill(x0 + ww - 15, thumb, x0 + ww - 3, thumb + wh / 4, 0xAAAAAA);
    if (rng.Range(0, 2) == 0) {
        // A side list with selection highlight.
        int side = ww / 4;
        c.Fill(x0 + 1, y0 + 62, x0 + side, y0 + wh - 1, dark ? 0x252526 : 0xF3F3F3);
        int sel = y0 + 62 + 16 * rng.Range(2, 10);
        c.Fill(x0 + 1, sel, x0 + side, sel + 16, 0x3399FF, 120);
        TextBlock(c, f, rng, x0 + 10, y0 + 70, x0 + side - 6, y0 + wh - 8, dark ? 0xCCCCCC : 0x222222, false);
        x0 += side;
        ww -= side;
    }
    TextBlock(c, f, rng, x0 + 14, y0 + 72, x0 + ww - 30, y0 + wh - 10, dark ? 0xD4D4D4 : 0x111111, dark);
}

// Overlapping windows full of text; on a transparent ground, or on an opaque
// desktop when `desktop`.
Canvas Screenshot(int w, int h, int windows, bool desktop) {
    Canvas c(w, h);
    if (desktop) c.VerticalGradient(0, 0, w, h, 0x2B5797, 0x0F2A4A);
    Font font;
    Rng rng{7};
    for (int i = 0; i < windows; ++i) {
        int ww = rng.Range(w * 7 / 40, w * 19 / 40), wh = rng.Range(h / 8, h * 3 / 8);
        Window(c, font, rng, rng.Range(20, w - ww - 40), rng.Range(20, h - wh - 40), ww, wh);
    }
    if (desktop) c.Fill(0, h - 40, w, h, 0x202020, 230);  // task bar
    return c;
}

bool WriteScreenshotRgba(const std::string& path) {
    const Canvas c = Screenshot(4000, 4000, 22, false);
    Encoding e;
    e.colourType = PNG_COLOR_TYPE_RGBA;
    return WritePng(path, c.w, c.h, e,
                    [&](int y, uint8_t* row) { std::memcpy(row, &c.px[size_t(y) * c.w * 4], size_t(c.w) * 4); });
}

bool WriteScreenshotRgb(const std::string& path, const Encoding& e) {
    const Canvas c = Screenshot(1920, 1080, 9, true);
    return WritePng(path, c.w, c.h, e, [&](int y, uint8_t* row) {
        const uint8_t* p = &c.px[size_t(y) * c.w * 4];
        for (int x = 0; x < c.w; ++x) std::memcpy(row + 3 * x, p + 4 * x, 3);
    });
}

// A screenshot saved with a 6x7x6 colour cube as its palette, as an
// encoder that reduces colours for the web would.
bool WriteScreenshotPalette(const std::string& path) {
    const Canvas c = Screenshot(1920, 1080, 9, true);
    Encoding e;
    e.colourType = PNG_COLOR_TYPE_PALETTE;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                e.palette.push_back({uint8_t(r * 51), uint8_t(g * 255 / 6), uint8_t(b * 51)});
    return WritePng(path, c.w, c.h, e, [&](int y, uint8_t* row) {
        const uint8_t* p = &c.px[size_t(y) * c.w * 4];
        for (int x = 0; x < c.w; ++x, p += 4)
            row[x] = uint8_t(((p[0] + 25) / 51 * 7 + (p[1] * 6 + 127) / 255) * 6 + (p[2] + 25) / 51);
    });
}

// 16-bit grey: the photo's brightness with the low byte carrying fine detail.
bool WriteGrey16(const std::string& path) {
    const int w = 2000, h = 1500;
    PhotoRows photo(w);
    std::vector<uint8_t> rgb(size_t(w) * 3);
    Rng noise{9};
    Encoding e;
    e.bitDepth = 16;
    e.colourType = PNG_COLOR_TYPE_GRAY;
    return WritePng(path, w, h, e, [&](int, uint8_t* row) {
        photo.Next(rgb.data());
        for (int x = 0; x < w; ++x) {
            unsigned v = (rgb[3 * x] * 77u + rgb[3 * x + 1] * 150u + rgb[3 * x + 2] * 29u) + unsigned(noise.Next() & 63);
            row[2 * x] = uint8_t(v >> 8);
            row[2 * x + 1] = uint8_t(v);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_images OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    auto photo = [](int w, int h, int level) {
        return [=](const std::string& path) {
            Encoding e;
            e.level = level;
            return WritePhoto(path, w, h, e);
        };
    };
    auto ui = [](int level, bool unfiltered) {
        return [=](const std::string& path) {
            Encoding e;
            e.level = level;
            e.unfiltered = unfiltered;
            return WriteScreenshotRgb(path, e);
        };
    };
    struct Job {
        const char* name;
        std::function<bool(const std::string&)> write;
    } jobs[] = {
        {"photo-8000x6000.png", photo(8000, 6000, 6)},
        {"screenshot-4000x4000.png", WriteScreenshotRgba},
        {"photo-2000x1500-z1.png", photo(2000, 1500, 1)},
        {"photo-2000x1500-z9.png", photo(2000, 1500, 9)},
        {"photo-2000x1500-adam7.png",
         [](const std::string& path) {
             const int w = 2000, h = 1500;
             const std::vector<uint8_t> px = PhotoImage(w, h);
             Encoding e;
             e.interlaced = true;
             return WritePng(path, w, h, e, [&](int y, uint8_t* row) {
                 std::memcpy(row, &px[size_t(y) * w * 3], size_t(w) * 3);
             });
         }},
        {"ui-1920x1080-z1.png", ui(1, false)},
        {"ui-1920x1080-z6.png", ui(6, false)},
        {"ui-1920x1080-z9.png", ui(9, false)},
        {"ui-1920x1080-unfiltered.png", ui(6, true)},
        {"ui-1920x1080-palette.png", WriteScreenshotPalette},
        {"grey16-2000x1500.png", WriteGrey16},
    };
    for (const Job& j : jobs) {
        std::string path = dir + "/" + j.name;
        std::string temp = path + ".part";
        if (!j.write(temp) || std::rename(temp.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "make_bench_images: cannot write %s\n", path.c_str());
            std::remove(temp.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
