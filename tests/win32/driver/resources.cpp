/*
 * Opens a program file as data, lists and copies out its resources, and turns the copied bytes
 * into structures that tests can compare. DataFile does the first part with the Windows resource
 * functions, while the parsers work on plain byte vectors and need no open module. Menus, version
 * data, icon groups and dialogs are read through Reader, whose failed state sticks, so a parser
 * can read a run of fields and test Ok() afterwards. Icon images are instead measured once and
 * then indexed directly. A parser that returns false may leave partly filled output, so the result
 * has to be checked first.
 */
#include "resources.h"

#include <stdio.h>
#include <string.h>

namespace qwdrv {

std::string ResName::Show() const {
    if (isId) return "#" + std::to_string(id);
    return "\"" + text + "\"";
}

ResName IdName(WORD id) {
    ResName n;
    n.isId = true;
    n.id = id;
    return n;
}

ResName TextName(const char* text) {
    ResName n;
    n.isId = false;
    n.text = text;
    return n;
}

// An integer id arrives packed in the pointer's low 16 bits with the rest zero. Anything else is a
// real string, copied here so that it outlasts the enumeration callback.
static ResName FromArg(LPCSTR arg) {
    if (IS_INTRESOURCE(arg)) return IdName(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(arg)));
    return TextName(arg);
}

// On failure the object stays usable: Ok() is false, List() is empty and Read() returns false.
DataFile::DataFile(const std::string& path) {
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module_) printf("LoadLibraryExA(%s, LOAD_LIBRARY_AS_DATAFILE) failed: error %lu\n", path.c_str(),
                         GetLastError());
}

DataFile::~DataFile() {
    if (module_) FreeLibrary(module_);
}

namespace {
// State handed through the three nested enumerations as the LONG_PTR parameter: OnType sets the
// type, OnName the name, and OnLanguage joins both with the language into an entry.
struct Listing {
    HMODULE module;
    std::vector<ResEntry> entries;
    ResName type, name;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
    Listing* l = reinterpret_cast<Listing*>(param);
    l->entries.push_back(ResEntry{l->type, l->name, language});
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR, LPSTR name, LONG_PTR param) {
    Listing* l = reinterpret_cast<Listing*>(param);
    l->name = FromArg(name);
    // The result is ignored and TRUE returned, so a name whose languages cannot be listed does not
    // end the listing of the others.
    EnumResourceLanguagesA(module, l->type.Arg(), l->name.Arg(), OnLanguage, param);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param) {
    Listing* l = reinterpret_cast<Listing*>(param);
    l->type = FromArg(type);
    EnumResourceNamesA(module, l->type.Arg(), OnName, param);
    return TRUE;
}
}  // namespace

// VirtualQuery reports one run of like pages at a time, so this steps from region to region until
// `size` is covered or a region does not qualify. If data starts 0x10 bytes into a readable
// 0x1000-byte region with only reserved memory after it, a request for 0x3000 gives 0xFF0.
size_t ReadableSize(const void* data, size_t size) {
    const BYTE* start = static_cast<const BYTE*>(data);
    const DWORD readableProtection = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                     PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    size_t readable = 0;
    PVOID mapping = nullptr;
    while (readable < size) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(start + readable, &region, sizeof region) == 0) break;
        // Guard pages are refused although their protection includes reading, because the first
        // touch raises an exception.
        if (region.State != MEM_COMMIT || (region.Protect & readableProtection) == 0 ||
            (region.Protect & PAGE_GUARD) != 0)
            break;
        // Another mapping may begin right where this one ends. Its allocation base differs, and
        // its bytes must not count as part of the resource.
        if (readable == 0)
            mapping = region.AllocationBase;
        else if (region.AllocationBase != mapping)
            break;
        // BaseAddress is rounded down to a page, so the region's end is reckoned from there and
        // not from the address queried.
        const BYTE* end = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
        if (end <= start + readable) break;
        readable = size_t(end - start);
    }
    // The last region usually reaches past the resource, so the answer is capped at what was asked
    // for.
    return readable < size ? readable : size;
}

