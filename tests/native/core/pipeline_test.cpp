// The two-thread row path: whatever the second thread does (runs at once,
// starts late, never runs before the call returns, cannot be started), the
// pixels are libspng's and a damaged file fails with the Error the
// one-thread decode gives, which is known by hand for each defect.
#include <gtest/gtest.h>
#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pixel_diff.h"
#include "std_threads.h"
#include "test_support.h"

using qwpng::Error;
using qwpng::PixelFormat;
using qwtest::Bytes;

namespace {

// ---- images ----

struct Shape {
    const char* name;
    uint32_t width, height;
    int depth, colourType;
    bool interlaced = false;
};

// Rows of many sizes against the ring: it wraps several times in each, and
// the wide grey image has rows of over 64 KiB, which stay on one thread.
// Interlaced images put rows of seven sizes through it, and one only 3
// pixels wide has an empty pass between others.
const Shape kShapes[] = {
    {"rgb8", 300, 1500, 8, 2},
    {"rgba16", 1000, 200, 16, 6},
    {"palette4", 2001, 300, 4, 3},
    {"grey8_wide", 20000, 60, 8, 0},
    {"greyalpha8", 777, 400, 8, 4},
    {"grey16_huge_rows", 40000, 8, 16, 0},
    {"rgb8_interlaced", 300, 1500, 8, 2, true},
    {"rgba8_interlaced", 1001, 203, 8, 6, true},
    {"palette4_interlaced", 37, 900, 4, 3, true},
    {"grey8_interlaced_narrow", 3, 2000, 8, 0, true},
};

// Noise over gradients: inflate has work, every filter type is used (they
// cycle row by row), and Paeth rows follow each other.
qwtest::RawImage NoisyImage(const Shape& s, uint64_t seed) {
    qwtest::RawImage raw;
    raw.width = s.width;
    raw.height = s.height;
    raw.depth = s.depth;
    raw.colourType = s.colourType;
    raw.interlaced = s.interlaced;
    const size_t rowBytes = (size_t(s.width) * qwtest::BitsPerPixel(s.depth, s.colourType) + 7) / 8;
    for (uint32_t y = 0; y < s.height; y++) {
        Bytes row(rowBytes);
        for (size_t i = 0; i < rowBytes; i++) row[i] = uint8_t(i / 7 + y * 3 + (qwtest::Random32(&seed) & 15));
        raw.rows.push_back(row);
    }
    return raw;
}

// A desktop-like image: flat bands of colour with a little text-like
// detail, which compresses to far less than a sixteenth of its rows.
qwtest::RawImage BandedImage(uint32_t width, uint32_t height, int colourType) {
    qwtest::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.colourType = colourType;
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    for (uint32_t y = 0; y < height; y++) {
        Bytes row(size_t(width) * channels);
        for (uint32_t x = 0; x < width; x++) {
            const bool detail = y % 40 < 12 && x % 9 < 3 && (x / 9 + y) % 5 != 0;
            for (int c = 0; c < channels; c++) {
                row[size_t(x) * channels + c] = detail ? uint8_t(20 * c) : uint8_t(y / 90 * 37 + x / 200 * 11 + c * 60);
            }
        }
        raw.rows.push_back(row);
    }
    return raw;
}

// The file's parts, for breaking one of them on purpose.
struct Parts {
    Bytes head;      // signature, IHDR, PLTE
    Bytes filtered;  // the rows with their filter bytes
    Bytes stream;    // zlib
    std::vector<size_t> rowStarts;  // where each row of the data (all passes) begins in `filtered`
};

// The rows of the data in order, pass after pass: each one's length with
// its filter byte.
std::vector<size_t> RowLengths(const Shape& s) {
    const int bits = qwtest::BitsPerPixel(s.depth, s.colourType);
    std::vector<size_t> lengths;
    static const uint32_t kWhole[1][4] = {{0, 0, 1, 1}};
    const uint32_t(*passes)[4] = s.interlaced ? qwtest::kAdam7 : kWhole;
    for (int i = 0; i < (s.interlaced ? 7 : 1); i++) {
        const uint32_t* p = passes[i];
        if (s.width <= p[0] || s.height <= p[1]) continue;
        const uint32_t cols = (s.width - p[0] + p[2] - 1) / p[2];
        const uint32_t rows = (s.height - p[1] + p[3] - 1) / p[3];
        for (uint32_t r = 0; r < rows; r++) lengths.push_back((size_t(cols) * bits + 7) / 8 + 1);
    }
    return lengths;
}

// The parts of a file holding `raw`, of shape `s`, compressed at `level`.
Parts PartsOf(const Shape& s, const qwtest::RawImage& raw, uint64_t seed, int filter, int level) {
    Parts p;
    p.head = qwtest::Concat(
        {qwtest::Signature(), qwtest::Ihdr(s.width, s.height, s.depth, s.colourType, s.interlaced ? 1 : 0)});
    if (s.colourType == 3) {
        Bytes palette;
        for (int i = 0; i < 3 * 16; i++) palette.push_back(uint8_t(qwtest::Random32(&seed)));
        p.head = qwtest::Concat({p.head, qwtest::Chunk("PLTE", palette)});
    }
    p.filtered = qwtest::FilterImage(raw, filter);
    p.stream = qwtest::Zlib(p.filtered, level);
    size_t at = 0;
    for (size_t length : RowLengths(s)) {
        p.rowStarts.push_back(at);
        at += length;
    }
    EXPECT_EQ(at, p.filtered.size()) << s.name;
    return p;
}

Parts MakeParts(const Shape& s, uint64_t seed, int filter = 5) { return PartsOf(s, NoisyImage(s, seed), seed, filter, 1); }

// A screenshot's parts: banded rows, all Paeth, compressed hard, so that
// inflating is quick and unfiltering is the long part.
Parts ScreenshotParts(const Shape& s) {
    qwtest::RawImage raw = BandedImage(s.width, s.height, s.colourType);
    raw.interlaced = s.interlaced;
    return PartsOf(s, raw, 1, 4, 9);
}

// The stream in IDAT chunks of `piece` bytes, then IEND.
Bytes Assemble(const Parts& p, const Bytes& stream, size_t piece = 65536) {
    Bytes out = p.head;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        out = qwtest::Concat({out, qwtest::Chunk("IDAT", Bytes(stream.begin() + at, stream.begin() + at + n))});
    }
    return qwtest::Concat({out, qwtest::Chunk("IEND", {})});
}

