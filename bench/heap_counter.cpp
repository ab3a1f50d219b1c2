// The benchmark binary defines malloc, free, calloc, realloc and the aligned
// variants itself. The dynamic linker resolves every caller in the process to
// the executable's definitions first, so the count covers our core's
// operator new and std::vector as much as the C libraries' malloc calls.
// Each one forwards to glibc's own entry points (__libc_*), and sizes are
// taken with malloc_usable_size, so the count is the real chunk size a block
// occupies (a few bytes above the request), not the request.
//
// Counting is off outside HeapCountStart/Stop: timed runs pay only one
// relaxed load per call, the same for every decoder.
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void Add(long long n) {
    long long now = live.fetch_add(n, std::memory_order_relaxed) + n;
    long long p = peak.load(std::memory_order_relaxed);
    while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
    }
}

inline bool Counting() { return counting.load(std::memory_order_relaxed); }

void* Allocated(void* p) {
    if (p && Counting()) Add((long long)malloc_usable_size(p));
    return p;
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return Allocated(__libc_malloc(n)); }

void free(void* p) {
    if (p && Counting()) Add(-(long long)malloc_usable_size(p));
    __libc_free(p);
}

void* calloc(size_t count, size_t n) { return Allocated(__libc_calloc(count, n)); }

void* realloc(void* p, size_t n) {
    if (!Counting()) return __libc_realloc(p, n);
    long long before = p ? (long long)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q) {
        Add((long long)malloc_usable_size(q) - before);
    } else if (p && n == 0) {
        Add(-before);  // realloc(p, 0) freed p
    }
    return q;
}

void* memalign(size_t alignment, size_t n) { return Allocated(__libc_memalign(alignment, n)); }

void* aligned_alloc(size_t alignment, size_t n) { return Allocated(__libc_memalign(alignment, n)); }

int posix_memalign(void** out, size_t alignment, size_t n) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = Allocated(__libc_memalign(alignment, n));
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t n) { return Allocated(__libc_memalign(4096, n)); }

void* pvalloc(size_t n) { return Allocated(__libc_memalign(4096, (n + 4095) & ~size_t(4095))); }

}  // extern "C"

namespace bench {

void HeapCountStart() {
    live.store(0, std::memory_order_relaxed);
    peak.store(0, std::memory_order_relaxed);
    counting.store(true, std::memory_order_seq_cst);
}

long long HeapCountStop() {
    counting.store(false, std::memory_order_seq_cst);
    return peak.load(std::memory_order_relaxed);
}

bool HeapCounterWorks() {
    HeapCountStart();
    // volatile: the compiler may otherwise drop a malloc/free pair it can see.
    void* volatile p = std::malloc(100000);
    long long seen = HeapCountStop();
    std::free(p);
    return seen >= 100000;
}

}  // namespace bench
