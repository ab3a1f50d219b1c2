#include "std_threads.h"

#if defined(__linux__) && defined(__GLIBC__)
#define QWPNG_PLACED_THREADS 1
#include <pthread.h>
#include <sched.h>
#else
#define QWPNG_PLACED_THREADS 0
#endif

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace qwpng {

namespace {

#if QWPNG_PLACED_THREADS
// Linux puts a new thread on its creator's processor about a third of the
// time, and there it waits for the busy creator to be preempted or for a
// balancer to move it: a 0.2-4.8 ms wait (median 0.85 ms) on a virtual
// machine, against a 1-2 ms decode. So the thread starts on any of the
// creator's processors but the one the creator is on (0.12-0.33 ms, median
// 0.2 ms), and is free to go anywhere the creator may once it runs.
struct PlacedStart {
    void (*run)(void*);
    void* job;
    bool placed;  // started away from the creator: creatorCpus to be given back
    cpu_set_t creatorCpus;
};

void* RunPlaced(void* arg) {
    PlacedStart start = *static_cast<PlacedStart*>(arg);
    delete static_cast<PlacedStart*>(arg);
    if (start.placed) sched_setaffinity(0, sizeof start.creatorCpus, &start.creatorCpus);
    start.run(start.job);
    return nullptr;
}

void* StartThread(void (*run)(void*), void* job) {
    if (std::thread::hardware_concurrency() < 2) return nullptr;
    PlacedStart* start = new (std::nothrow) PlacedStart{run, job, false, {}};
    pthread_t* thread = new (std::nothrow) pthread_t;
    pthread_attr_t attr;
    if (start == nullptr || thread == nullptr || pthread_attr_init(&attr) != 0) {
        delete start;
        delete thread;
        return nullptr;
    }
    // Where the creator's processors cannot be read (more than cpu_set_t
    // holds) the thread starts wherever the system puts it.
    if (pthread_getaffinity_np(pthread_self(), sizeof start->creatorCpus, &start->creatorCpus) == 0) {
        cpu_set_t elsewhere = start->creatorCpus;
        const int here = sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &elsewhere) && CPU_COUNT(&elsewhere) > 1) {
            CPU_CLR(here, &elsewhere);
            start->placed = pthread_attr_setaffinity_np(&attr, sizeof elsewhere, &elsewhere) == 0;
        }
    }
    const bool started = pthread_create(thread, &attr, RunPlaced, start) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete start;
        delete thread;
        return nullptr;
    }
    return thread;
}

void DetachThread(void* thread) {
    pthread_detach(*static_cast<pthread_t*>(thread));
    delete static_cast<pthread_t*>(thread);
}
#else
void* StartThread(void (*run)(void*), void* job) {
    if (std::thread::hardware_concurrency() < 2) return nullptr;
    try {
        return new std::thread(run, job);
    } catch (const std::system_error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DetachThread(void* thread) {
    std::thread* t = static_cast<std::thread*>(thread);
    t->detach();
    delete t;
}
#endif

struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
};

void* CreateEvent() { return new (std::nothrow) Event; }

void SetEvent(void* event) {
    Event* e = static_cast<Event*>(event);
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->set = true;
    }
    e->changed.notify_one();
}

void WaitEvent(void* event) {
    Event* e = static_cast<Event*>(event);
    std::unique_lock<std::mutex> lock(e->mutex);
    e->changed.wait(lock, [e] { return e->set; });
    e->set = false;
}

void DestroyEvent(void* event) { delete static_cast<Event*>(event); }

}  // namespace

ThreadSupport StdThreadSupport() {
    ThreadSupport t;
    t.startThread = StartThread;
    t.detachThread = DetachThread;
    t.createEvent = CreateEvent;
    t.setEvent = SetEvent;
    t.waitEvent = WaitEvent;
    t.destroyEvent = DestroyEvent;
    return t;
}

}  // namespace qwpng
