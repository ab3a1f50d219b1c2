#include "png_source.h"

#include "system_functions.h"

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

// Readers may share the file; anyone holding it open for writing makes the
// open fail, so the bytes cannot change while they are read.
constexpr DWORD kShareMode = FILE_SHARE_READ;
constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

// Large files on a local hard disk are mapped rather than read: reading
// copies the bytes into fresh heap pages, each of which the system zeroes
// and faults in first, and under Wine that took about a tenth of loading a
// 4 MiB photograph. Files elsewhere are read, so that a failing network or
// removable drive is a read error rather than a fault in the middle of
// decoding; small files are read because the mapping costs more calls.
// The file stays open, so that nobody can open it for writing, until the
// bytes are released.
constexpr DWORD kMinMappedFileBytes = DWORD(256) << 10;

// Whether the open file lies on a local hard disk, as the system's volume
// information for it says: not removable, not on a network. Asked of
// NtQueryVolumeInformationFile, which NT has had from the start and which
// answers from the handle; Windows 95 has none of it (and no file is
// mapped there). GetDriveType would need the path's drive, and under Wine
// it asks another process, which took longer than mapping saves on a
// 600 KiB file.
struct IoStatusBlock {
    LONG status;
    ULONG_PTR information;
};
struct FsDeviceInformation {
    ULONG deviceType;
    ULONG characteristics;
};
typedef LONG(WINAPI* VolumeQuery)(HANDLE, IoStatusBlock*, void*, ULONG, int);
constexpr int kFileFsDeviceInformation = 4;
// A disk, or the file system on one (as Wine reports local files).
constexpr ULONG kFileDeviceDisk = 7, kFileDeviceDiskFileSystem = 8;
constexpr ULONG kRemovableMedia = 0x1, kReadOnlyDevice = 0x2, kFloppyDiskette = 0x4, kRemoteDevice = 0x10,
                kVirtualVolume = 0x40;

bool OnLocalDisk(HANDLE file) {
    VolumeQuery query = LookUpSystemFunction<VolumeQuery>("NTDLL.DLL", "NtQueryVolumeInformationFile");
    if (query == NULL) return false;
    IoStatusBlock status = {0, 0};
    FsDeviceInformation device = {0, 0};
    if (query(file, &status, &device, sizeof device, kFileFsDeviceInformation) < 0) return false;
    const ULONG away = kRemovableMedia | kReadOnlyDevice | kFloppyDiskette | kRemoteDevice | kVirtualVolume;
    return (device.deviceType == kFileDeviceDisk || device.deviceType == kFileDeviceDiskFileSystem) &&
           (device.characteristics & away) == 0;
}

// Maps the `size` bytes of the open file; false, with nothing left behind,
// when the system will not.
bool MapOpenedFile(HANDLE file, DWORD size, PngBytes* bytes) {
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (mapping == NULL) return false;
    // The view keeps the mapping alive.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (view == NULL) return false;
    *bytes = PngBytes{static_cast<const uint8_t*>(view), size, NULL, view, file};
    return true;
}

// Reads the file just opened (the open's last error still set when it
// failed) and closes it, or maps it.
DWORD ReadOpenedFile(HANDLE file, PngBytes* bytes) {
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

    if (size >= kMinMappedFileBytes && OnLocalDisk(file) && MapOpenedFile(file, size, bytes)) return ERROR_SUCCESS;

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

    *bytes = PngBytes{static_cast<const uint8_t*>(block), size, block, NULL, NULL};
    return ERROR_SUCCESS;
}

// The ANSI spelling of `wide` in the system's code page, when there is one
// that means the same name. Characters the code page lacks become the
// default character, which the flag reports; a best-fit mapping (an "a" for
// an "\u0101") does not, and only shows when the way back differs.
bool SameNameInAnsi(LPCWSTR wide, char (&ansi)[MAX_PATH]) {
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, MAX_PATH, NULL, &usedDefault) == 0 ||
        usedDefault)
        return false;
    WCHAR back[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, MAX_PATH) == 0) return false;
    // Both are terminated; the loop ends at the first difference or at the
    // end of both.
    for (int i = 0;; ++i) {
        if (back[i] != wide[i]) return false;
        if (wide[i] == 0) return true;
    }
}

// The resource FindResourceA or FindResourceW found (or not), in place.
DWORD ResourceBytes(HINSTANCE instance, HRSRC info, PngBytes* bytes) {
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

    *bytes = PngBytes{static_cast<const uint8_t*>(data), readable, NULL, NULL, NULL};
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadPngFile(LPCSTR path, PngBytes* bytes) {
    return ReadOpenedFile(CreateFileA(path, GENERIC_READ, kShareMode, NULL, OPEN_EXISTING, kOpenFlags, NULL),
                          bytes);
}

DWORD ReadPngFileW(LPCWSTR path, PngBytes* bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, kShareMode, NULL, OPEN_EXISTING, kOpenFlags, NULL);
    // Windows 95 has CreateFileW only as a stub. A name its code page can
    // spell still opens there through the ANSI call; any other name cannot
    // be opened on that system at all.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        char ansi[MAX_PATH];
        if (!SameNameInAnsi(path, ansi)) return ERROR_NO_UNICODE_TRANSLATION;
        return ReadPngFile(ansi, bytes);
    }
    return ReadOpenedFile(file, bytes);
}

DWORD FindPngResource(HINSTANCE instance, LPCSTR name, PngBytes* bytes) {
    // A null name would read as resource identifier 0, which no script can
    // declare; string names go to FindResourceA as they are.
    if (name == NULL) return ERROR_INVALID_PARAMETER;
    SetLastError(ERROR_SUCCESS);
    return ResourceBytes(instance, FindResourceA(instance, name, "PNG"), bytes);
}

DWORD FindPngResourceW(HINSTANCE instance, LPCWSTR name, PngBytes* bytes) {
    // FindResourceW is one of the few wide calls that Windows 95 implements
    // in full, so no ANSI detour is needed here.
    if (name == NULL) return ERROR_INVALID_PARAMETER;
    SetLastError(ERROR_SUCCESS);
    return ResourceBytes(instance, FindResourceW(instance, name, L"PNG"), bytes);
}

DWORD BorrowPngMemory(const void* data, DWORD size, PngBytes* bytes) {
    if (data == NULL || size == 0) return ERROR_INVALID_PARAMETER;
    // The same limit as for a file holding these bytes.
    if (size > kMaxPngFileBytes) return ERROR_FILE_TOO_LARGE;
    // A size that runs past what is mapped there is the caller's mistake;
    // it fails as a cut-off file does instead of faulting.
    const size_t readable = ReadableSize(static_cast<const uint8_t*>(data), size);
    if (readable == 0) return ERROR_NOACCESS;
    *bytes = PngBytes{static_cast<const uint8_t*>(data), readable, NULL, NULL, NULL};
    return ERROR_SUCCESS;
}

void ReleasePngBytes(PngBytes* bytes) {
    if (bytes->heapBlock != NULL) HeapFree(GetProcessHeap(), 0, bytes->heapBlock);
    if (bytes->view != NULL) {
        UnmapViewOfFile(bytes->view);
        CloseHandle(bytes->file);
    }
    *bytes = PngBytes{NULL, 0, NULL, NULL, NULL};
}
