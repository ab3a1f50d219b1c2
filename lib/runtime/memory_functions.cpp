// memcpy, memmove, memset and memcmp for the shipped files, which link no C
// runtime: the compiler calls them for block copies and clears, and the
// decoder for its buffers. String instructions do the work; they exist on
// every x86 since the 8086, and today's processors run "rep movsb" and
// "rep stosb" about as fast as anything. Built with
// -fno-tree-loop-distribute-patterns, so that the compiler cannot turn the
// one loop back into a call to these very functions.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, size_t size) {
    void* d = destination;
    const void* s = source;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(size) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d <= s || d >= s + size) return memcpy(destination, source, size);
    // The regions overlap with the destination above: copy from the end,
    // with the direction flag set only for this one instruction.
    d += size - 1;
    s += size - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(size) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t size) {
    void* d = destination;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(size) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* first, const void* second, size_t size) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < size; i++) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

}  // extern "C"
