// The two-thread row path for large images. The calling thread (the
// producer) reads the chunks and inflates rows, with their filter bytes,
// into a ring of row buffers; a second thread (the consumer) unfilters them
// in place, each with the row before it, and writes the pixels. The rows of
// an interlaced image go through the ring pass after pass, numbered on
// from one pass to the next; the first row of each pass has zeros above it.
// The caller reports its progress in batches of rows, the consumer row by
// row, and one side sleeps only when the other is behind, so the threads
// meet rarely.
//
// Writing a row's pixels out needs that row alone, while unfiltering goes
// one row after another, and on screenshots it is the consumer that is
// behind. So either side writes out the rows the consumer has unfiltered:
// the worker each one as it goes, while it keeps up; the caller, instead
// of waiting, whenever it finds the ring full, and at the end until the
// worker has unfiltered the last row. The worker leaves the rows to the
// caller while the caller waits or while the worker is half a ring behind.
// A run of rows is claimed by one side with an atomic change of
// `writeNext`; the room the caller may fill follows from it, the run the
// worker is writing and the row above the worker's next (KeepAt).
//
// The consumer's part is owned by whoever claims it with an atomic change
// of `owner`: the worker when it starts running, or the calling thread
// whenever it finds the ring full (or the image read) while nobody else
// has it. The calling thread therefore never waits for a thread that has
// not begun to run: the new thread may be held up by a lock the caller
// holds (a DLL's loader lock) until the call returns. If the calling
// thread reaches the end while still alone, it claims the part for good;
// the worker, whenever it does run, finds that, gives up its reference to
// the job and returns without touching anything else. The job block with
// the events and counters belongs to both and is freed by the last one.
//
// Where the rows are many per compressed byte (screenshots, drawings) and
// their pixels take little converting (8-bit RGB and RGBA), the second
// thread is started only once a filtered row has come in: rows stored as
// they are leave the consumer nothing but a copy, and handing each row from
// one processor's cache to the other's then costs more than it saves. Until
// then, and for good if no such row comes, the caller empties the ring
// itself whenever it is full, which costs what the one-thread path does.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cpu_features.h"
#include "inflate.h"
#include "pixel_formats.h"
#include "png_internal.h"
#include "unfilter.h"

