#include "std_threads.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace qwpng {

namespace {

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
