// malloc, realloc and free for the decoder core inside qwPNG.dll, which
// links no C runtime: the blocks come from the process heap, which every
// Windows version has and which serialises its callers itself.
#include <windows.h>

#include <cstddef>

extern "C" {

void* malloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1); }

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > size_t(-1) / size) return NULL;
    const size_t bytes = count * size;
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes != 0 ? bytes : 1);
}

void* realloc(void* block, size_t size) {
    if (block == NULL) return malloc(size);
    // On failure HeapReAlloc leaves the block as it was, as realloc must.
    return HeapReAlloc(GetProcessHeap(), 0, block, size != 0 ? size : 1);
}

void free(void* block) {
    if (block != NULL) HeapFree(GetProcessHeap(), 0, block);
}

}  // extern "C"