namespace qwpng {

namespace {

// Who does the consumer's part.
enum Owner : uint32_t {
    kNobody,         // the worker has not started; the caller is reading rows
    kCallerForNow,   // the caller is emptying a full ring itself
    kWorker,         // the worker has started and keeps it to the end
    kCallerForGood,  // the caller finishes alone; a late worker just returns
};

// The ring holds about this many bytes of filtered rows: enough to keep
// both threads busy between meetings, small enough to stay in the cache
// (it is on top of the inflate window). Where the rows come in faster than
// they are unfiltered for a stretch and then slower (a screenshot's window
// borders, text and flat areas), a ring too short for the stretch leaves
// one thread waiting while the other works: 1920x1080 RGB screenshots
// decode in 0.80-0.87 of the time with 512 KiB instead of 256 KiB (no
// better with 384 KiB, nor with more than 768 KiB). Images of less than
// 4 MiB of rows keep 256 KiB: on the 768x512 photographs the larger ring
// changes nothing. The rows lie one after the other,
// each in as many bytes as it needs, so that an interlaced image's short
// rows of the early passes fill it as well as whole rows do: with a slot
// per row as long as the longest, a 2000x1500 interlaced photograph gained
// nothing from the second thread.
constexpr uint32_t kRingBytes = 512 * 1024;
constexpr uint32_t kSmallRingBytes = 256 * 1024;
constexpr uint64_t kLargeRingFromRawBytes = uint64_t(4) << 20;
constexpr uint32_t kMinRowsInRing = 8;
// Rows longer than this stay on one thread, so the ring stays bounded.
constexpr uint64_t kMaxPipelinedRowBytes = 64 * 1024;

// A walk over the rows of the data in order (all passes one after the
// other): which pass a row is in and where it lies in the ring. Each row
// takes its filter byte and its bytes rounded up to 16, right after the row
// before, unless it would run past the end of the ring: it then starts at
// the beginning. Positions count on over the turns of the ring, so that
// the two sides can tell how far apart they are.
struct RowCursor {
    uint32_t row = 0;        // in the data
    uint32_t passFirst = 0;  // the row in the data that begins its pass
    unsigned pass = 0;
    uint64_t at = 0;         // the ring position of its filter byte
};

struct RowJob {
    ThreadSupport threads;  // a copy: a late worker may outlive the caller's
    std::atomic<uint32_t> refs{1};  // the caller's, and the worker's once it is started
    std::atomic<uint32_t> owner{kNobody};
    std::atomic<uint32_t> produced{0};      // rows in the ring, whole
    std::atomic<uint32_t> producerDone{0};  // `produced` is final
    std::atomic<uint32_t> consumerFailed{0};
    std::atomic<uint32_t> workerWaiting{0};  // asleep on dataEvent
    std::atomic<uint32_t> callerWaiting{0};  // asleep on spaceEvent
    // The caller has no room for its next row and writes out rows itself
    // while it waits: the worker then leaves them to it.
    std::atomic<uint32_t> callerHungry{0};
    // The worker has written out its last row: from here on it touches
    // nothing but the job.
    std::atomic<uint32_t> workerDone{0};
    // Written row by row, so kept off the cache line of the counters above
    // (the padding: the job is allocated with malloc's alignment only).
    char apartFromCounters[64];
    std::atomic<uint32_t> unfiltered{0};  // rows unfiltered, in order
    // Rows below this are written out, or being written out by whoever
    // claimed them (ClaimAndWrite).
    std::atomic<uint32_t> writeNext{0};
    // The first row of a run the worker is writing out, else kNoRow.
    std::atomic<uint32_t> workerWriting{UINT32_MAX};
    char apartFromRowCounters[64];
    uint64_t keepAt = 0;  // the caller's last look at KeepAt()
    void* dataEvent = nullptr;   // rows published, or the consumer's part let go
    void* spaceEvent = nullptr;  // rows consumed, or the consumer failed
    void* thread = nullptr;
    bool startOnFilteredRow = false;  // no thread yet: it waits for a filtered row

    // Set before the worker starts; the consumer's state below is used by
    // the owner alone and handed over with `owner`.
    const PngImage* png = nullptr;
    const PixelWriter* writer = nullptr;
    uint8_t* out = nullptr;
    size_t stride = 0;
    uint8_t* ring = nullptr;  // in the job's block: ringBytes of rows, then a row of zeros for a pass's first row
    uint32_t ringBytes = 0;
    uint32_t reportBytes = 0;  // ring bytes between reports of progress
    uint32_t batchRows = 1;    // rows of the widest pass in reportBytes
    uint32_t rows = 0;         // of all passes
    // Where each pass's rows lie in the ring (PlaceRows).
    struct PassPlace {
        uint32_t firstRow;     // in the data
        uint64_t firstAt;      // its ring position
        uint32_t space;        // RowSpace of its rows
        uint32_t inFirstTurn;  // its rows from firstAt to the end of that turn of the ring
    } places[7];

