// Every allocation a decode makes, failed in turn. This program replaces
// malloc and free for the whole process (so it links the core without the
// sanitizers, which bring their own): on the decoding thread, while a
// decode runs, each block is counted and remembered, and the chosen one is
// refused. The decode must then fail with OutOfMemory (or, where the
// refused block was the second thread's, fall back to one thread and give
// the right pixels), and every block it took must be given back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "std_threads.h"
#include "test_support.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

using qwpng::Error;
using qwtest::Bytes;

// ---------------------------------------------------------------------------
// The allocator. Blocks a decode took and has not given back yet, by
// address; a decode holds a handful at a time.
constexpr int kMaxLive = 64;
std::mutex gLiveLock;  // a pthread mutex: taking it allocates nothing
void* gLive[kMaxLive];
int gLiveCount = 0;
bool gTooMany = false;

thread_local bool tCounting = false;  // this thread is decoding, and not starting a thread
long gSeen = 0;     // blocks asked for while counting (the decoding thread's alone)
long gRefuse = -1;  // the number of the block to refuse, or -1

void Remember(void* block) {
    std::lock_guard<std::mutex> lock(gLiveLock);
    if (gLiveCount == kMaxLive) {
        gTooMany = true;
        return;
    }
    gLive[gLiveCount++] = block;
}

// Frees may come from another thread: the second thread lets go of the
// job it shares with the caller when it is the last to hold it.
void Forget(void* block) {
    std::lock_guard<std::mutex> lock(gLiveLock);
    for (int i = 0; i < gLiveCount; i++) {
        if (gLive[i] == block) {
            gLive[i] = gLive[--gLiveCount];
            return;
        }
    }
}

// A test starts from nothing remembered, whatever one before it left.
void ForgetAll() {
    std::lock_guard<std::mutex> lock(gLiveLock);
    gLiveCount = 0;
    gTooMany = false;
}

int LiveBlocks() {
    std::lock_guard<std::mutex> lock(gLiveLock);
    return gLiveCount;
}

// Whether the next counted block is refused.
bool Refuse() {
    if (!tCounting) return false;
    return gSeen++ == gRefuse;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (Refuse()) return nullptr;
    void* block = __libc_malloc(size);
    if (block != nullptr && tCounting) Remember(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    if (Refuse()) return nullptr;
    void* block = __libc_calloc(count, size);
    if (block != nullptr && tCounting) Remember(block);
    return block;
}

void* realloc(void* block, size_t size) {
    if (block == nullptr) return malloc(size);
    if (Refuse()) return nullptr;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr) {
        Forget(block);
        if (tCounting) Remember(moved);
    }
    return moved;
}

void free(void* block) {
    if (block == nullptr) return;
    Forget(block);
    __libc_free(block);
}

}  // extern "C"