std::vector<ResEntry> DataFile::List() const {
    Listing listing;
    listing.module = module_;
    if (module_) EnumResourceTypesA(module_, OnType, reinterpret_cast<LONG_PTR>(&listing));
    return listing.entries;
}

bool DataFile::Read(const ResName& type, const ResName& name, WORD language, std::vector<BYTE>* out) const {
    out->clear();
    if (!module_) return false;
    HRSRC info = FindResourceExA(module_, type.Arg(), name.Arg(), language);
    if (!info) return false;
    HGLOBAL loaded = LoadResource(module_, info);
    DWORD size = SizeofResource(module_, info);
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return false;
    // The size comes from the file's resource directory: a file under test
    // may claim more than it maps, which is read as a resource cut short.
    const size_t readable = ReadableSize(bytes, size);
    // The bytes belong to the mapped module; the copy stays valid after the DataFile is gone.
    out->assign(bytes, bytes + readable);
    return readable == size;
}

// Widens byte by byte with no code page, so the result is right for ASCII only.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A reader over resource bytes that fails softly: reads past the end
// return zero and mark the reader bad.
namespace {
// Positions and the end are offsets into the whole vector even when only a part is read. Align4
// therefore aligns from the start of the resource, as the formats require.
class Reader {
public:
    Reader(const std::vector<BYTE>& data, size_t pos = 0, size_t end = SIZE_MAX)
        : data_(data), pos_(pos), end_(end < data.size() ? end : data.size()) {}
    bool Ok() const { return ok_; }
    size_t Pos() const { return pos_; }
    size_t End() const { return end_; }
    bool AtEnd() const { return pos_ >= end_; }
    // Moving exactly to the end is allowed; moving beyond it stops at the end and marks the reader
    // bad.
    void Seek(size_t pos) {
        if (pos > end_) ok_ = false;
        pos_ = pos > end_ ? end_ : pos;
    }
    // Position 6 moves to 8, and 8 stays. Padding that would cross the end counts as a failure.
    void Align4() { Seek((pos_ + 3) & ~static_cast<size_t>(3)); }
    BYTE Byte() {
        if (pos_ + 1 > end_) return Bad();
        return data_[pos_++];
    }
    WORD Word() {
        if (pos_ + 2 > end_) return Bad();
        WORD w = static_cast<WORD>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return w;
    }
    DWORD Dword() {
        DWORD lo = Word();
        return lo | static_cast<DWORD>(Word()) << 16;
    }
    // The terminator is consumed but not returned. If the data runs out first, the characters so
    // far come back and Ok() is false.
    std::wstring String() {  // NUL-terminated UTF-16
        std::wstring s;
        for (;;) {
            WORD c = Word();
            if (!ok_ || c == 0) return s;
            s += static_cast<wchar_t>(c);
        }
    }
    // The first word decides the form: 0 means absent, 0xFFFF means an ordinal follows, and any
    // other value is already the first character of a string. FFFF 0080 thus gives ordinal 0x80.
    DialogText SzOrOrd() {
        DialogText t;
        WORD first = Word();
        if (first == 0x0000) return t;
        if (first == 0xFFFF) {
            t.kind = DialogText::Ordinal;
            t.ordinal = Word();
            return t;
        }
        t.kind = DialogText::Text;
        t.text += static_cast<wchar_t>(first);
        t.text += String();
        return t;
    }

private:
    // Jumping to the end makes the next reads fail too and lets loops that test AtEnd() finish.
    BYTE Bad() {
        ok_ = false;
        pos_ = end_;
        return 0;
    }
    const std::vector<BYTE>& data_;
    size_t pos_, end_;
    bool ok_ = true;
};

// Reads one list of items up to the one flagged MF_END. A popup's own list follows its text
// directly, so the recursive call shares the reader and leaves it at the popup's next sibling.
bool ParseMenuItems(Reader& r, std::vector<MenuItem>* items, int depth) {
    // Bounds the recursion, since malformed data could nest popups until the stack ran out.
    if (depth > 8) return false;
    for (;;) {
        MenuItem item;
        WORD option = r.Word();
        item.flags = option & ~MF_END;
        // A popup has no id word in the template; reading one would swallow the first character of
        // its text.
        if (!(option & MF_POPUP)) item.id = r.Word();
        item.text = r.String();
        if (!r.Ok()) return false;
        if ((option & MF_POPUP) && !ParseMenuItems(r, &item.items, depth + 1)) return false;
        items->push_back(item);
        // Tested after the children are read: MF_END on a popup closes the list the popup is in,
        // not the one it opens.
        if (option & MF_END) return true;
    }
}
}  // namespace