Bytes Assemble(const Parts& p) { return Assemble(p, p.stream); }

// ---- second threads that misbehave in the ways a system may ----

// What the fake thread functions saw; one test at a time uses them.
struct Record {
    std::mutex mutex;
    int starts = 0, detaches = 0;
    std::vector<std::pair<void (*)(void*), void*>> notRun;  // started "threads" that never ran
};
Record gRecord;

// A thread that is started but does not run until the test says so, as
// when the caller holds a lock the new thread needs.
void* StartNever(void (*run)(void*), void* job) {
    std::lock_guard<std::mutex> lock(gRecord.mutex);
    gRecord.starts++;
    gRecord.notRun.push_back({run, job});
    return &gRecord;
}
void DetachNever(void*) {
    std::lock_guard<std::mutex> lock(gRecord.mutex);
    gRecord.detaches++;
}

void* StartFails(void (*)(void*), void*) { return nullptr; }
void* NoEvent() { return nullptr; }

// A real thread that starts a little late: 0 to 3 ms, varying, so that it
// meets the caller at different points of the image.
std::atomic<unsigned> gLateness{0};
void* StartLate(void (*run)(void*), void* job) {
    const unsigned delay = gLateness.fetch_add(1) % 4;
    return new std::thread([run, job, delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        run(job);
    });
}
// The late starters' threads, let go of.
void DetachStdThread(void* thread) {
    std::thread* t = static_cast<std::thread*>(thread);
    t->detach();
    delete t;
}

enum class Worker { Prompt, Late, NeverRuns, CannotStart, NoEvents };

const char* WorkerName(Worker w) {
    switch (w) {
    case Worker::Prompt: return "Prompt";
    case Worker::Late: return "Late";
    case Worker::NeverRuns: return "NeverRuns";
    case Worker::CannotStart: return "CannotStart";
    case Worker::NoEvents: return "NoEvents";
    }
    return "?";
}

// minWork 0 puts every image through the ring with the thread started at
// once; kMinWorkForThreads lets the decoder choose, as callers do.
qwpng::ThreadSupport ThreadsFor(Worker w, uint64_t minWork = 0) {
    qwpng::ThreadSupport t = qwpng::StdThreadSupport();
    t.minWork = minWork;
    switch (w) {
    case Worker::Prompt: break;
    case Worker::Late:
        t.startThread = StartLate;
        t.detachThread = DetachStdThread;
        break;
    case Worker::NeverRuns:
        t.startThread = StartNever;
        t.detachThread = DetachNever;
        break;
    case Worker::CannotStart: t.startThread = StartFails; break;
    case Worker::NoEvents: t.createEvent = NoEvent; break;
    }
    return t;
}