namespace {

// Threads as the tests have them, every image on two, but the starting of
// a thread is not counted: what the C++ library allocates for it, and
// when, is its own business; what it does when that fails is not the
// decoder's.
void* StartUncounted(void (*run)(void*), void* job) {
    const bool was = tCounting;
    tCounting = false;
    void* thread = qwpng::StdThreadSupport().startThread(run, job);
    tCounting = was;
    return thread;
}

const qwpng::ThreadSupport* TwoThreads() {
    static const qwpng::ThreadSupport threads = [] {
        qwpng::ThreadSupport t = qwpng::StdThreadSupport();
        t.startThread = StartUncounted;
        t.minWork = 0;
        return t;
    }();
    return &threads;
}

// A second thread the caller finished without lets go of the job on its
// own time, once it runs: wait for that, with a deadline.
bool AllGivenBack() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LiveBlocks() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Counted {
    Error error;
    long blocks;  // asked for
};

// One decode with block number `refuse` refused (-1: none).
Counted DecodeRefusing(const Bytes& png, long refuse, bool twoThreads, Bytes* out, uint32_t width) {
    gSeen = 0;
    gRefuse = refuse;
    tCounting = true;
    const Error e = qwpng::DecodeImage(png.data(), png.size(), qwpng::PixelFormat::Rgba8, out->data(),
                                       size_t(width) * 4, twoThreads ? TwoThreads() : nullptr);
    tCounting = false;
    gRefuse = -1;
    return Counted{e, gSeen};
}

struct RefusalCase {
    const char* name;
    uint32_t width, height;
    int colourType;  // 2 RGB, 6 RGBA
    bool interlaced;
    size_t trailingZeros;  // image data past the rows, in the same stream
    bool twoThreads;
};

// What each case's decode allocates: the working block (tables, window and
// the rows of a one-thread decode); rows of their own where they are long;
// a grown window where the stream outruns the one sized for the image; on
// two threads the job with its ring, and its two events.
const RefusalCase kRefusalCases[] = {
    {"SmallRgba", 64, 48, 6, false, 0, false},
    {"InterlacedRgb", 70, 33, 2, true, 0, false},
    {"RowsOfTheirOwn", 6000, 3, 6, false, 0, false},
    {"StreamOutrunsItsWindow", 40, 30, 6, false, 200000, false},
    {"TwoThreads", 300, 80, 2, false, 0, true},
    {"TwoThreadsInterlaced", 300, 80, 6, true, 0, true},
};

Bytes MakePng(const RefusalCase& c) {
    qwtest::RawImage raw;
    raw.width = c.width;
    raw.height = c.height;
    raw.colourType = c.colourType;
    raw.interlaced = c.interlaced;
    uint64_t seed = c.width * 131 + c.height;
    const size_t rowBytes = size_t(c.width) * (c.colourType == 6 ? 4 : 3);
    for (uint32_t y = 0; y < c.height; y++) {
        Bytes row(rowBytes);
        // Smooth runs with noise: every filter has something to undo.
        for (size_t i = 0; i < rowBytes; i++) row[i] = uint8_t(i / 7 + y * 3 + (qwtest::Random32(&seed) & 7));
        raw.rows.push_back(row);
    }
    Bytes data = qwtest::FilterImage(raw, 5);
    data.insert(data.end(), c.trailingZeros, 0);
    return qwtest::Concat({qwtest::Signature(),
                           qwtest::Ihdr(c.width, c.height, 8, c.colourType, c.interlaced ? 1 : 0),
                           qwtest::Chunk("IDAT", qwtest::Zlib(data, 6)), qwtest::Chunk("IEND", {})});
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedAllocations : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedAllocations, EachFailsCleanly) {
    const RefusalCase& c = GetParam();
    ForgetAll();
    const Bytes png = MakePng(c);
    qwtest::Rgba8Image want;
    ASSERT_TRUE(qwtest::SpngDecode(png, &want));
    Bytes out(size_t(c.width) * c.height * 4);

    const Counted whole = DecodeRefusing(png, -1, c.twoThreads, &out, c.width);
    ASSERT_EQ(whole.error, Error::Ok);
    ASSERT_TRUE(out == want.pixels);
    ASSERT_TRUE(AllGivenBack());
    ASSERT_GE(whole.blocks, 1);

    for (long refuse = 0; refuse < whole.blocks; refuse++) {
        SCOPED_TRACE("block " + std::to_string(refuse) + " of " + std::to_string(whole.blocks) + " refused");
        std::fill(out.begin(), out.end(), 0);
        const Counted got = DecodeRefusing(png, refuse, c.twoThreads, &out, c.width);
        ASSERT_TRUE(AllGivenBack()) << LiveBlocks() << " blocks kept";
        if (c.twoThreads && got.error == Error::Ok) {
            // The second thread's memory: the image came on one thread.
            EXPECT_TRUE(out == want.pixels);
        } else {
            EXPECT_EQ(got.error, Error::OutOfMemory);
        }
    }
    EXPECT_FALSE(gTooMany);
}

INSTANTIATE_TEST_SUITE_P(Hostile, RefusedAllocations, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
