#include "png_source.h"

namespace {

const DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                        PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// How many of the `size` bytes from `data` on can be read: a resource's
// size comes from the module's own directory, which may claim more than
// the module maps. The bytes count as long as they lie in committed,
// readable regions of the mapping that holds the first of them; a module
// loaded as an image is one mapping of several regions (one per section),
// one loaded as a data file a single view of the file.
size_t ReadableSize(const uint8_t* data, size_t size) {
    size_t readable = 0;
    PVOID mapping = NULL;
    while (readable < size) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(data + readable, &region, sizeof region) == 0) break;
        if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 ||
            (region.Protect & PAGE_GUARD) != 0) {
            break;
        }
        if (readable == 0) {
            mapping = region.AllocationBase;
        } else if (region.AllocationBase != mapping) {
            break;
        }
        const uint8_t* end = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
        if (end <= data + readable) break;  // a region that does not move on
        readable = size_t(end - data);
    }
    return readable < size ? readable : size;
}

// What the system reported for the call that just failed; `fallback` when
// it reported nothing.
DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

// FindResourceA's failure in the two codes callers are told to expect.
// Systems differ in what they report for a module without any resources
// (ERROR_RESOURCE_DATA_NOT_FOUND) or with none in the asked-for language,
// and older ones report nothing at all; other codes (a bad module handle,
// say) are passed on as they are.
DWORD ResourceNotFoundCode() {
    switch (const DWORD error = GetLastError()) {
    case ERROR_RESOURCE_DATA_NOT_FOUND:
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return ERROR_RESOURCE_TYPE_NOT_FOUND;
    case ERROR_SUCCESS:
    case ERROR_RESOURCE_NAME_NOT_FOUND:
    case ERROR_RESOURCE_LANG_NOT_FOUND: return ERROR_RESOURCE_NAME_NOT_FOUND;
    default: return error;
    }
}

}  // namespace

DWORD ReadPngFile(LPCSTR path, PngBytes* bytes) {
    // Readers may share the file; anyone holding it open for writing makes
    // the open fail, so the bytes cannot change while they are read.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_OPEN_FAILED);  // also every directory

    // Devices, pipes and consoles open fine but are not image files.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return ERROR_INVALID_DATA;
    }

    // GetFileSize reports its own failure only through the last error.
    SetLastError(ERROR_SUCCESS);
    DWORD sizeHigh = 0;
    DWORD size = GetFileSize(file, &sizeHigh);
    DWORD error = ERROR_SUCCESS;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        error = GetLastError();
    } else if (sizeHigh != 0 || size > kMaxPngFileBytes) {
        error = ERROR_FILE_TOO_LARGE;
    } else if (size == 0) {
        error = ERROR_INVALID_DATA;
    }
    if (error != ERROR_SUCCESS) {
        CloseHandle(file);
        return error;
    }

    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (block == NULL) {
        CloseHandle(file);
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    // ReadFile may return less than asked; a read of nothing before the
    // end means the file is shorter than it said.
    DWORD done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(file, static_cast<uint8_t*>(block) + done, size - done, &got, NULL)) {
            error = LastErrorOr(ERROR_READ_FAULT);
        } else if (got == 0) {
            error = ERROR_HANDLE_EOF;
        }
        if (error != ERROR_SUCCESS) {
            HeapFree(GetProcessHeap(), 0, block);
            CloseHandle(file);
            return error;
        }
        done += got;
    }
    CloseHandle(file);

    bytes->data = static_cast<const uint8_t*>(block);
    bytes->size = size;
    bytes->heapBlock = block;
    return ERROR_SUCCESS;
}

DWORD FindPngResource(HINSTANCE instance, LPCSTR name, PngBytes* bytes) {
    // A null name would read as resource identifier 0, which no script can
    // declare; string names go to FindResourceA as they are.
    if (name == NULL) return ERROR_INVALID_PARAMETER;

    SetLastError(ERROR_SUCCESS);
    HRSRC info = FindResourceA(instance, name, "PNG");
    if (info == NULL) return ResourceNotFoundCode();
    DWORD size = SizeofResource(instance, info);
    if (size == 0) return ERROR_INVALID_DATA;
    // Resource memory is part of the mapped module: nothing to unlock or
    // free, it lives as long as the module is loaded.
    HGLOBAL loaded = LoadResource(instance, info);
    if (loaded == NULL) return LastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND);
    const void* data = LockResource(loaded);
    if (data == NULL) return ERROR_RESOURCE_DATA_NOT_FOUND;

    // What the module really holds: a PNG cut short by the mapping's end
    // fails as a truncated file would, instead of being read past it.
    const size_t readable = ReadableSize(static_cast<const uint8_t*>(data), size);
    if (readable == 0) return ERROR_INVALID_DATA;

    bytes->data = static_cast<const uint8_t*>(data);
    bytes->size = readable;
    bytes->heapBlock = NULL;
    return ERROR_SUCCESS;
}

void ReleasePngBytes(PngBytes* bytes) {
    if (bytes->heapBlock != NULL) HeapFree(GetProcessHeap(), 0, bytes->heapBlock);
    bytes->data = NULL;
    bytes->size = 0;
    bytes->heapBlock = NULL;
}