// Decodes with `w` into rows `extraStride` bytes longer than the pixels;
// for a thread that never ran, lets it run now, after
// the call, as it would once the caller let go of its lock: it must end at
// once without touching what the call had (AddressSanitizer watches) and
// free the job (LeakSanitizer watches).
Error DecodeWith(Worker w, const Bytes& png, Bytes* pixels, PixelFormat format = PixelFormat::Rgba8,
                 uint64_t minWork = 0, size_t extraStride = 0) {
    qwpng::ImageInfo info;
    Error e = qwpng::ReadImageInfo(png.data(), png.size(), &info);
    if (e != Error::Ok) return e;
    const size_t stride = size_t(info.width) * 4 + extraStride;
    pixels->assign(stride * info.height, 0xCD);
    {
        std::lock_guard<std::mutex> lock(gRecord.mutex);
        gRecord.starts = gRecord.detaches = 0;
        gRecord.notRun.clear();
    }
    const qwpng::ThreadSupport threads = ThreadsFor(w, minWork);
    e = qwpng::DecodeImage(png.data(), png.size(), format, pixels->data(), stride, &threads);
    if (w == Worker::NeverRuns) {
        EXPECT_EQ(gRecord.detaches, gRecord.starts);
        for (auto& start : gRecord.notRun) start.first(start.second);
    }
    return e;
}

const Worker kWorkers[] = {Worker::Prompt, Worker::Late, Worker::NeverRuns, Worker::CannotStart, Worker::NoEvents};

// ---- pixels ----

TEST(Pipeline, PixelsMatchSpngWhateverTheSecondThreadDoes) {
    uint64_t seed = 19;
    for (const Shape& s : kShapes) {
        const Bytes png = Assemble(MakeParts(s, seed++));
        qwtest::Rgba8Image expected;
        ASSERT_TRUE(qwtest::SpngDecode(png, &expected)) << s.name;
        for (Worker w : kWorkers) {
            Bytes pixels;
            ASSERT_EQ(DecodeWith(w, png, &pixels), Error::Ok) << s.name << " " << WorkerName(w);
            const std::string difference = qwtest::FirstByteDifference(pixels, expected.pixels, expected.width);
            EXPECT_TRUE(difference.empty()) << s.name << " " << WorkerName(w) << ": " << difference;
        }
    }
}

// Each filter type alone, the first row's included (Average is the one
// that needs zeros above it), and so each pass's first row of an
// interlaced image, which has zeros above it too.
TEST(Pipeline, EachFilterTypeMatchesSpng) {
    for (const Shape& s : {Shape{"rgb8", 300, 400, 8, 2}, Shape{"rgb8_interlaced", 300, 400, 8, 2, true}}) {
        for (int filter = 0; filter <= 4; filter++) {
            const Bytes png = Assemble(MakeParts(s, 7, filter));
            qwtest::Rgba8Image expected;
            ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
            for (Worker w : {Worker::Prompt, Worker::NeverRuns}) {
                Bytes pixels;
                ASSERT_EQ(DecodeWith(w, png, &pixels), Error::Ok) << s.name << " " << filter << " " << WorkerName(w);
                EXPECT_TRUE(qwtest::FirstByteDifference(pixels, expected.pixels, expected.width).empty())
                    << s.name << ", filter " << filter << " " << WorkerName(w);
            }
        }
    }
}

