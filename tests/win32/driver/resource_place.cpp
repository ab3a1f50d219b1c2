// Finding a resource in the bytes of a program file, by reading its PE
// headers and resource directory as they lie in the file.
#include <string.h>

#include "resources.h"

namespace qwdrv {

namespace {

// Little-endian reads at file offsets. A read that would pass the end gives 0, so a chain of
// offsets can be followed without a check at each step. The view keeps only a reference, so the
// vector must outlive it.
class FileView {
public:
    explicit FileView(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
    // The offset is tested first, so the subtraction cannot wrap; offset + size could, since both
    // may come from the file.
    bool Has(size_t offset, size_t size) const { return offset <= bytes_.size() && size <= bytes_.size() - offset; }
    WORD Word(size_t offset) const { return Has(offset, 2) ? WORD(bytes_[offset] | bytes_[offset + 1] << 8) : 0; }
    DWORD Dword(size_t offset) const {
        return Has(offset, 4) ? DWORD(Word(offset)) | DWORD(Word(offset + 2)) << 16 : 0;
    }

private:
    const std::vector<BYTE>& bytes_;
};

struct Sections {
    size_t table = 0;
    unsigned count = 0;
};

// The file offset of an RVA, through the section that holds it.
bool RvaToOffset(const FileView& f, const Sections& s, DWORD rva, size_t* offset) {
    // Header bytes 8, 12, 16 and 20 hold the virtual size, virtual address, raw size and raw
    // offset. With address 0x3000 and raw offset 0x1200, RVA 0x3010 becomes offset 0x1210. The
    // result is not checked against the file's length here.
    for (unsigned i = 0; i < s.count; ++i) {
        const size_t header = s.table + size_t(i) * sizeof(IMAGE_SECTION_HEADER);
        const DWORD virtualSize = f.Dword(header + 8), address = f.Dword(header + 12);
        const DWORD rawSize = f.Dword(header + 16), rawOffset = f.Dword(header + 20);
        const DWORD extent = virtualSize > rawSize ? virtualSize : rawSize;
        if (rva >= address && rva - address < extent) {
            *offset = size_t(rawOffset) + (rva - address);
            return true;
        }
    }
    return false;
}

// The entry of one directory level matching `name`: its OffsetToData field.
bool FindEntry(const FileView& f, size_t root, size_t directory, const ResName& name, DWORD* target) {
    // A directory is a 16-byte header ending in these two counts, then 8-byte entries, the named
    // ones first.
    const unsigned named = f.Word(directory + 12), ids = f.Word(directory + 14);
    for (unsigned i = 0; i < named + ids; ++i) {
        const size_t entry = directory + 16 + size_t(i) * 8;
        // Without this stop, an entry past the end would read as id 0 and could match a search for
        // id 0.
        if (!f.Has(entry, 8)) return false;
        const DWORD id = f.Dword(entry);
        bool match = false;
        // The high bit marks a string name. The other bits give its offset from the root, not from
        // this directory, where a length word precedes UTF-16 units with no terminator. The
        // comparison is case-sensitive.
        if (id & 0x80000000u) {
            const size_t text = root + (id & 0x7FFFFFFFu);
            const unsigned length = f.Word(text);
            match = !name.isId && length == name.text.size();
            for (unsigned c = 0; match && c < length; ++c)
                match = f.Word(text + 2 + 2 * c) == WORD(static_cast<unsigned char>(name.text[c]));
        } else {
            match = name.isId && id == name.id;
        }
        if (match) {
            *target = f.Dword(entry + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

// Walks the type, name and language levels. `out` is already filled when the last check finds the
// data running past the end of the file, so use it only on true.
bool FindResourceInFile(const std::vector<BYTE>& file, const ResName& type, const ResName& name,
                        ResourcePlace* out) {
    const FileView f(file);
    const size_t nt = f.Dword(0x3C);
    if (f.Word(0) != IMAGE_DOS_SIGNATURE || f.Dword(nt) != IMAGE_NT_SIGNATURE) return false;
    const size_t fileHeader = nt + 4, optional = fileHeader + sizeof(IMAGE_FILE_HEADER);
    Sections sections;
    // The section table follows the optional header, whose size the file header states.
    sections.count = f.Word(fileHeader + 2);
    sections.table = optional + f.Word(fileHeader + 16);
    if (f.Word(optional) != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;
    // The data directories start 96 bytes into a 32-bit optional header.
    const DWORD resourceRva = f.Dword(optional + 96 + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE);
    size_t root = 0;
    if (resourceRva == 0 || !RvaToOffset(f, sections, resourceRva, &root)) return false;

    DWORD target = 0;
    // A set high bit means the target is another directory, which the type and name levels must
    // lead to.
    if (!FindEntry(f, root, root, type, &target) || !(target & 0x80000000u)) return false;
    if (!FindEntry(f, root, root + (target & 0x7FFFFFFFu), name, &target) || !(target & 0x80000000u))
        return false;
    // The language level: the first entry.
    const size_t languages = root + (target & 0x7FFFFFFFu);
    if (f.Word(languages + 12) + f.Word(languages + 14) == 0) return false;
    target = f.Dword(languages + 16 + 4);
    if (target & 0x80000000u) return false;
    // The data entry lies at an offset from the root, but its first field is an RVA and has to go
    // through the sections.
    const size_t entry = root + target;
    if (!f.Has(entry, 16)) return false;
    size_t data = 0;
    if (!RvaToOffset(f, sections, f.Dword(entry), &data)) return false;
    out->entryOffset = entry;
    out->dataOffset = data;
    out->size = f.Dword(entry + 4);
    return f.Has(data, out->size);
}

namespace {

bool ReadWhole(const std::string& path, std::vector<BYTE>* out) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr), read = 0;
    out->assign(size, 0);
    const bool ok = size != INVALID_FILE_SIZE && ReadFile(file, out->data(), size, &read, nullptr) && read == size;
    CloseHandle(file);
    return ok;
}

bool WriteWhole(const std::string& path, const std::vector<BYTE>& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    // The handle shares nothing, so it must be closed before DeleteFileA can remove a partly
    // written file.
    CloseHandle(file);
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

}  // namespace

bool CopyWithLyingResource(const std::string& from, const std::string& to, const ResName& type,
                           const ResName& name, const std::vector<BYTE>& start, DWORD claimedSize) {
    std::vector<BYTE> file;
    ResourcePlace place;
    if (!ReadWhole(from, &file) || !FindResourceInFile(file, type, name, &place)) return false;
    // Measured against the real size, so `start` cannot run into whatever follows the resource.
    if (start.size() > place.size) return false;
    memcpy(&file[place.dataOffset], start.data(), start.size());
    // Only the size field changes, low byte first: 0x00012345 is stored as 45 23 01 00.
    for (int i = 0; i < 4; ++i) file[place.entryOffset + 4 + i] = BYTE(claimedSize >> (8 * i));
    return WriteWhole(to, file);
}

}  // namespace qwdrv