bool ParseMenu(const std::vector<BYTE>& data, std::vector<MenuItem>* bar) {
    bar->clear();
    Reader r(data);
    WORD version = r.Word();
    WORD offset = r.Word();
    if (!r.Ok() || version != 0) return false;
    // The offset counts from the end of the two header words, so 4 puts the first item at byte 8.
    r.Seek(r.Pos() + offset);
    return ParseMenuItems(r, bar, 0);
}

namespace {
// One node of the version tree: wLength, wValueLength, wType, key, value,
// children; each of key, value and children starts on a 32-bit boundary.
struct VersionNode {
    std::wstring key;
    WORD type = 0;
    size_t valuePos = 0, valueBytes = 0;
    size_t childPos = 0, end = 0;
};

// Reads the node at `pos`, which must end by `limit`, its parent's end. Both are offsets into the
// whole resource.
bool ReadNode(const std::vector<BYTE>& data, size_t pos, size_t limit, VersionNode* node) {
    Reader r(data, pos, limit);
    WORD length = r.Word();
    WORD valueLength = r.Word();
    node->type = r.Word();
    node->key = r.String();
    // Six bytes are the three header words. Requiring them also makes sure that ChildrenOf moves
    // forward with each node.
    if (!r.Ok() || length < 6 || pos + length > limit) return false;
    node->end = pos + length;
    r.Align4();
    node->valuePos = r.Pos();
    // Text values count characters, binary values count bytes.
    node->valueBytes = node->type == 1 ? valueLength * 2u : valueLength;
    if (node->valuePos + node->valueBytes > node->end) {
        // Some compilers count text values in bytes; accept what fits.
        if (node->valuePos > node->end) return false;
        // With the value at 40, the node ending at 52 and a length of 12 meant as bytes, doubling
        // gives 24 and would reach 64, so the 12 bytes that fit are taken.
        node->valueBytes = node->end - node->valuePos;
    }
    // The last node of a block may end off a 32-bit boundary, where its
    // parent ends too.
    size_t children = (node->valuePos + node->valueBytes + 3) & ~static_cast<size_t>(3);
    node->childPos = children < node->end ? children : node->end;
    return r.Ok();
}

// `ok` is cleared on failure and never set, so one flag can gather the result of several nested
// calls. Children read before a bad one are still returned.
std::vector<VersionNode> ChildrenOf(const std::vector<BYTE>& data, const VersionNode& parent, bool* ok) {
    std::vector<VersionNode> children;
    size_t pos = parent.childPos;
    // Fewer than six bytes cannot hold a node header, so such a remainder is passed over as
    // padding.
    while (pos + 6 <= parent.end) {
        VersionNode child;
        if (!ReadNode(data, pos, parent.end, &child)) {
            *ok = false;
            break;
        }
        children.push_back(child);
        // A node's length leaves out the padding after it: a child ending at 70 has its sibling at
        // 72.
        pos = (child.end + 3) & ~static_cast<size_t>(3);
    }
    return children;
}

// Stops at the first NUL or at the end of the value, so text stored without a terminator is
// accepted.
std::wstring TextValue(const std::vector<BYTE>& data, const VersionNode& node) {
    Reader r(data, node.valuePos, node.valuePos + node.valueBytes);
    std::wstring s;
    while (!r.AtEnd()) {
        WORD c = r.Word();
        if (!r.Ok() || c == 0) break;
        s += static_cast<wchar_t>(c);
    }
    return s;
}
}  // namespace