// Screenshots, whose rows the two sides write out between them: odd
// widths, rows of the output longer than the pixels, passes of seven
// sizes.
TEST(Pipeline, ScreenshotRowsWrittenOutByEitherSideMatchSpng) {
    const Shape shapes[] = {
        {"rgb8", 1999, 700, 8, 2},
        {"rgba8", 1001, 900, 8, 6},
        {"rgb8_interlaced", 1999, 700, 8, 2, true},
    };
    for (const Shape& s : shapes) {
        const Bytes png = Assemble(ScreenshotParts(s));
        qwtest::Rgba8Image expected;
        ASSERT_TRUE(qwtest::SpngDecode(png, &expected)) << s.name;
        for (size_t extra : {size_t(0), size_t(12)}) {
            for (Worker w : {Worker::Prompt, Worker::Late}) {
                const std::string name = std::string(s.name) + ", stride +" + std::to_string(extra) + ", " + WorkerName(w);
                Bytes pixels;
                ASSERT_EQ(DecodeWith(w, png, &pixels, PixelFormat::Rgba8, 0, extra), Error::Ok) << name;
                const size_t rowBytes = size_t(s.width) * 4, stride = rowBytes + extra;
                Bytes rows, padding;
                for (uint32_t y = 0; y < s.height; y++) {
                    rows.insert(rows.end(), pixels.begin() + y * stride, pixels.begin() + y * stride + rowBytes);
                    padding.insert(padding.end(), pixels.begin() + y * stride + rowBytes, pixels.begin() + (y + 1) * stride);
                }
                const std::string difference = qwtest::FirstByteDifference(rows, expected.pixels, expected.width);
                EXPECT_TRUE(difference.empty()) << name << ": " << difference;
                EXPECT_TRUE(padding == Bytes(padding.size(), 0xCD)) << name << ": bytes past a row written";
            }
        }
    }
}

// ---- damage in the middle of a large image ----

struct Damage {
    const char* name;
    Error expected;  // what the defect means, worked out by hand
    Bytes (*apply)(const Parts& p);
};

// Row 700 of the data gets filter type 7.
Bytes BadFilterMidway(const Parts& p) {
    Parts q = p;
    q.filtered[p.rowStarts[700]] = 7;
    return Assemble(q, qwtest::Zlib(q.filtered, 1));
}
// A bad filter on row 700 and the data cut short a few rows later: the bad
// row comes first.
Bytes BadFilterThenCut(const Parts& p) {
    Parts q = p;
    q.filtered[p.rowStarts[700]] = 7;
    q.filtered.resize(p.rowStarts[705]);
    return Assemble(q, qwtest::Zlib(q.filtered, 1));
}
// The stream cut at two thirds, the file ending properly after it.
Bytes StreamCut(const Parts& p) { return Assemble(p, Bytes(p.stream.begin(), p.stream.begin() + p.stream.size() * 2 / 3)); }
// The file itself cut in the middle of an IDAT chunk.
Bytes FileCut(const Parts& p) {
    const Bytes whole = Assemble(p);
    return Bytes(whole.begin(), whole.begin() + whole.size() / 2);
}
// Every row there, the Adler-32 wrong.
Bytes BadAdler(const Parts& p) {
    Bytes stream = p.stream;
    stream.back() ^= 1;
    return Assemble(p, stream);
}
// The third of five IDAT chunks has its CRC wrong.
Bytes BadIdatCrc(const Parts& p) {
    Bytes png = Assemble(p, p.stream, p.stream.size() / 5 + 1);
    size_t pos = p.head.size();
    for (int i = 0; i < 2; i++) pos += 12 + qwtest::Be32(&png[pos]);
    png[pos + 12 + qwtest::Be32(&png[pos]) - 1] ^= 0x40;
    return png;
}
// A whole, valid stream that holds 20 rows fewer than the header says.
Bytes RowsMissing(const Parts& p) {
    Parts q = p;
    q.filtered.resize(p.rowStarts[p.rowStarts.size() - 20]);
    return Assemble(q, qwtest::Zlib(q.filtered, 1));
}

const Damage kDamage[] = {
    {"bad filter on row 700", Error::BadFilter, BadFilterMidway},
    {"bad filter, then the data cut", Error::BadFilter, BadFilterThenCut},
    {"stream cut at two thirds", Error::MissingImageData, StreamCut},
    {"file cut in an IDAT", Error::Truncated, FileCut},
    {"bad Adler-32", Error::BadAdler, BadAdler},
    {"third IDAT's CRC wrong", Error::BadCrc, BadIdatCrc},
    {"last 20 rows missing", Error::MissingImageData, RowsMissing},
};

// The one-thread decode, into a buffer filled as DecodeWith fills it.
Error DecodeAlone(const Bytes& png, Bytes* pixels) {
    qwpng::ImageInfo info;
    const Error e = qwpng::ReadImageInfo(png.data(), png.size(), &info);
    if (e != Error::Ok) return e;
    pixels->assign(size_t(info.width) * info.height * 4, 0xCD);
    return qwpng::DecodeImage(png.data(), png.size(), PixelFormat::Rgba8, pixels->data(), size_t(info.width) * 4,
                              nullptr);
}

