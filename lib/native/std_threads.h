// ThreadSupport for native programs (the tests and the benchmark) on the
// C++ standard library's threads; qwPNG.dll has its own on Win32 calls.
#ifndef QWPNG_STD_THREADS_H
#define QWPNG_STD_THREADS_H

#include "png_decoder.h"

namespace qwpng {

// Threads and events from std::thread and std::condition_variable. With
// one processor startThread always says no. On Linux a thread that has
// done its job waits a little while for the next one, which it is handed
// faster than a thread starts; the handles need no detaching there.
ThreadSupport StdThreadSupport();

}  // namespace qwpng

#endif