    RowCursor next;           // the consumer's next row
    uint64_t prevAt = 0;      // the ring position of the row before it
    Error consumerError = Error::Ok;
};

void DestroyJob(RowJob* job) {
    if (job->dataEvent != nullptr) job->threads.destroyEvent(job->dataEvent);
    if (job->spaceEvent != nullptr) job->threads.destroyEvent(job->spaceEvent);
    job->~RowJob();
    std::free(job);
}

void Release(RowJob* job) {
    if (job->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyJob(job);
}

// Wakes the other side if it sleeps on `event`. The waiter announces itself
// before its last look at the condition and this runs after the condition
// changed (both sequentially consistent), so at least one of them sees the
// other: no wake is lost. A wake may come after the waiter saw the change
// itself; the event then ends its next wait early, which only costs a look.
void Wake(RowJob* job, std::atomic<uint32_t>& waiting, void* event) {
    if (waiting.load() != 0 && waiting.exchange(0) != 0) job->threads.setEvent(event);
}

// A pause in a busy wait: "rep; nop", which processors before the Pentium 4
// run as a plain nop.
inline void CpuRelax() {
#if QWPNG_X86
    __asm__ __volatile__("rep; nop" ::: "memory");
#endif
}

// The other side usually reports again within a batch's time, a fraction
// of a millisecond, while waking a sleeping thread can take much longer
// (milliseconds on an idle virtual machine). So a waiter first watches the
// condition for about that long, then sleeps.
constexpr int kSpinsBeforeSleep = 16384;

template <typename Ready>
void WaitUntil(RowJob* job, std::atomic<uint32_t>& waiting, void* event, Ready ready) {
    for (int i = 0; i < kSpinsBeforeSleep; i++) {
        if (ready()) return;
        CpuRelax();
    }
    while (!ready()) {
        waiting.store(1);
        if (ready()) {
            waiting.store(0);
            return;
        }
        job->threads.waitEvent(event);
    }
}

uint32_t RowSpace(uint64_t rowBytes) { return uint32_t((rowBytes + 1 + 15) & ~uint64_t(15)); }

// A row's bytes in the ring; its filter byte is the one before.
uint8_t* RowAt(const RowJob* job, uint64_t at) { return job->ring + size_t(at % job->ringBytes) + 1; }

uint64_t PlaceRow(const RowJob* job, uint64_t at, uint32_t space) {
    const uint64_t offset = at % job->ringBytes;
    return offset + space > job->ringBytes ? at + (job->ringBytes - offset) : at;
}

// Moves on to the next row; a small image's empty passes have no rows and
// are passed over. (The first pass is never empty.)
void Advance(const RowJob* job, RowCursor* c) {
    const PngImage* png = job->png;
    const uint64_t end = c->at + RowSpace(png->passes[c->pass].rowBytes);
    c->row++;
    while (c->pass + 1 < png->passCount && c->row - c->passFirst >= png->passes[c->pass].rows) {
        c->passFirst += png->passes[c->pass].rows;
        c->pass++;
    }
    c->at = PlaceRow(job, end, RowSpace(png->passes[c->pass].rowBytes));
}

constexpr uint32_t kNoRow = UINT32_MAX;

// Where row `k` of pass `pass` lies in the ring, worked out as Advance
// places the rows one after the other.
uint64_t RowPlace(const RowJob* job, unsigned pass, uint32_t k) {
    const RowJob::PassPlace& place = job->places[pass];
    if (k < place.inFirstTurn) return place.firstAt + uint64_t(k) * place.space;
    k -= place.inFirstTurn;
    const uint32_t perTurn = job->ringBytes / place.space;
    const uint64_t nextTurn = place.firstAt - place.firstAt % job->ringBytes + job->ringBytes;
    return nextTurn + uint64_t(k / perTurn) * job->ringBytes + uint64_t(k % perTurn) * place.space;
}

void PlaceRows(RowJob* job) {
    const PngImage* png = job->png;
    uint64_t end = 0;  // of the rows placed so far
    uint32_t first = 0;
    for (unsigned p = 0; p < png->passCount; p++) {
        RowJob::PassPlace& place = job->places[p];
        place.space = RowSpace(png->passes[p].rowBytes);
        place.firstRow = first;
        place.firstAt = PlaceRow(job, end, place.space);
        place.inFirstTurn = uint32_t((job->ringBytes - place.firstAt % job->ringBytes) / place.space);
        if (png->passes[p].rows == 0) continue;
        end = RowPlace(job, p, png->passes[p].rows - 1) + place.space;
        first += png->passes[p].rows;
    }
}

// The cursor Advance would have on row `row` (of the data, below the last).
RowCursor CursorAt(const RowJob* job, uint32_t row) {
    RowCursor c;
    c.row = row;
    for (unsigned p = 1; p < job->png->passCount; p++) {
        if (job->png->passes[p].rows != 0 && job->places[p].firstRow <= row) c.pass = p;
    }
    c.passFirst = job->places[c.pass].firstRow;
    c.at = RowPlace(job, c.pass, row - c.passFirst);
    return c;
}

void WriteRow(const RowJob* job, const RowCursor& c) {
    const ImagePass& pass = job->png->passes[c.pass];
    const size_t y = pass.yStart + size_t(c.row - c.passFirst) * pass.yStep;
    WritePixels(job->writer, RowAt(job, c.at), pass.cols,
                job->out + y * job->stride + size_t(pass.xStart) * kOutputBytesPerPixel,
                size_t(pass.xStep) * kOutputBytesPerPixel);
}

// Writes out the unfiltered rows below `upTo` that nobody has claimed yet.
// The worker and the caller may both be at it: each run of rows is claimed
// by one of them with a change of `writeNext`, the worker marking the run
// as its own first (KeepAt reads the two in the other order). `at`, if
// given, is the cursor of a row that may begin the run; the run is at most
// `most` rows.
void ClaimAndWrite(RowJob* job, uint32_t below, bool byWorker, const RowCursor* at = nullptr,
                   uint32_t most = UINT32_MAX) {
    uint32_t from = job->writeNext.load();
    if (from >= below) return;
    bool claimed = false;
    uint32_t upTo = below;
    while (from < below && !claimed) {
        if (byWorker) job->workerWriting.store(from);
        upTo = below - from > most ? from + most : below;
        claimed = job->writeNext.compare_exchange_strong(from, upTo);
    }
    if (claimed) {
        RowCursor c = at != nullptr && at->row == from ? *at : CursorAt(job, from);
        for (; c.row < upTo; Advance(job, &c)) WriteRow(job, c);
    }
    if (byWorker) {
        job->workerWriting.store(kNoRow);
        Wake(job, job->callerWaiting, job->spaceEvent);
    }
}

// The consumer's part: unfilters rows up to `available` (all in the ring)
// and writes each out at once, while it is in the cache, unless the caller
// is out of room and writes out rows itself: unfiltering is the longer
// part, and one row after another, while the rows can be written out by
// either side. False on a bad filter type, with consumerError set and the
// rows before it written out.
bool ConsumeRows(RowJob* job, uint32_t available, bool byWorker) {
    const PngImage* png = job->png;
    const size_t bpp = png->bitsPerPixel < 8 ? 1 : png->bitsPerPixel / 8;
    const bool pairs = RowBufferCount(png) == 3;
    uint8_t* zeros = job->ring + job->ringBytes + 1;
    RowCursor& c = job->next;
    while (c.row < available) {
        const RowCursor done = c;  // the first row unfiltered in this step
        const size_t bytes = size_t(png->passes[c.pass].rowBytes);
        const bool firstOfPass = c.row == c.passFirst;
        uint8_t* row = RowAt(job, c.at);
        uint8_t* prev = firstOfPass ? zeros : RowAt(job, job->prevAt);
        const unsigned filter = firstOfPass ? FirstRowFilter(row[-1], prev, bytes) : row[-1];
        RowCursor below = c;
        Advance(job, &below);
        if (filter == kFilterPaeth && pairs && bytes >= bpp && below.row < available && below.pass == c.pass &&
            RowAt(job, below.at)[-1] == kFilterPaeth &&
            UnfilterTwoPaethRows(row, RowAt(job, below.at), prev, bytes, bpp)) {
            job->prevAt = below.at;
            c = below;
            Advance(job, &c);
        } else if (UnfilterRow(filter, row, prev, bytes, bpp)) {
            job->prevAt = c.at;
            c = below;
        } else {
            job->consumerError = Error::BadFilter;
            ClaimAndWrite(job, c.row, byWorker);
            return false;
        }
        job->unfiltered.store(c.row);
        if (!byWorker) {
            ClaimAndWrite(job, c.row, false, &done);
            continue;
        }
        Wake(job, job->callerWaiting, job->spaceEvent);
        const uint64_t behind = uint64_t(job->produced.load(std::memory_order_relaxed) - c.row) * RowSpace(bytes);
        if (behind < job->ringBytes / 2 && job->callerHungry.load(std::memory_order_relaxed) == 0) {
            ClaimAndWrite(job, c.row, true, &done);
        }
    }
    return true;
}

void ConsumerFailed(RowJob* job) {
    job->consumerFailed.store(1);
    Wake(job, job->callerWaiting, job->spaceEvent);
}

// The worker: claims the consumer's part unless the caller has taken it for
// good, and then keeps it to the last row.
bool WorkerClaims(RowJob* job) {
    for (;;) {
        uint32_t seen = kNobody;
        if (job->owner.compare_exchange_strong(seen, kWorker)) return true;
        if (seen == kCallerForGood) return false;
        WaitUntil(job, job->workerWaiting, job->dataEvent, [job] { return job->owner.load() != kCallerForNow; });
    }
}

void ConsumeToEnd(RowJob* job) {
    for (;;) {
        if (job->consumerFailed.load() != 0) return;  // found while the caller had the rows
        const bool done = job->producerDone.load() != 0;
        const uint32_t available = job->produced.load();
        if (job->next.row < available) {
            if (!ConsumeRows(job, available, true)) {
                ConsumerFailed(job);
                return;
            }
            continue;
        }
        if (done) {
            ClaimAndWrite(job, job->next.row, true);  // any the caller left when it stopped waiting
            return;
        }
        WaitUntil(job, job->workerWaiting, job->dataEvent,
                  [job] { return job->produced.load() > job->next.row || job->producerDone.load() != 0; });
    }
}

void RunWorker(void* arg) {
    RowJob* job = static_cast<RowJob*>(arg);
    if (WorkerClaims(job)) {
        ConsumeToEnd(job);
        job->workerDone.store(1);
        Wake(job, job->callerWaiting, job->spaceEvent);
    }
    Release(job);
}

bool StartWorker(RowJob* job) {
    job->refs.store(2);
    job->thread = job->threads.startThread(RunWorker, job);
    if (job->thread == nullptr) job->refs.store(1);
    return job->thread != nullptr;
}

void PublishProduced(RowJob* job, uint32_t rows) {
    job->produced.store(rows);
    Wake(job, job->workerWaiting, job->dataEvent);
}

// The ring position from which rows are still needed: the first row not
// claimed for writing out, the first of the run the worker writes out, or
// the row above the consumer's next one, whichever comes first. (Rows
// below `writeNext` the caller claimed itself are written by now.)
uint64_t KeepAt(const RowJob* job) {
    uint32_t keep = job->writeNext.load();
    const uint32_t writing = job->workerWriting.load();
    const uint32_t unfiltered = job->unfiltered.load();
    if (writing < keep) keep = writing;
    if (unfiltered != 0 && unfiltered - 1 < keep) keep = unfiltered - 1;
    return CursorAt(job, keep).at;
}

// Whether the ring has room up to position `end`: past the rows still
// needed by no more than the ring's size. The caller looks again only when
// its last look says no.
bool Fits(RowJob* job, uint64_t end) {
    if (end - job->keepAt <= job->ringBytes) return true;
    job->keepAt = KeepAt(job);
    return end - job->keepAt <= job->ringBytes;
}

// The caller, before it writes row `row` into the ring up to `end`: waits
// until there is room, emptying the ring itself while the worker has not
// started, and meanwhile writing out rows the worker has unfiltered. False
// once the consumer has failed.
bool RoomFor(RowJob* job, uint32_t row, uint64_t end) {
    bool ok = true;
    for (;;) {
        if (Fits(job, end)) break;
        if (job->consumerFailed.load() != 0) {
            ok = false;
            break;
        }
        uint32_t seen = kNobody;
        if (job->owner.compare_exchange_strong(seen, kCallerForNow)) {
            ok = ConsumeRows(job, row, false);
            // Said before letting go, so that a worker taking over finds the
            // bad row already reported and leaves it (and its error) alone.
            if (!ok) job->consumerFailed.store(1);
            job->owner.store(kNobody);
            Wake(job, job->workerWaiting, job->dataEvent);
            if (!ok) break;
            continue;
        }
        // The worker has the rows and is running: it frees room soon, and
        // what it has unfiltered is room once written out. A batch at a
        // time, so that the caller goes back to inflating as soon as there
        // is room for a batch and the worker, no longer leaving the rows to
        // it, writes out the next ones while they are in its cache: on the
        // 3840x2160 palette image and 1920x1080 RGB screenshots 0.94-0.99
        // of the time of claiming every row unfiltered.
        job->callerHungry.store(1);
        ClaimAndWrite(job, job->unfiltered.load(), false, nullptr, job->batchRows);
        WaitUntil(job, job->callerWaiting, job->spaceEvent, [job, end] {
            return Fits(job, end) || job->consumerFailed.load() != 0 ||
                   job->writeNext.load() < job->unfiltered.load();
        });
    }
    job->callerHungry.store(0, std::memory_order_relaxed);
    return ok;
}

bool WorthASecondThread(const PngImage* png, uint64_t minWork) {
    return png->rawSize + 8 * png->idatBytes >= minWork;
}

// Where the compressed data is a small fraction of the rows, inflating is
// cheap, and the split pays only where the consumer has unfiltering or a
// costly conversion to do (a palette lookup, say).
constexpr uint64_t kMaxRowsPerCompressedByte = 16;

bool StartOnFilteredRow(const PngImage* png) {
    const bool quickPixels = png->info.bitDepth == 8 &&
                             (png->info.colourType == ColourType::Rgb || png->info.colourType == ColourType::Rgba);
    return quickPixels && png->rawSize > kMaxRowsPerCompressedByte * png->idatBytes;
}

}  // namespace

bool RowPipelineMayStart(const PngImage* png, const ThreadSupport* threads) {
    if (threads == nullptr || threads->startThread == nullptr || threads->detachThread == nullptr ||
        threads->createEvent == nullptr || threads->setEvent == nullptr || threads->waitEvent == nullptr ||
        threads->destroyEvent == nullptr) {
        return false;
    }
    if (!WorthASecondThread(png, threads->minWork)) return false;
    return png->widestRow <= kMaxPipelinedRowBytes && png->info.height <= UINT32_MAX / 4;
}

RowPipeline* StartRowPipeline(const PngImage* png, const PixelWriter* writer, uint8_t* out, size_t stride,
                              const ThreadSupport* threads) {
    if (!RowPipelineMayStart(png, threads)) return nullptr;

    // Each row's bytes begin one past a multiple of 16, as in the one-thread
    // path.
    const uint32_t widest = RowSpace(png->widestRow);
    const uint32_t wanted = png->rawSize >= kLargeRingFromRawBytes ? kRingBytes : kSmallRingBytes;
    const uint32_t ringBytes = wanted / widest < kMinRowsInRing ? kMinRowsInRing * widest : wanted;
    // The job and its ring in one block, the ring a cache line past the job.
    const size_t ringAt = (sizeof(RowJob) + 63) & ~size_t(63);
    uint8_t* memory = static_cast<uint8_t*>(std::malloc(ringAt + ringBytes + widest));
    if (memory == nullptr) return nullptr;
    RowJob* job = new (memory) RowJob();
    job->threads = *threads;
    job->png = png;
    job->writer = writer;
    job->out = out;
    job->stride = stride;
    for (unsigned i = 0; i < png->passCount; i++) job->rows += png->passes[i].rows;
    job->ring = memory + ringAt;
    job->ringBytes = ringBytes;
    job->reportBytes = job->ringBytes / 4;
    job->batchRows = job->reportBytes / widest > 1 ? job->reportBytes / widest : 1;
    PlaceRows(job);
    job->dataEvent = threads->createEvent();
    job->spaceEvent = threads->createEvent();
    bool ready = job->dataEvent != nullptr && job->spaceEvent != nullptr;
    if (ready) {
        job->startOnFilteredRow = threads->minWork != 0 && StartOnFilteredRow(png);
        if (!job->startOnFilteredRow) ready = StartWorker(job);
    }
    if (!ready) {
        DestroyJob(job);
        return nullptr;
    }
    return reinterpret_cast<RowPipeline*>(job);
}

Error PipelineReadRows(RowPipeline* pipeline, Inflater* inflater) {
    RowJob* job = reinterpret_cast<RowJob*>(pipeline);
    RowCursor c;
    uint64_t reported = 0;
    Error e = Error::Ok;
    for (; c.row < job->rows; Advance(job, &c)) {
        const size_t bytes = size_t(job->png->passes[c.pass].rowBytes);
        const uint64_t end = c.at + RowSpace(bytes);
        if (!Fits(job, end)) {
            PublishProduced(job, c.row);
            reported = c.at;
            if (!RoomFor(job, c.row, end)) break;
        }
        uint8_t* filterByte = RowAt(job, c.at) - 1;
        const InflateStatus status = InflateRead(inflater, filterByte, bytes + 1);
        if (status != InflateStatus::Ok) {
            e = RowReadError(status);
            break;
        }
        // A row the consumer has to unfilter: the second thread pays now.
        if (job->startOnFilteredRow && *filterByte != 0) {
            job->startOnFilteredRow = false;
            StartWorker(job);
        }
        if (end - reported >= job->reportBytes) {
            PublishProduced(job, c.row + 1);
            reported = end;
            if (job->consumerFailed.load(std::memory_order_relaxed) != 0) break;
        }
    }
    const uint32_t row = c.row;
    job->produced.store(row);
    job->producerDone.store(1);
    Wake(job, job->workerWaiting, job->dataEvent);
    // A bad row before the one that failed to come in is what the image
    // fails with, as on one thread.
    if (job->consumerFailed.load() != 0) return job->consumerError;
    return e;
}

Error FinishRowPipeline(RowPipeline* pipeline) {
    RowJob* job = reinterpret_cast<RowJob*>(pipeline);
    uint32_t seen = kNobody;
    if (job->owner.compare_exchange_strong(seen, kCallerForGood)) {
        // Still alone: the worker may never have run. Finish here and leave
        // it nothing to wait for.
        Wake(job, job->workerWaiting, job->dataEvent);
        if (job->consumerFailed.load() == 0 && !ConsumeRows(job, job->produced.load(), false)) {
            job->consumerFailed.store(1);
        }
        if (job->thread != nullptr) job->threads.detachThread(job->thread);
    } else {
        // The worker has the rows, so it is running: it ends once the last
        // produced row is written or a row is bad. Until it has unfiltered
        // the last one, the caller writes out rows beside it.
        const uint32_t last = job->produced.load();
        auto finished = [job, last] {
            return job->unfiltered.load() >= last || job->consumerFailed.load() != 0;
        };
        job->callerHungry.store(1);
        for (;;) {
            ClaimAndWrite(job, job->unfiltered.load(), false);
            if (finished()) break;
            WaitUntil(job, job->callerWaiting, job->spaceEvent,
                      [job, &finished] { return finished() || job->writeNext.load() < job->unfiltered.load(); });
        }
        // Then it waits for the worker's last row, not for its thread to
        // end: a thread's exit takes 50-120 us to reach a waiting joiner
        // (0.93-0.96 of the decode time of a 1920x1080 screenshot without
        // that wait). What is left of the worker holds its own reference.
        WaitUntil(job, job->callerWaiting, job->spaceEvent, [job] { return job->workerDone.load() != 0; });
        job->threads.detachThread(job->thread);
    }
    const Error e = job->consumerFailed.load() != 0 ? job->consumerError : Error::Ok;
    Release(job);
    return e;
}

}  // namespace qwpng