// Photographs keep the second thread behind the caller; screenshots put it
// well behind, so that the caller writes out many of the rows it has
// unfiltered. Either way the rows written before the damage are the ones
// the one-thread decode writes.
TEST(Pipeline, DamageMidwayGivesTheOneThreadErrorAndRows) {
    const struct {
        Shape shape;
        Parts (*make)(const Shape& s);
    } images[] = {
        {{"rgb8", 300, 1500, 8, 2}, [](const Shape& s) { return MakeParts(s, 5); }},
        {{"rgb8_interlaced", 300, 1500, 8, 2, true}, [](const Shape& s) { return MakeParts(s, 5); }},
        {{"rgb8_screenshot", 1999, 900, 8, 2}, ScreenshotParts},
        {{"rgba8_screenshot", 1001, 900, 8, 6}, ScreenshotParts},
        {{"rgb8_screenshot_interlaced", 1999, 900, 8, 2, true}, ScreenshotParts},
    };
    for (const auto& image : images) {
        const Shape& s = image.shape;
        const Parts parts = image.make(s);
        for (const Damage& d : kDamage) {
            const Bytes png = d.apply(parts);
            Bytes alone;
            const Error oneThread = DecodeAlone(png, &alone);
            EXPECT_EQ(oneThread, d.expected) << s.name << ", " << d.name << ": " << qwpng::ErrorText(oneThread);
            for (Worker w : kWorkers) {
                Bytes pixels;
                const Error e = DecodeWith(w, png, &pixels);
                EXPECT_EQ(e, d.expected) << s.name << ", " << d.name << " " << WorkerName(w) << ": "
                                         << qwpng::ErrorText(e);
                EXPECT_TRUE(pixels == alone) << s.name << ", " << d.name << " " << WorkerName(w) << ": "
                                             << qwtest::FirstByteDifference(pixels, alone, s.width);
            }
        }
    }
}

// A bad row among those the calling thread writes out itself when it finds
// the ring full before the second thread has begun, with that thread
// starting meanwhile and taking over as soon as the caller lets go: the
// bad row is reported once, by the side that found it, and nothing is read
// while the other side still writes it (ThreadSanitizer watches).
std::atomic<unsigned> gDelayMicros{0};
void* StartAfterDelay(void (*run)(void*), void* job) {
    const unsigned delay = gDelayMicros.load();
    return new std::thread([run, job, delay] {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        run(job);
    });
}

TEST(Pipeline, BadRowFoundByTheCallerIsNotFoundAgainByALateWorker) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    // Rows of 900 bytes: the ring holds 287 of them, and the caller finds it
    // full at row 286, having written out rows up to 285 itself.
    const Shape s = {"rgb8", 300, 1500, 8, 2};
    Parts q = MakeParts(s, 11);
    q.filtered[285 * (300 * 3 + 1)] = 7;
    const Bytes png = Assemble(q, qwtest::Zlib(q.filtered, 1));
    qwpng::ImageInfo info;
    ASSERT_EQ(qwpng::ReadImageInfo(png.data(), png.size(), &info), Error::Ok);
    Bytes pixels(size_t(info.width) * info.height * 4);
    qwpng::ThreadSupport t = qwpng::StdThreadSupport();
    t.minWork = 0;
    t.startThread = StartAfterDelay;
    t.detachThread = DetachStdThread;
    // The worker's start swept across the caller's emptying of the ring.
    for (unsigned delay = 0; delay < 30000; delay += 250) {
        gDelayMicros = delay;
        const Error e = qwpng::DecodeImage(png.data(), png.size(), PixelFormat::Rgba8, pixels.data(),
                                           size_t(info.width) * 4, &t);
        ASSERT_EQ(e, Error::BadFilter) << "worker " << delay << " us late";
    }
}

// ---- when a thread is asked for ----

std::atomic<int> gRealStarts{0};
void* CountingStart(void (*run)(void*), void* job) {
    gRealStarts++;
    return qwpng::StdThreadSupport().startThread(run, job);
}

