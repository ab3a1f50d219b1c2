// The program's resources, read from qwPNGSample.exe as a data file: which
// resources there are and their languages, the menu, the icons, the
// version block, the logo and the About dialog's template.
#include <algorithm>
#include <set>

#include "app_common.h"
#include "expected_facts.h"
#include "png_bytes.h"

using namespace app;

namespace {

// Serves only the notes that tell which resource a failed check belongs to. Found and expected
// entries both go through it, so they read alike in the output.
std::string Describe(const ResEntry& e) {
    char lang[16];
    snprintf(lang, sizeof lang, "0x%04X", e.language);
    return e.type.Show() + " " + e.name.Show() + " language " + lang;
}

// Every resource is there once, in Japanese and in no other language, and
// there is nothing besides the menu, the icons, the version, the logo and
// the About dialog.
void EveryResourceIsJapanese() {
    DataFile exe(SamplePath());
    REQUIRE(exe.Ok());
    std::vector<ResEntry> all = exe.List();
    REQUIRE(!all.empty());

    // Type and name identify a resource here. The list is put to two uses below: whatever the file
    // holds must be in it, and whatever it holds must be in the file.
    std::vector<ResEntry> expected = {
        {IdName(14), IdName(IDI_APP), kJapanese},           // RT_GROUP_ICON
        {IdName(4), IdName(IDR_MAINMENU), kJapanese},       // RT_MENU
        {IdName(5), IdName(IDD_ABOUT), kJapanese},          // RT_DIALOG
        {IdName(16), IdName(1), kJapanese},                 // RT_VERSION
        {TextName("PNG"), IdName(IDR_LOGO), kJapanese},     // the logo
    };
    // The numbers of the single icon images are not written down in the test but taken from the
    // icon group. An image that the group does not name then fails as unknown, and a group entry
    // without its image fails as missing.
    for (const IconEntry& icon : AppIconGroup(exe))
        expected.push_back({IdName(3), IdName(icon.id), kJapanese});  // RT_ICON

    for (const ResEntry& e : all) {
        qwtest::Note note("resource %s", Describe(e).c_str());
        CHECK_EQ(e.language, kJapanese);
        // The language is left out of this match, so a known resource in a wrong language fails at
        // the language check alone and not as an unknown resource as well.
        bool known = std::any_of(expected.begin(), expected.end(), [&](const ResEntry& x) {
            return x.type == e.type && x.name == e.name;
        });
        CHECK(known);
        // The entry counts itself, so 1 means it has no twin. The same type and name in a second
        // language would give 2, reported at both entries.
        long copies = std::count_if(all.begin(), all.end(), [&](const ResEntry& x) {
            return x.type == e.type && x.name == e.name;
        });
        CHECK_EQ(copies, 1L);  // one language only
    }
    // The loop above cannot notice a resource that is absent, so the list is walked from the other
    // side too, this time with the language in the match.
    for (const ResEntry& x : expected) {
        qwtest::Note note("expected resource %s", Describe(x).c_str());
        bool present = std::any_of(all.begin(), all.end(), [&](const ResEntry& e) {
            return x.type == e.type && x.name == e.name && e.language == kJapanese;
        });
        CHECK(present);
    }
}

// The menu bar and its popups: labels, identifiers and order, with no
// separators, nothing greyed or checked.
void MenuLabelsIdsAndOrder() {
    DataFile exe(SamplePath());
    REQUIRE(exe.Ok());
    std::vector<MenuItem> bar;
    REQUIRE(ParseMenu(ReadJapanese(exe, IdName(4), IdName(IDR_MAINMENU)), &bar));

    struct Item {
        const wchar_t* label;
        WORD id;
    };
    struct Popup {
        const wchar_t* label;
        std::vector<Item> items;
    };
    // The order of popups and items is part of the expectation, as the lists are compared by
    // position. The two popups differ in more than order: the transparent open is spelled with つき
    // in kana in the first and with 付き in the second, so neither label can stand in for the other.
    const std::vector<Popup> want = {
        {L"\u30D5\u30A1\u30A4\u30EB(&F)",  // ファイル(&F)
         {{L"\u958B\u304F(&O)", 40001},    // 開く(&O)
          {L"\u900F\u904E\u3064\u304D\u3067\u958B\u304F(&T)", 40005},  // 透過つきで開く(&T)
          {L"\u7D42\u4E86(&X)", 40002}}},  // 終了(&X)
        {L"\u30EA\u30BD\u30FC\u30B9(&R)",  // リソース(&R)
         {{L"\u900F\u904E\u4ED8\u304D\u3067\u958B\u304F(&T)", 40006},  // 透過付きで開く(&T)
          {L"\u958B\u304F(&O)", 40003}}},  // 開く(&O)
        {L"\u30D8\u30EB\u30D7(&H)",        // ヘルプ(&H)
         {{L"\u3053\u306E\u30A2\u30D7\u30EA\u30B1\u30FC\u30B7\u30E7\u30F3\u306B\u3064\u3044\u3066(&A)",
           40004}}},                       // このアプリケーションについて(&A)
    };

    // The counts have to agree before the loop, which runs to the expected size and uses the same
    // index on both lists.
    REQUIRE_EQ(bar.size(), want.size());
    for (size_t p = 0; p < want.size(); ++p) {
        qwtest::Note note("popup %u", static_cast<unsigned>(p + 1));
        CHECK_EQ(bar[p].text, std::wstring(want[p].label));
        // Compared as a whole, so one more flag such as MF_GRAYED fails. This holds for the last
        // popup and the last items too, although a menu template marks the end of each level with
        // MF_END: the flags from ParseMenu must come without that mark.
        CHECK_EQ(bar[p].flags, static_cast<WORD>(MF_POPUP));
        REQUIRE_EQ(bar[p].items.size(), want[p].items.size());
        for (size_t i = 0; i < want[p].items.size(); ++i) {
            qwtest::Note itemNote("item %u", static_cast<unsigned>(i + 1));
            const MenuItem& got = bar[p].items[i];
            CHECK_EQ(got.text, std::wstring(want[p].items[i].label));
            CHECK_EQ(got.id, want[p].items[i].id);
            CHECK_EQ(got.flags, 0);  // enabled, unchecked, not a popup, not a separator
            CHECK(got.items.empty());
        }
    }
}

using qwtest::kBlackIndex;
using qwtest::kBlueIndex;
using qwtest::kGreenIndex;
using qwtest::kRedIndex;
using qwtest::kStandardPalette;
using qwtest::kWhiteIndex;

// Icon group 102: a 32x32 and a 16x16 image, 16 colours at 4 bits, the
// standard palette, empty masks, white ground; the large one in black, red,
// green and blue, the small one in black alone.
void IconGroupImages() {
    DataFile exe(SamplePath());
    REQUIRE(exe.Ok());
    std::vector<IconEntry> group = AppIconGroup(exe);
    REQUIRE_EQ(group.size(), 2u);

    const struct {
        int size;
        std::set<int> colours;  // palette indexes that must occur, and no others
    } want[] = {
        {32, {kBlackIndex, kRedIndex, kGreenIndex, kBlueIndex, kWhiteIndex}},
        {16, {kBlackIndex, kWhiteIndex}},
    };
    for (const auto& w : want) {
        qwtest::Note note("%dx%d image", w.size, w.size);
        // Found by width, so the order of the images in the group is not checked. With two entries
        // in the group and both widths found, each size is there exactly once.
        auto entry = std::find_if(group.begin(), group.end(), [&](const IconEntry& e) { return e.width == w.size; });
        REQUIRE(entry != group.end());
        CHECK_EQ(entry->height, w.size);
        CHECK_EQ(entry->colorCount, 16);
        CHECK_EQ(entry->planes, 1);
        CHECK_EQ(entry->bitCount, 4);

        std::vector<BYTE> data = ReadJapanese(exe, IdName(3), IdName(entry->id));
        // The group entry records the size of the image it points to, and the two resources are
        // stored apart, so they have to agree.
        CHECK_EQ(static_cast<DWORD>(data.size()), entry->bytes);
        IconImage image;
        REQUIRE(ParseIconImage(data, &image));
        CHECK_EQ(image.width, w.size);
        // The bitmap header in an icon counts the rows of the colour image and the mask together,
        // 64 for the 32x32 image. What is compared here is the height of the picture alone.
        CHECK_EQ(image.height, w.size);
        CHECK_EQ(image.header.biBitCount, 4);
        CHECK_EQ(image.header.biPlanes, 1);
        REQUIRE_EQ(image.palette.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            qwtest::Note entryNote("palette entry %d", i);
            // RGBQUAD stores blue first, so the entries are compared member by member and not as
            // raw bytes.
            const RGBQUAD& q = image.palette[i];
            CHECK_EQ(q.rgbRed, kStandardPalette[i].r);
            CHECK_EQ(q.rgbGreen, kStandardPalette[i].g);
            CHECK_EQ(q.rgbBlue, kStandardPalette[i].b);
        }
        // A set bit in the AND mask lets the background through. With none set the whole square is
        // opaque and the white ground is really drawn.
        CHECK(std::none_of(image.andMask.begin(), image.andMask.end(), [](bool b) { return b; }));
        // Comparing sets catches both faults: a colour that is missing and one that should not
        // occur, such as a single red pixel in the small image.
        std::set<int> used(image.colorIndex.begin(), image.colorIndex.end());
        CHECK(used == w.colours);
        int last = w.size - 1;
        CHECK_EQ(image.colorIndex[0], kWhiteIndex);  // white ground: the corners
        CHECK_EQ(image.colorIndex[last], kWhiteIndex);
        // Pixels are indexed as row times width plus column. For the 32x32 image last is 31, so
        // this corner is 31 * 32 = 992 and the opposite one 1023.
        CHECK_EQ(image.colorIndex[last * w.size], kWhiteIndex);
        CHECK_EQ(image.colorIndex[last * w.size + last], kWhiteIndex);
    }
}

void VersionBlock() {
    DataFile exe(SamplePath());
    REQUIRE(exe.Ok());
    VersionInfo v = ReadVersion(exe);
    REQUIRE(v.hasFixed);
    const VS_FIXEDFILEINFO& f = v.fixed;
    CHECK_EQ(f.dwSignature, 0xFEEF04BDul);
    // A version number is split into two DWORDs of two 16-bit parts each, so zero in both halves
    // stands for 0.0.0.0. The strings below carry their own wording of the version and are not
    // derived from these fields.
    CHECK_EQ(f.dwFileVersionMS, 0ul);
    CHECK_EQ(f.dwFileVersionLS, 0ul);
    CHECK_EQ(f.dwProductVersionMS, 0ul);
    CHECK_EQ(f.dwProductVersionLS, 0ul);
    CHECK_EQ(f.dwFileFlagsMask, 0x3Ful);
    CHECK_EQ(f.dwFileFlags, 0ul);
    CHECK_EQ(f.dwFileOS, 0x40004ul);
    CHECK_EQ(f.dwFileType, 1ul);
    CHECK_EQ(f.dwFileSubtype, 0ul);
    CHECK_EQ(f.dwFileDateMS, 0ul);
    CHECK_EQ(f.dwFileDateLS, 0ul);

    REQUIRE_EQ(v.tables.size(), 1u);
    CHECK_EQ(v.tables[0], std::wstring(L"041104b0"));
    const VersionString want[] = {
        {L"Comments", L"Quenwick PNG Library Sample Application"},
        {L"CompanyName", L"Quenwick Soft"},
        {L"FileDescription", L"qwPNGSample"},
        {L"FileVersion", L"Version 0.00"},
        {L"InternalName", L"qwPNGSample"},
        {L"LegalCopyright", L""},  // ours to word: only its place is fixed
        {L"OriginalFilename", L"qwPNGSample.exe"},
        {L"ProductName", L"Quenwick PNG Library Sample Application"},
        {L"ProductVersion", L"Version 0.00"},
    };
    // The strings are compared by position, so their order counts as well as their number. A new
    // string in the version block needs a row at the same place in the table.
    REQUIRE_EQ(v.strings.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < v.strings.size(); ++i) {
        qwtest::Note note("string %u", static_cast<unsigned>(i + 1));
        CHECK_EQ(v.strings[i].key, want[i].key);
        if (want[i].key == L"LegalCopyright")
            CHECK(!v.strings[i].value.empty());
        else
            CHECK_EQ(v.strings[i].value, want[i].value);
    }
    // Language in the low word, code page in the high word.
    REQUIRE_EQ(v.translations.size(), 1u);
    // The same pair as in the table name 041104b0, with the halves swapped: there 0411 comes
    // first, here it is the low word.
    CHECK_EQ(v.translations[0], 0x04B00411ul);
}

std::string ChunkOrder(const std::vector<PngChunk>& chunks) {
    std::string order;
    // The separator is chosen while the string is still unchanged, so there is no leading space:
    // IHDR and PLTE give "IHDR PLTE". An empty list gives an empty string.
    for (const PngChunk& c : chunks) order += (order.empty() ? "" : " ") + c.type;
    return order;
}

// The logo: a named type "PNG", a numbered name 104, and a palette image
// whose entry 33 alone is transparent, white, and the background colour.
void LogoResource() {
    DataFile exe(SamplePath());
    REQUIRE(exe.Ok());
    std::vector<BYTE> png = ReadJapanese(exe, TextName("PNG"), IdName(IDR_LOGO));
    std::vector<PngChunk> chunks;
    REQUIRE(ParsePngChunks(png, &chunks));
    namespace logo = qwtest::logo;
    std::string order;
    for (const char* type : logo::kChunkOrder) order += (order.empty() ? "" : " ") + std::string(type);
    // The fixed indexes into chunks further down, 0 to 4, rely on this match, so a change to the
    // expected order must be carried over to them.
    REQUIRE_EQ(ChunkOrder(chunks), order);

    const std::vector<BYTE>& ihdr = chunks[0].data;
    // IHDR is two big-endian 32-bit numbers followed by five single bytes, 13 in all, which bounds
    // the offsets read below.
    REQUIRE_EQ(ihdr.size(), 13u);
    CHECK_EQ(qwtest::Be32(&ihdr[0]), logo::kWidth);
    CHECK_EQ(qwtest::Be32(&ihdr[4]), logo::kHeight);
    CHECK_EQ(ihdr[8], logo::kBitDepth);
    CHECK_EQ(ihdr[9], logo::kColourType);
    CHECK_EQ(ihdr[10], 0);  // deflate
    CHECK_EQ(ihdr[11], 0);  // adaptive filtering
    CHECK_EQ(ihdr[12], logo::kInterlaced ? 1 : 0);

    const int ground = logo::kTransparentIndex;
    const std::vector<BYTE>& plte = chunks[1].data;
    REQUIRE_EQ(plte.size(), logo::kPaletteEntries * 3);
    // Three bytes to an entry, red first: entry 33 lies at bytes 99 to 101. Together they make
    // 0xRRGGBB.
    CHECK_EQ(plte[ground * 3] << 16 | plte[ground * 3 + 1] << 8 | plte[ground * 3 + 2], 0xFFFFFF);

    const std::vector<BYTE>& trns = chunks[2].data;
    // tRNS may be shorter than the palette, and entries beyond its end count as opaque. For index
    // 33 it must have 34 bytes, 33 of them 255 and the last 0, which leaves no other transparent
    // entry.
    REQUIRE_EQ(trns.size(), size_t(ground) + 1);
    for (int i = 0; i < ground; ++i) {
        qwtest::Note note("tRNS entry %d", i);
        CHECK_EQ(trns[i], 255);
    }
    CHECK_EQ(trns[ground], 0);

    // In a palette image bKGD is a single byte, the palette index of the background.
    REQUIRE_EQ(chunks[3].data.size(), 1u);
    CHECK_EQ(chunks[3].data[0], ground);

    std::string text(chunks[4].data.begin(), chunks[4].data.end());
    // A tEXt chunk separates keyword and text by a zero byte. The explicit length 9 keeps that
    // byte in the expected string, which would otherwise end after 8 characters, so a longer
    // keyword with the same beginning fails.
    CHECK_EQ(text.substr(0, 9), std::string("Software\0", 9));

    // And the DLL makes a picture of that size of it, as the program shows.
    CHECK_EQ(Logo().width, int(logo::kWidth));
    CHECK_EQ(Logo().height, int(logo::kHeight));
}

// The kind is compared besides the text, so a title given as a resource number cannot pass for a
// text.
void CheckText(const DialogText& got, const std::wstring& want) {
    CHECK_EQ(got.kind, DialogText::Text);
    CHECK_EQ(got.text, want);
}

// The About dialog's classic template, field by field.
void AboutTemplate() {
    DataFile exe(SamplePath());
    REQUIRE(exe.Ok());
    DialogTemplate d;
    REQUIRE(ParseDialog(ReadJapanese(exe, IdName(5), IdName(IDD_ABOUT)), &d));
    // The classic and the extended template lay out their fields differently, and the values below
    // are those of the classic one.
    REQUIRE(!d.extended);
    CHECK_EQ(d.style, 0x80C800C0ul);
    CHECK_EQ(d.exStyle, 0ul);
    CHECK_EQ(d.x, 0);
    CHECK_EQ(d.y, 0);
    CHECK_EQ(d.cx, 187);
    CHECK_EQ(d.cy, 93);
    CHECK_EQ(d.menu.kind, DialogText::None);
    CHECK_EQ(d.cls.kind, DialogText::None);
    CHECK_EQ(d.caption, std::wstring(L"Quenwick PNG Library Sample Application"));
    CHECK_EQ(d.pointSize, 9);
    // The letters are full-width forms but the space between them is the ordinary one. The face
    // name has to match character for character.
    CHECK_EQ(d.face, std::wstring(L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"));  // ＭＳ Ｐゴシック

    // The copyright line is ours to word, but it is the version block's.
    std::wstring copyright = VersionValue(ReadVersion(exe), L"LegalCopyright");
    CHECK(!copyright.empty());

    // kNoId is the identifier -1 as a WORD, the usual one for static controls that are never
    // addressed.
    const WORD kButton = 0x0080, kStatic = 0x0082, kNoId = 0xFFFF;
    // The rows stand in template order, which is also the order in which the dialog creates its
    // controls and the Tab key visits them. Positions and sizes are in dialog units, not pixels.
    const struct {
        WORD atom, id;
        DWORD style;
        short x, y, cx, cy;
        bool iconTitle;
        std::wstring text;
    } want[] = {
        {kButton, IDOK, 0x50010001, 68, 65, 50, 14, false, L"OK"},
        {kStatic, kNoId, 0x50000003, 18, 17, 18, 20, true, L""},
        {kStatic, kNoId, 0x50020000, 47, 17, 125, 8, false, L"Quenwick PNG Library Sample Application"},
        {kStatic, kNoId, 0x50020000, 47, 28, 37, 8, false, L"Version 0.00"},
        {kStatic, kNoId, 0x50020000, 47, 39, 112, 8, false, copyright},
    };
    REQUIRE_EQ(d.items.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < d.items.size(); ++i) {
        qwtest::Note note("control %u", static_cast<unsigned>(i + 1));
        const DialogItem& got = d.items[i];
        CHECK_EQ(got.cls.kind, DialogText::Ordinal);
        CHECK_EQ(got.cls.ordinal, want[i].atom);
        CHECK_EQ(got.id, want[i].id);
        CHECK_EQ(got.style, want[i].style);
        CHECK_EQ(got.exStyle, 0ul);
        CHECK_EQ(got.x, want[i].x);
        CHECK_EQ(got.y, want[i].y);
        CHECK_EQ(got.cx, want[i].cx);
        CHECK_EQ(got.cy, want[i].cy);
        CHECK_EQ(got.extraBytes, 0);
        // The icon control names its picture by number, so its title is an ordinal and the empty
        // text in its row is not compared.
        if (want[i].iconTitle) {
            CHECK_EQ(got.title.kind, DialogText::Ordinal);  // the icon group, by number
            CHECK_EQ(got.title.ordinal, IDI_APP);
        } else {
            CheckText(got.title, want[i].text);
        }
    }
}

// Each case opens the program file for itself, so none depends on another having run before it. A
// new case runs only once it has a row here.
const qwtest::Case cases[] = {
    {"every_resource_is_japanese", EveryResourceIsJapanese},
    {"menu_labels_ids_and_order", MenuLabelsIdsAndOrder},
    {"icon_group_images", IconGroupImages},
    {"version_block", VersionBlock},
    {"logo_resource", LogoResource},
    {"about_template", AboutTemplate},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