bool ParseVersion(const std::vector<BYTE>& data, VersionInfo* out) {
    *out = VersionInfo();
    VersionNode root;
    if (!ReadNode(data, 0, data.size(), &root) || root.key != L"VS_VERSION_INFO") return false;
    // A value of another size leaves hasFixed false, and the children are still read.
    if (root.valueBytes == sizeof(VS_FIXEDFILEINFO)) {
        memcpy(&out->fixed, &data[root.valuePos], sizeof out->fixed);
        out->hasFixed = true;
    }
    bool ok = true;
    for (const VersionNode& top : ChildrenOf(data, root, &ok)) {
        out->topChildren.push_back(top.key);
        if (top.key == L"StringFileInfo") {
            for (const VersionNode& table : ChildrenOf(data, top, &ok)) {
                out->tables.push_back(table.key);
                // Tables after the first give only their key, so `strings` never mixes two
                // languages.
                if (out->tables.size() != 1) continue;
                for (const VersionNode& s : ChildrenOf(data, table, &ok))
                    out->strings.push_back(VersionString{s.key, TextValue(data, s)});
            }
        } else if (top.key == L"VarFileInfo") {
            for (const VersionNode& var : ChildrenOf(data, top, &ok)) {
                if (var.key != L"Translation") continue;
                // Each value has the language in its low word and the code page in its high word:
                // bytes 11 04 B0 04 give 0x04B00411.
                Reader r(data, var.valuePos, var.valuePos + var.valueBytes);
                while (r.Pos() + 4 <= r.End()) out->translations.push_back(r.Dword());
            }
        }
    }
    return ok;
}

bool ParseIconGroup(const std::vector<BYTE>& data, std::vector<IconEntry>* out) {
    out->clear();
    Reader r(data);
    WORD reserved = r.Word(), type = r.Word(), count = r.Word();
    if (!r.Ok() || reserved != 0 || type != 1) return false;
    // If the count promises more entries than the data holds, the missing fields read as zero and
    // the final check returns false. Bytes left over after the last entry fail there too.
    for (WORD i = 0; i < count; ++i) {
        IconEntry e;
        BYTE w = r.Byte(), h = r.Byte();
        e.width = w ? w : 256;
        e.height = h ? h : 256;
        e.colorCount = r.Byte();
        r.Byte();  // reserved
        e.planes = r.Word();
        e.bitCount = r.Word();
        e.bytes = r.Dword();
        e.id = r.Word();
        out->push_back(e);
    }
    return r.Ok() && r.AtEnd();
}