// Decodes with the default thread support, counting the threads started.
Error DecodeCountingStarts(const Bytes& png, Bytes* pixels, int* starts) {
    qwpng::ThreadSupport t = qwpng::StdThreadSupport();
    t.startThread = CountingStart;
    qwpng::ImageInfo info;
    const Error e = qwpng::ReadImageInfo(png.data(), png.size(), &info);
    if (e != Error::Ok) return e;
    pixels->assign(size_t(info.width) * info.height * 4, 0xCD);
    gRealStarts = 0;
    const Error decoded =
        qwpng::DecodeImage(png.data(), png.size(), PixelFormat::Rgba8, pixels->data(), size_t(info.width) * 4, &t);
    *starts = gRealStarts;
    return decoded;
}

// The image's rows unfiltered down to row `firstFiltered`, filtered with
// Up or Paeth (alternately) from there on; `badRow`, if any, gets filter
// type 9.
Bytes StoredThenFiltered(const qwtest::RawImage& raw, uint32_t firstFiltered, int64_t badRow = -1) {
    const Bytes stored = qwtest::FilterImage(raw, 0);
    const Bytes up = qwtest::FilterImage(raw, 2);
    const Bytes paeth = qwtest::FilterImage(raw, 4);
    const size_t rowBytes = raw.rows[0].size() + 1;
    Bytes filtered = stored;
    for (uint32_t y = firstFiltered; y < raw.height; y++) {
        const Bytes& from = y % 2 == 0 ? up : paeth;
        std::copy(from.begin() + y * rowBytes, from.begin() + (y + 1) * rowBytes, filtered.begin() + y * rowBytes);
    }
    if (badRow >= 0) filtered[size_t(badRow) * rowBytes] = 9;
    Bytes head = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(raw.width, raw.height, 8, raw.colourType)});
    if (raw.colourType == 3) {
        Bytes palette;
        for (int i = 0; i < 256 * 3; i++) palette.push_back(uint8_t(i * 7));
        head = qwtest::Concat({head, qwtest::Chunk("PLTE", palette)});
    }
    return qwtest::Concat({head, qwtest::Chunk("IDAT", qwtest::Zlib(filtered, 9)), qwtest::Chunk("IEND", {})});
}

struct ThreadCase {
    const char* name;
    Bytes png;
    int starts;      // threads the decode should start
    Error expected;  // by hand: Ok, or what the damage means
};

// Whether a second thread is started follows the work it would take over:
// none for a small image, at once for a photograph or a drawing with a
// palette to look up, at the first filtered row for an RGB or RGBA
// screenshot, never for one whose rows are all stored as they are. The
// pixels are libspng's whenever the thread came in, and a bad row is found
// whichever side has it.
TEST(Pipeline, ASecondThreadWhereItHasWorkToTakeOver) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    std::vector<ThreadCase> cases;
    Bytes small;
    ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath("basn6a08.png"), &small));
    cases.push_back({"small RGBA", small, 0, Error::Ok});
    // 1400 x 1400 RGB of noise: 5.9 MB of rows, about as much compressed.
    const Parts photo = MakeParts({"rgb8", 1400, 1400, 8, 2}, 3);
    cases.push_back({"photograph", Assemble(photo), 1, Error::Ok});
    const qwtest::RawImage rgb = BandedImage(1400, 1400, 2);
    const qwtest::RawImage rgba = BandedImage(1000, 1400, 6);
    const qwtest::RawImage indexed = BandedImage(3000, 1500, 3);
    cases.push_back({"RGB screenshot, rows stored", StoredThenFiltered(rgb, 1400), 0, Error::Ok});
    cases.push_back({"RGB screenshot, filtered", StoredThenFiltered(rgb, 0), 1, Error::Ok});
    cases.push_back({"RGB screenshot, filtered from row 900", StoredThenFiltered(rgb, 900), 1, Error::Ok});
    cases.push_back({"RGBA screenshot, rows stored", StoredThenFiltered(rgba, 1400), 0, Error::Ok});
    cases.push_back({"RGBA screenshot, filtered from row 300", StoredThenFiltered(rgba, 300), 1, Error::Ok});
    cases.push_back({"palette screenshot, rows stored", StoredThenFiltered(indexed, 1500), 1, Error::Ok});
    // The bad row is the first that is not stored: it starts the thread.
    cases.push_back({"RGB screenshot, bad row 700", StoredThenFiltered(rgb, 1400, 700), 1, Error::BadFilter});
    cases.push_back({"RGB screenshot, filtered from 200, bad row 1100", StoredThenFiltered(rgb, 200, 1100), 1,
                     Error::BadFilter});
    // An interlaced photograph goes through the ring pass after pass.
    qwtest::RawImage raw = NoisyImage({"rgb8", 1400, 1400, 8, 2}, 3);
    raw.interlaced = true;
    cases.push_back({"interlaced photograph",
                     qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(1400, 1400, 8, 2, 1),
                                     qwtest::Chunk("IDAT", qwtest::Zlib(qwtest::FilterImage(raw, 5), 1)),
                                     qwtest::Chunk("IEND", {})}),
                     1, Error::Ok});

    for (const ThreadCase& c : cases) {
        Bytes pixels;
        int starts = -1;
        const Error e = DecodeCountingStarts(c.png, &pixels, &starts);
        EXPECT_EQ(e, c.expected) << c.name << ": " << qwpng::ErrorText(e);
        EXPECT_EQ(starts, c.starts) << c.name;
        if (c.expected != Error::Ok) continue;
        qwtest::Rgba8Image expected;
        ASSERT_TRUE(qwtest::SpngDecode(c.png, &expected)) << c.name;
        const std::string difference = qwtest::FirstByteDifference(pixels, expected.pixels, expected.width);
        EXPECT_TRUE(difference.empty()) << c.name << ": " << difference;
    }
}

