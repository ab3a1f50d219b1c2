// Getting the bytes of a PNG file into memory, from a path or from a
// module's resources, without keeping any handle open once they are
// released; or borrowing the caller's bytes for the length of a call.
#ifndef QWPNG_DLL_PNG_SOURCE_H
#define QWPNG_DLL_PNG_SOURCE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

// A PNG file held in memory. `heapBlock` is non-null when the bytes were
// read from a file into the process heap, `view` when the file is mapped
// (and then `file` is its handle, open until the bytes are released);
// resource bytes belong to the module, and borrowed bytes to the caller,
// and are not freed.
struct PngBytes {
    const uint8_t* data;
    size_t size;
    void* heapBlock;
    const void* view;
    HANDLE file;
};

// Files larger than this are refused before anything is allocated. No PNG
// that yields a bitmap a 32-bit process can hold comes near it.
constexpr DWORD kMaxPngFileBytes = DWORD(256) << 20;

// All return ERROR_SUCCESS or the code that explains the failure; on
// failure nothing is left open or allocated and `bytes` is untouched.

// Reads the regular file at `path` (ANSI). A file that cannot be opened
// gives the system's own code (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ...); a device or an empty
// file ERROR_INVALID_DATA; one over kMaxPngFileBytes ERROR_FILE_TOO_LARGE.
DWORD ReadPngFile(LPCSTR path, PngBytes* bytes);

// The same for a wide path. Where the system has no wide file calls
// (Windows 95), a path the ANSI code page spells exactly is read through
// ReadPngFile; any other gives ERROR_NO_UNICODE_TRANSLATION.
DWORD ReadPngFileW(LPCWSTR path, PngBytes* bytes);

// Finds the resource `name` of type "PNG" in `instance`. `name` is either
// an integer identifier (MAKEINTRESOURCE) or a zero-terminated string.
// ERROR_RESOURCE_TYPE_NOT_FOUND when the module has no "PNG" resources,
// ERROR_RESOURCE_NAME_NOT_FOUND when none of them has that name.
DWORD FindPngResource(HINSTANCE instance, LPCSTR name, PngBytes* bytes);
DWORD FindPngResourceW(HINSTANCE instance, LPCWSTR name, PngBytes* bytes);

// Describes `size` bytes at `data` without copying them, as far as they are
// mapped: ERROR_INVALID_PARAMETER for a null pointer or no bytes,
// ERROR_FILE_TOO_LARGE for more than a file may hold, ERROR_NOACCESS when
// not even the first byte can be read.
DWORD BorrowPngMemory(const void* data, DWORD size, PngBytes* bytes);

// Frees what ReadPngFile allocated or mapped, and closes the file it kept
// open; harmless for resource and borrowed bytes.
void ReleasePngBytes(PngBytes* bytes);

#endif
