// The decoder core's second thread on the Win32 calls every Windows from
// 95 and NT 4.0 on has.
#ifndef QWPNG_DLL_SYSTEM_THREADS_H
#define QWPNG_DLL_SYSTEM_THREADS_H

#include "png_decoder.h"

// Threads from CreateThread and auto-reset events from CreateEventA. A
// thread is started only when the process may run on more than one
// processor; that is asked only when a large image wants one, and a large
// image here is four times what it is in the core's default.
qwpng::ThreadSupport SystemThreadSupport();

#endif