// A screenshot's thread is started only when its first filtered row comes
// in, deep inside the decode: by then the caller has emptied the ring
// itself many times over. A thread started there that is late, never runs
// while the call lasts (a loader lock held), cannot be started or has no
// events changes nothing: the same error, libspng's pixels, and no wait
// for a thread that has not run (DecodeWith checks).
TEST(Pipeline, ASecondThreadStartedMidwayMayBeLateOrNeverRun) {
    const qwtest::RawImage rgb = BandedImage(1400, 1400, 2);
    const qwtest::RawImage rgba = BandedImage(1000, 1400, 6);
    const ThreadCase cases[] = {
        {"RGB screenshot, filtered from row 900", StoredThenFiltered(rgb, 900), 1, Error::Ok},
        {"RGBA screenshot, filtered from row 1398", StoredThenFiltered(rgba, 1398), 1, Error::Ok},
        {"RGB screenshot, bad row 700", StoredThenFiltered(rgb, 1400, 700), 1, Error::BadFilter},
        {"RGB screenshot, filtered from 200, bad row 1100", StoredThenFiltered(rgb, 200, 1100), 1,
         Error::BadFilter},
    };
    for (const ThreadCase& c : cases) {
        qwtest::Rgba8Image expected;
        if (c.expected == Error::Ok) ASSERT_TRUE(qwtest::SpngDecode(c.png, &expected)) << c.name;
        for (Worker w : kWorkers) {
            const std::string name = std::string(c.name) + ", " + WorkerName(w);
            Bytes pixels;
            const Error e = DecodeWith(w, c.png, &pixels, PixelFormat::Rgba8, qwpng::kMinWorkForThreads);
            EXPECT_EQ(e, c.expected) << name << ": " << qwpng::ErrorText(e);
            if (w == Worker::NeverRuns) EXPECT_EQ(gRecord.starts, c.starts) << name;
            if (c.expected != Error::Ok) continue;
            const std::string difference = qwtest::FirstByteDifference(pixels, expected.pixels, expected.width);
            EXPECT_TRUE(difference.empty()) << name << ": " << difference;
        }
    }
}

