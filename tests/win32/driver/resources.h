// Reads the resources of a program file without running it: the file is
// opened as a data file and read with the resource functions. (Wine cannot
// hand one process another's menu, so this is how the menu is checked.)
//
// The parsers below read the compiled formats as the resource compiler
// lays them down; each returns false on a malformed resource.
#ifndef QW_TEST_RESOURCES_H
#define QW_TEST_RESOURCES_H

#include <windows.h>

#include <string>
#include <vector>

#include "png_bytes.h"

namespace qwdrv {

// A resource type or name: an integer id or a string.
struct ResName {
    bool isId = true;
    WORD id = 0;
    std::string text;
    std::string Show() const;  // "#103" or "\"PNG\""
    // The form the resource functions take.
    LPCSTR Arg() const { return isId ? MAKEINTRESOURCEA(id) : text.c_str(); }
    bool operator==(const ResName& o) const { return isId == o.isId && (isId ? id == o.id : text == o.text); }
};
ResName IdName(WORD id);
ResName TextName(const char* text);

struct ResEntry {
    ResName type;
    ResName name;
    WORD language;
};

// A program file loaded with LOAD_LIBRARY_AS_DATAFILE. Wine marks such a
// handle by its low bit, so it is only ever handed to resource functions.
class DataFile {
public:
    explicit DataFile(const std::string& path);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    HMODULE Handle() const { return module_; }
    bool Ok() const { return module_ != nullptr; }

    std::vector<ResEntry> List() const;  // every type, name and language
    // False when the resource is missing, or cut short by the end of what
    // the file maps (then `out` holds the part that is there).
    bool Read(const ResName& type, const ResName& name, WORD language, std::vector<BYTE>* out) const;

private:
    HMODULE module_ = nullptr;
};

// How many of the `size` bytes from `data` on lie in committed, readable
// memory of the mapping holding the first: what a resource really has when
// its directory entry may claim more.
size_t ReadableSize(const void* data, size_t size);

// RT_MENU: a classic menu template.
struct MenuItem {
    std::wstring text;
    WORD flags = 0;  // MF_* as stored, without MF_END
    WORD id = 0;     // for items that are not popups
    std::vector<MenuItem> items;  // for popups
};
bool ParseMenu(const std::vector<BYTE>& data, std::vector<MenuItem>* bar);

// RT_VERSION.
struct VersionString {
    std::wstring key;
    std::wstring value;
};
struct VersionInfo {
    VS_FIXEDFILEINFO fixed = {};
    bool hasFixed = false;
    std::vector<std::wstring> tables;     // StringTable keys, e.g. L"041104b0"
    std::vector<VersionString> strings;   // of the first table, in order
    std::vector<DWORD> translations;      // VarFileInfo\Translation values
    std::vector<std::wstring> topChildren;  // keys under VS_VERSION_INFO
};
bool ParseVersion(const std::vector<BYTE>& data, VersionInfo* out);

// RT_GROUP_ICON and RT_ICON.
struct IconEntry {
    int width, height;  // 0 in the file means 256
    BYTE colorCount;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;  // RT_ICON resource holding the image
};
bool ParseIconGroup(const std::vector<BYTE>& data, std::vector<IconEntry>* out);
struct IconImage {
    BITMAPINFOHEADER header = {};
    std::vector<RGBQUAD> palette;
    std::vector<BYTE> colorIndex;  // one palette index per pixel, top row first
    std::vector<bool> andMask;     // true where the mask bit is set, top row first
    int width = 0, height = 0;
};
// Only palette images of 1, 4 or 8 bits are read.
bool ParseIconImage(const std::vector<BYTE>& data, IconImage* out);

// RT_DIALOG: a classic DLGTEMPLATE (not DLGTEMPLATEEX).
struct DialogText {  // a class, a title or a menu: absent, an ordinal or text
    enum Kind { None, Ordinal, Text } kind = None;
    WORD ordinal = 0;
    std::wstring text;
};
struct DialogItem {
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    DialogText cls, title;
    WORD extraBytes;
};
struct DialogTemplate {
    bool extended = false;  // the data is a DLGTEMPLATEEX, not parsed further
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DialogText menu, cls;
    std::wstring caption;
    WORD pointSize = 0;
    std::wstring face;
    std::vector<DialogItem> items;
};
bool ParseDialog(const std::vector<BYTE>& data, DialogTemplate* out);

// Where a resource lies in a program file's bytes (not loaded): the file
// offset of its directory's data entry, whose second DWORD is the size
// every resource function reports, and of its data. The first language
// found is taken. For tests that make program files lie about a resource.
struct ResourcePlace {
    size_t entryOffset = 0;
    size_t dataOffset = 0;
    DWORD size = 0;
};
bool FindResourceInFile(const std::vector<BYTE>& file, const ResName& type, const ResName& name,
                        ResourcePlace* out);

// Copies the program file `from` to `to`, with the resource's directory
// entry claiming `claimedSize` bytes and its data starting with `start`
// (which must fit in what it had). False if the resource is not found or a
// file cannot be read or written.
bool CopyWithLyingResource(const std::string& from, const std::string& to, const ResName& type,
                           const ResName& name, const std::vector<BYTE>& start, DWORD claimedSize);

// A PNG file's chunks in file order; false unless the file ends with IEND.
using PngChunk = qwtest::PngPart;
bool ParsePngChunks(const std::vector<BYTE>& file, std::vector<PngChunk>* out);

std::wstring Widen(const std::string& ascii);

}  // namespace qwdrv

#endif  // QW_TEST_RESOURCES_H
