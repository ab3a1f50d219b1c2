#include "std_threads.h"

#if defined(__linux__) && defined(__GLIBC__)
#define QWPNG_PLACED_THREADS 1
#include <pthread.h>
#include <sched.h>
#else
#define QWPNG_PLACED_THREADS 0
#endif

#include <chrono>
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
//
// A thread that has done its job then waits a while for the next one
// before it ends: handing a job to a waiting thread took 15-25 us of the
// caller's time and the job began 30-55 us later, where starting a thread
// took 35-65 us and the job began 65-110 us later (medians, the creator
// busy 0.2-5 ms before each start). A program decoding one image after
// another keeps a thread or two; one that decodes now and then starts
// them as before.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr int kMostWaiting = 4;

struct Worker {
    std::condition_variable handedOver;
    void (*run)(void*) = nullptr;  // the job, null while the thread waits for one
    void* job = nullptr;
    // creatorCpus to be taken as the job begins: the thread was started
    // away from its creator, or is handed a job by one with other processors.
    bool placed = false;
    cpu_set_t creatorCpus{};
};

// The threads waiting for a job. Never destroyed: a waiting thread may
// still use it while the process ends.
struct WaitingWorkers {
    std::mutex mutex;
    Worker* workers[kMostWaiting] = {};
    int count = 0;
};

WaitingWorkers* Waiting() {
    static WaitingWorkers* const waiting = [] {
        WaitingWorkers* w = new (std::nothrow) WaitingWorkers;
        // A forked child has none of the parent's threads: it forgets them,
        // and the lock is not held across the fork.
        if (w != nullptr && pthread_atfork([] { Waiting()->mutex.lock(); }, [] { Waiting()->mutex.unlock(); },
                                           [] {
                                               Waiting()->count = 0;
                                               Waiting()->mutex.unlock();
                                           }) != 0) {
            delete w;
            w = nullptr;
        }
        return w;
    }();
    return waiting;
}

// The creator's processors but its current one, where there are others.
// False where the creator's processors cannot be read (more than cpu_set_t
// holds): the thread then runs wherever the system puts it.
bool AwayFromHere(Worker* w, cpu_set_t* elsewhere) {
    if (pthread_getaffinity_np(pthread_self(), sizeof w->creatorCpus, &w->creatorCpus) != 0) return false;
    *elsewhere = w->creatorCpus;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, elsewhere) || CPU_COUNT(elsewhere) < 2) return false;
    CPU_CLR(here, elsewhere);
    return true;
}

// Runs jobs until none comes within kLinger, or enough threads wait.
void* RunJobs(void* worker) {
    Worker* w = static_cast<Worker*>(worker);
    WaitingWorkers* waiting = Waiting();
    for (;;) {
        if (w->placed) sched_setaffinity(0, sizeof w->creatorCpus, &w->creatorCpus);
        w->run(w->job);
        if (waiting == nullptr) break;
        std::unique_lock<std::mutex> lock(waiting->mutex);
        w->run = nullptr;
        if (waiting->count == kMostWaiting) break;
        waiting->workers[waiting->count++] = w;
        if (w->handedOver.wait_for(lock, kLinger, [w] { return w->run != nullptr; })) continue;
        // Nobody took it off the list in time: it takes itself off.
        for (int i = 0; i < waiting->count; i++) {
            if (waiting->workers[i] == w) {
                waiting->workers[i] = waiting->workers[--waiting->count];
                break;
            }
        }
        break;
    }
    delete w;
    return nullptr;
}

// A waiting thread, given the job; null when none waits. It takes this
// caller's processors if they are not the ones it has. It is not moved
// away from the caller's processor: that took 5-15 us more of the caller's
// time, and was not needed, since it wakes where it waited (on another
// processor than the caller's in 199 of 200 handovers).
Worker* HandToWaiting(void (*run)(void*), void* job) {
    WaitingWorkers* waiting = Waiting();
    if (waiting == nullptr) return nullptr;
    cpu_set_t callerCpus;
    const bool known = pthread_getaffinity_np(pthread_self(), sizeof callerCpus, &callerCpus) == 0;
    std::unique_lock<std::mutex> lock(waiting->mutex);
    if (waiting->count == 0) return nullptr;
    Worker* w = waiting->workers[--waiting->count];
    w->placed = known && !CPU_EQUAL(&callerCpus, &w->creatorCpus);
    if (w->placed) w->creatorCpus = callerCpus;
    w->run = run;
    w->job = job;
    lock.unlock();
    w->handedOver.notify_one();
    return w;
}

Worker* StartWorker(void (*run)(void*), void* job) {
    Worker* w = new (std::nothrow) Worker;
    pthread_attr_t attr;
    if (w == nullptr || pthread_attr_init(&attr) != 0) {
        delete w;
        return nullptr;
    }
    w->run = run;
    w->job = job;
    cpu_set_t elsewhere;
    w->placed = AwayFromHere(w, &elsewhere) && pthread_attr_setaffinity_np(&attr, sizeof elsewhere, &elsewhere) == 0;
    // The thread may be done with `w` before pthread_create returns.
    pthread_t thread;
    const bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_create(&thread, &attr, RunJobs, w) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete w;
        return nullptr;
    }
    return w;
}

// The handle only says that a thread took the job: the thread is detached
// from the start, and the worker the handle names may be gone once the
// job is done.
void* StartThread(void (*run)(void*), void* job) {
    if (std::thread::hardware_concurrency() < 2) return nullptr;
    if (Worker* w = HandToWaiting(run, job)) return w;
    return StartWorker(run, job);
}

void DetachThread(void*) {}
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