// Several decodes at once, each with its own pipeline.
TEST(Pipeline, ConcurrentDecodesEachGetTheirPixels) {
    std::vector<Bytes> files;
    std::vector<qwtest::Rgba8Image> expected(3);
    for (int i = 0; i < 3; i++) {
        files.push_back(Assemble(MakeParts(kShapes[i], 40 + i)));
        ASSERT_TRUE(qwtest::SpngDecode(files[i], &expected[i]));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 6; c++) {
        callers.emplace_back([&, c] {
            qwpng::ThreadSupport t = qwpng::StdThreadSupport();
            t.minWork = 0;
            for (int round = 0; round < 4; round++) {
                const int i = (c + round) % 3;
                Bytes out(expected[i].pixels.size());
                const Error e = qwpng::DecodeImage(files[i].data(), files[i].size(), PixelFormat::Rgba8, out.data(),
                                                   size_t(expected[i].width) * 4, &t);
                if (e != Error::Ok || out != expected[i].pixels) wrong++;
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong, 0);
}

#ifdef __linux__
// ---- the native second thread ----

// Starts `run(arg)` with the native thread support from a thread of its
// own, pinned to `cpus`, so that the test's thread keeps its processors.
void StartFromThreadOn(const cpu_set_t& cpus, void (*run)(void*), void* arg) {
    std::thread creator([&] {
        ASSERT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
        qwpng::ThreadSupport t = qwpng::StdThreadSupport();
        void* thread = t.startThread(run, arg);
        ASSERT_NE(thread, nullptr);
        t.detachThread(thread);
    });
    creator.join();
}

template <typename Condition>
bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// The thread starts away from its creator's processor, and a thread that
// has done a job may be handed the next one by another creator; either way
// it must then be free to run wherever its creator may: on all of the
// process's processors, on two, and on one (where it cannot start
// elsewhere). Creators take turns until a thread has been handed a job
// with processors other than its last.
TEST(Pipeline, NativeSecondThreadMayRunWhereItsCreatorMay) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "one processor";
    const size_t counts[] = {cpus.size(), 2, 1};
    std::thread::id lastThread;
    bool reusedWithOtherCpus = false;
    for (int turn = 0; turn < 300 && (turn < 3 || !reusedWithOtherCpus); turn++) {
        const size_t count = counts[turn % 3];
        cpu_set_t creator;
        CPU_ZERO(&creator);
        for (size_t i = 0; i < count; i++) CPU_SET(cpus[i], &creator);
        struct Seen {
            std::atomic<bool> ran{false};
            cpu_set_t cpus;
            std::thread::id thread;
        } seen;
        StartFromThreadOn(
            creator,
            [](void* arg) {
                Seen* s = static_cast<Seen*>(arg);
                sched_getaffinity(0, sizeof s->cpus, &s->cpus);
                s->thread = std::this_thread::get_id();
                s->ran = true;
            },
            &seen);
        ASSERT_TRUE(WaitFor([&] { return seen.ran.load(); })) << count << " processors";
        EXPECT_TRUE(CPU_EQUAL(&seen.cpus, &creator)) << count << " processors, turn " << turn;
        if (turn > 0 && seen.thread == lastThread) reusedWithOtherCpus = true;
        lastThread = seen.thread;
        // Time for the thread to offer itself for the next job.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(reusedWithOtherCpus) << "no thread was handed a second job";
}

// Every job started gets a thread of its own, also when threads that have
// done a job are waiting for the next: jobs that each wait for all of the
// others to be running all get to run, twice over.
TEST(Pipeline, NativeThreadsRunManyJobsAtOnce) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    constexpr int kJobs = 8;
    struct Meeting {
        std::atomic<int> arrived{0};
        std::atomic<int> finished{0};
    };
    // Outside the test's frame: a job it gave up on may still be running.
    static Meeting meetings[2];
    for (int round = 0; round < 2; round++) {
        Meeting& meeting = meetings[round];
        meeting.arrived = 0;
        meeting.finished = 0;
        qwpng::ThreadSupport t = qwpng::StdThreadSupport();
        for (int i = 0; i < kJobs; i++) {
            void* thread = t.startThread(
                [](void* arg) {
                    Meeting* m = static_cast<Meeting*>(arg);
                    m->arrived++;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (m->arrived.load() < kJobs && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    m->finished++;
                },
                &meeting);
            ASSERT_NE(thread, nullptr);
            t.detachThread(thread);
        }
        ASSERT_TRUE(WaitFor([&] { return meeting.finished.load() == kJobs; })) << "round " << round;
        EXPECT_EQ(meeting.arrived.load(), kJobs) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A child forked while a thread waits for its next job has no such thread:
// what it starts must run all the same (handed to the parent's thread, it
// would never run). ThreadSanitizer does not follow threads across a fork.
TEST(Pipeline, NativeThreadsRunInAForkedChild) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
#endif
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    static std::atomic<bool> ran{false};
    auto setRan = [](void*) { ran = true; };
    qwpng::ThreadSupport t = qwpng::StdThreadSupport();
    void* thread = t.startThread(setRan, nullptr);
    ASSERT_NE(thread, nullptr);
    t.detachThread(thread);
    ASSERT_TRUE(WaitFor([] { return ran.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // back waiting for a job
    ran = false;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* again = t.startThread(setRan, nullptr);
        if (again == nullptr) _exit(2);
        t.detachThread(again);
        _exit(WaitFor([] { return ran.load(); }) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the job never ran; 2: no thread";
}
#endif

}  // namespace
