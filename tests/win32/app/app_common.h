// What the program's GUI tests share: the logo as the DLL decodes it, the
// paths of the suite images, and checks of what the window shows.
#ifndef QW_APP_COMMON_H
#define QW_APP_COMMON_H

#include <stdio.h>

#include <string>
#include <vector>

#include "check.h"
#include "driver.h"
#include "resource.h"
#include "resources.h"

namespace app {

using namespace qwdrv;

const WORD kJapanese = 0x0411;

inline std::string SuitePath(const char* name) {
    return WinePath(std::string(QW_SHARED_DIR) + "/pngsuite/" + name);
}

// Decodes a PNG file with qwPNG.dll, which is what the program must paint.
inline Image Decoded(const std::string& path) {
    Image image;
    if (!DecodeWithDll(path, &image)) printf("qwLoadPNGA could not load %s\n", path.c_str());
    return image;
}

// The logo resource, read from the program file and decoded by the DLL.
inline const Image& Logo() {
    static Image logo;
    if (logo.width == 0) {
        DataFile exe(SamplePath());
        std::vector<BYTE> png;
        if (exe.Read(TextName("PNG"), IdName(IDR_LOGO), kJapanese, &png)) {
            std::string path = WriteTempFile(png, ".png");
            logo = Decoded(path);
            DeleteFileA(path.c_str());
        } else {
            printf("the program file has no resource \"PNG\" #%d in language 0x0411\n", IDR_LOGO);
        }
    }
    return logo;
}

// Resources of the program file, in the one language they must have.
inline std::vector<BYTE> ReadJapanese(const DataFile& exe, const ResName& type, const ResName& name) {
    std::vector<BYTE> data;
    if (!exe.Read(type, name, kJapanese, &data))
        printf("no resource %s %s in language 0x0411\n", type.Show().c_str(), name.Show().c_str());
    return data;
}

inline std::vector<IconEntry> AppIconGroup(const DataFile& exe) {
    std::vector<IconEntry> group;
    std::vector<BYTE> data = ReadJapanese(exe, IdName(14 /* RT_GROUP_ICON */), IdName(IDI_APP));
    if (!ParseIconGroup(data, &group)) printf("icon group %d does not parse\n", IDI_APP);
    return group;
}

inline std::wstring VersionValue(const VersionInfo& v, const wchar_t* key) {
    for (const VersionString& s : v.strings)
        if (s.key == key) return s.value;
    return std::wstring();
}

inline VersionInfo ReadVersion(const DataFile& exe) {
    VersionInfo v;
    std::vector<BYTE> data = ReadJapanese(exe, IdName(16 /* RT_VERSION */), IdName(1));
    if (!ParseVersion(data, &v)) printf("the version resource does not parse\n");
    return v;
}

// True once the client area shows `image` at its top-left and white
// elsewhere (image null: white all over), leaving out `skip`. Says what
// differs when it does not come to that.
inline bool Shows(HWND window, const Image* image, const RECT& skip = RECT()) {
    if (image && image->width == 0) {
        printf("no expected image to compare with\n");
        return false;
    }
    Comparison c = WaitForClient(window, image, kTimeout, skip);
    if (!c.Matches())
        printf("client area: %ld of %ld image pixels differ, %ld ground pixels not white; first: %s\n",
               c.imageMismatches, c.compared, c.groundMismatches,
               c.first.c_str());
    return c.Matches();
}

// A window rectangle in the main window's client coordinates.
inline RECT InClient(HWND main, HWND other) {
    RECT r;
    GetWindowRect(other, &r);
    POINT origin = {0, 0};
    ClientToScreen(main, &origin);
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

}  // namespace app

#endif  // QW_APP_COMMON_H