// The data is a header, the palette, the colour rows and then the mask rows, with no file header
// in front.
bool ParseIconImage(const std::vector<BYTE>& data, IconImage* out) {
    *out = IconImage();
    if (data.size() < sizeof(BITMAPINFOHEADER)) return false;
    memcpy(&out->header, data.data(), sizeof out->header);
    const BITMAPINFOHEADER& h = out->header;
    int bits = h.biBitCount;
    if (h.biSize != sizeof(BITMAPINFOHEADER) || (bits != 1 && bits != 4 && bits != 8) || h.biWidth <= 0 ||
        h.biHeight <= 0 || h.biHeight % 2 != 0 || h.biCompression != BI_RGB)
        return false;
    out->width = h.biWidth;
    out->height = h.biHeight / 2;  // colour rows, then as many mask rows
    // A count of zero means the full palette for the depth, such as 16 colours at 4 bits.
    size_t colors = h.biClrUsed ? h.biClrUsed : (1u << bits);
    size_t pos = h.biSize;
    // Rows are padded to 32 bits. A width of 20 at 4 bits is 80 bits, which takes 12 bytes; its
    // mask row of 20 bits takes 4.
    size_t colorStride = ((out->width * bits + 31) / 32) * 4;
    size_t maskStride = ((out->width + 31) / 32) * 4;
    size_t need = pos + colors * 4 + colorStride * out->height + maskStride * out->height;
    // The pixel loops below index without checks of their own and depend on this one.
    if (data.size() < need) return false;
    out->palette.resize(colors);
    memcpy(out->palette.data(), &data[pos], colors * 4);
    pos += colors * 4;
    size_t maskPos = pos + colorStride * out->height;
    out->colorIndex.resize(static_cast<size_t>(out->width) * out->height);
    out->andMask.resize(out->colorIndex.size());
    for (int y = 0; y < out->height; ++y) {
        int row = out->height - 1 - y;  // stored bottom-up
        for (int x = 0; x < out->width; ++x) {
            size_t bit = static_cast<size_t>(x) * bits;
            BYTE b = data[pos + row * colorStride + bit / 8];
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1
            // by 0.
            int shift = 8 - bits - static_cast<int>(bit % 8);
            out->colorIndex[y * out->width + x] = static_cast<BYTE>((b >> shift) & ((1 << bits) - 1));
            BYTE m = data[maskPos + row * maskStride + x / 8];
            out->andMask[y * out->width + x] = (m >> (7 - x % 8)) & 1;
        }
    }
    return true;
}

bool ParseDialog(const std::vector<BYTE>& data, DialogTemplate* out) {
    *out = DialogTemplate();
    Reader r(data);
    // An extended template starts with version 1 and the signature 0xFFFF. It counts as success
    // with nothing else filled in, so callers must look at `extended` before using the other
    // fields.
    if (data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF) {
        out->extended = true;
        return true;
    }
    out->style = r.Dword();
    out->exStyle = r.Dword();
    WORD count = r.Word();
    out->x = static_cast<short>(r.Word());
    out->y = static_cast<short>(r.Word());
    out->cx = static_cast<short>(r.Word());
    out->cy = static_cast<short>(r.Word());
    out->menu = r.SzOrOrd();
    out->cls = r.SzOrOrd();
    out->caption = r.String();
    // The font fields exist only with this style; reading them without it would eat into the first
    // item.
    if (out->style & DS_SETFONT) {
        out->pointSize = r.Word();
        out->face = r.String();
    }
    // Stops at the first item that runs past the end. That item is still added, but the function
    // returns false.
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        // Items start on 32-bit boundaries, while the strings before them can end on any word.
        r.Align4();
        DialogItem item;
        item.style = r.Dword();
        item.exStyle = r.Dword();
        item.x = static_cast<short>(r.Word());
        item.y = static_cast<short>(r.Word());
        item.cx = static_cast<short>(r.Word());
        item.cy = static_cast<short>(r.Word());
        item.id = r.Word();
        item.cls = r.SzOrOrd();
        item.title = r.SzOrOrd();
        item.extraBytes = r.Word();
        // Creation data is skipped and only its length kept. A length reaching past the end marks
        // the reader bad.
        r.Seek(r.Pos() + item.extraBytes);
        out->items.push_back(item);
    }
    return r.Ok();
}

bool ParsePngChunks(const std::vector<BYTE>& file, std::vector<PngChunk>* out) {
    if (!qwtest::SplitPng(file, out) || out->empty()) return false;
    // A chunk takes 12 bytes besides its data, for length, type and CRC. A last chunk with no data
    // starting at 100 therefore needs a file of exactly 112 bytes, and trailing bytes fail.
    return qwtest::ChunkStarts(*out).back() + out->back().data.size() + 12 == file.size();
}

}  // namespace qwdrv
