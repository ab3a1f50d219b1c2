// File > Open and File > Open with transparency of the real program,
// driven through the real open dialog: a path is typed into the dialog's
// file name box and OK pressed, as a user would.
#include "app_common.h"

using namespace app;

namespace {

// Controls of the Explorer-style open dialog.
const int kFileNameBox = 0x47C;  // cmb13
const int kFileTypeBox = 0x470;  // cmb1
const int kReadOnlyBox = 0x410;  // chx1

// The edit control that the file name box types into: the box may be a
// ComboBoxEx holding a ComboBox holding the Edit, a ComboBox, or an Edit.
HWND FileNameEdit(HWND dialog) {
    HWND box = GetDlgItem(dialog, kFileNameBox);
    if (!box) return nullptr;
    if (lstrcmpiA(ClassOf(box).c_str(), "ComboBoxEx32") == 0) box = FindWindowExA(box, nullptr, "ComboBox", nullptr);
    if (box && lstrcmpiA(ClassOf(box).c_str(), "ComboBox") == 0) box = FindWindowExA(box, nullptr, "Edit", nullptr);
    return box && lstrcmpiA(ClassOf(box).c_str(), "Edit") == 0 ? box : nullptr;
}

// Picks a File command and waits for its open dialog.
HWND OpenDialog(App& app, WORD command) {
    if (!app.Command(command)) return nullptr;
    HWND dialog = app.WaitDialog();
    if (dialog && !FileNameEdit(dialog)) {
        printf("the owned dialog \"%s\" has no file name box\n", WindowText(dialog).c_str());
        return nullptr;
    }
    return dialog;
}

bool SetText(HWND edit, const std::string& text) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                               kTimeout, &result) &&
           result;
}

// Types a path, presses OK and waits for the dialog to go.
void ChooseFile(HWND dialog, const std::string& path) {
    HWND edit = FileNameEdit(dialog);
    REQUIRE(edit);
    REQUIRE(SetText(edit, path));
    CHECK_EQ(WindowText(edit), path);
    CHECK(Click(GetDlgItem(dialog, IDOK)));
    CHECK(WaitFor(kTimeout, [&] { return !IsWindow(dialog); }));
}

void Cancel(HWND dialog) {
    CHECK(Click(GetDlgItem(dialog, IDCANCEL)));
    CHECK(WaitFor(kTimeout, [&] { return !IsWindow(dialog); }));
}

// Starts the program with the logo on show, so that a change is seen.
HWND StartWithLogo(App& app) {
    HWND w = app.StartAndWait();
    if (!w || !app.Command(IDM_RES_OPEN) || !Shows(w, &Logo())) return nullptr;
    return w;
}

// Both File commands show the same dialog: the one filter, no read-only
// check box, an empty name box, owned by the main window, which it
// disables.
void DialogAsRequested() {
    for (WORD command : {IDM_OPEN, IDM_OPEN_TRANS}) {
        qwtest::Note note("command %u", command);
        App app;
        HWND w = app.StartAndWait();
        REQUIRE(w);
        HWND dialog = OpenDialog(app, command);
        REQUIRE(dialog);
        CHECK(GetWindow(dialog, GW_OWNER) == w);
        CHECK(!IsWindowEnabled(w));
        CHECK_EQ(WindowText(FileNameEdit(dialog)), std::string());
        HWND types = GetDlgItem(dialog, kFileTypeBox);
        DWORD_PTR count = 0;
        CHECK(SendMessageTimeoutA(types, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kTimeout, &count));
        CHECK_EQ(count, 1u);
        CHECK_EQ(WindowText(types), std::string("Portable Network Graphics file (*.png)"));
        HWND readOnly = GetDlgItem(dialog, kReadOnlyBox);
        CHECK(!readOnly || !IsWindowVisible(readOnly));
        Cancel(dialog);
        CHECK(WaitFor(kTimeout, [&] { return IsWindowEnabled(w) != 0; }));
    }
}

// A chosen PNG replaces the logo; the plain command never reports, and the
// transparency command reports nothing for an image without a transparent
// colour. What is painted is the file as the DLL decodes it, with no
// trace of the larger logo.
void ChosenFileReplacesImage() {
    const struct {
        WORD command;
        const char* file;
    } rows[] = {
        {IDM_OPEN, "basn2c08.png"},       // RGB
        {IDM_OPEN, "basi3p08.png"},       // palette, interlaced
        {IDM_OPEN, "tbrn2c08.png"},       // has a transparent colour: still no report
        {IDM_OPEN, "tbbn3p08.png"},
        {IDM_OPEN_TRANS, "basn2c08.png"}, // no transparent colour: no report
        {IDM_OPEN_TRANS, "basn3p08.png"},
        {IDM_OPEN_TRANS, "basn0g08.png"},
    };
    for (const auto& row : rows) {
        qwtest::Note note("command %u, %s", row.command, row.file);
        std::string path = SuitePath(row.file);
        Image want = Decoded(path);
        REQUIRE(want.width > 0);
        App app;
        HWND w = StartWithLogo(app);
        REQUIRE(w);
        HWND dialog = OpenDialog(app, row.command);
        REQUIRE(dialog);
        ChooseFile(dialog, path);
        CHECK(Shows(w, &want));
        CHECK(app.RoundTrip());
        CHECK(app.Dialogs().empty());
        CHECK(Shows(w, &want));
    }
}

// With transparency, an image with a transparent colour brings the report
// with that colour. The texts are worked out from the files' tRNS chunks:
// tbrn2c08 is RGB with transparent 255,255,255 (a colour without an
// index), tbbn3p08 a palette image whose entry 0, white, is its only
// transparent entry.
void TransparencyReportForFile() {
    const struct {
        const char* file;
        const char* report;
    } rows[] = {
        {"tbrn2c08.png", "Transparent:\nR: 255, G: 255, B: 255"},
        {"tbbn3p08.png", "Transparent: index 0\nR: 255, G: 255, B: 255"},
        {"tp1n3p08.png", "Transparent: index 0\nR: 255, G: 255, B: 255"},
    };
    for (const auto& row : rows) {
        qwtest::Note note("%s", row.file);
        std::string path = SuitePath(row.file);
        Image want = Decoded(path);
        REQUIRE(want.width > 0);
        App app;
        HWND w = StartWithLogo(app);
        REQUIRE(w);
        HWND dialog = OpenDialog(app, IDM_OPEN_TRANS);
        REQUIRE(dialog);
        ChooseFile(dialog, path);
        HWND box = app.WaitDialog();
        REQUIRE(box);
        CHECK(box != dialog);
        CHECK_EQ(WindowText(box), std::string(kAppTitle));
        CHECK_EQ(WindowText(GetDlgItem(box, 0xFFFF)), std::string(row.report));
        CHECK(Shows(w, &want, InClient(w, box)));  // the new image is behind the box
        CHECK(Click(GetDlgItem(box, IDOK)));
        CHECK(app.WaitNoDialog());
        CHECK(app.RoundTrip());
        CHECK(app.Dialogs().empty());
        CHECK(Shows(w, &want));
    }
}

// Cancel, and a file that the library rejects, change nothing and show
// nothing: the logo stays.
void CancelOrRejectedFileChangesNothing() {
    std::vector<BYTE> text = {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G', '\r', '\n'};
    std::string notPng = WriteTempFile(text, ".png");
    REQUIRE(!notPng.empty());
    std::vector<BYTE> empty;
    std::string emptyFile = WriteTempFile(empty, ".png");
    REQUIRE(!emptyFile.empty());
    const struct {
        const char* what;
        std::string path;  // empty: Cancel
    } choices[] = {
        {"Cancel", ""},
        {"a text file named .png", notPng},
        {"an empty file", emptyFile},
        {"a PNG with a damaged signature", SuitePath("xs1n0g01.png")},
        {"a PNG with a damaged checksum", SuitePath("xcsn0g01.png")},
    };
    for (WORD command : {IDM_OPEN, IDM_OPEN_TRANS}) {
        for (const auto& choice : choices) {
            qwtest::Note note("command %u, %s", command, choice.what);
            App app;
            HWND w = StartWithLogo(app);
            REQUIRE(w);
            HWND dialog = OpenDialog(app, command);
            REQUIRE(dialog);
            if (choice.path.empty())
                Cancel(dialog);
            else
                ChooseFile(dialog, choice.path);
            CHECK(app.RoundTrip());
            CHECK(app.Dialogs().empty());
            CHECK(app.Running());
            CHECK(Shows(w, &Logo()));
        }
    }
    DeleteFileA(notPng.c_str());
    DeleteFileA(emptyFile.c_str());
}

// The name box is empty every time the dialog opens, after a choice and
// after a cancelled dialog with a name typed in.
void NameBoxEmptyEachTime() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    std::string path = SuitePath("basn2c08.png");

    HWND dialog = OpenDialog(app, IDM_OPEN);
    REQUIRE(dialog);
    ChooseFile(dialog, path);
    Image loaded = Decoded(path);
    CHECK(Shows(w, &loaded));

    const WORD again[] = {IDM_OPEN, IDM_OPEN_TRANS, IDM_OPEN};
    for (WORD command : again) {
        qwtest::Note note("command %u", command);
        dialog = OpenDialog(app, command);
        REQUIRE(dialog);
        HWND edit = FileNameEdit(dialog);
        CHECK_EQ(WindowText(edit), std::string());
        CHECK(SetText(edit, path));
        Cancel(dialog);
    }
}

// A name of no existing file is refused by the dialog itself, which warns
// and stays open.
void MissingFileKeepsDialogOpen() {
    App app;
    HWND w = StartWithLogo(app);
    REQUIRE(w);
    HWND dialog = OpenDialog(app, IDM_OPEN);
    REQUIRE(dialog);
    HWND edit = FileNameEdit(dialog);
    REQUIRE(edit);
    REQUIRE(SetText(edit, SuitePath("no-such-file.png")));
    CHECK(Click(GetDlgItem(dialog, IDOK)));
    std::vector<HWND> warnings;
    CHECK(WaitFor(kTimeout, [&] {
        warnings = OwnedDialogs(dialog);
        return warnings.size() == 1;
    }));
    for (HWND warning : warnings) {
        CHECK(Click(GetDlgItem(warning, IDOK)));
        CHECK(WaitFor(kTimeout, [&] { return !IsWindow(warning); }));
    }
    CHECK(IsWindow(dialog));
    Cancel(dialog);
    CHECK(app.RoundTrip());
    CHECK(Shows(w, &Logo()));
}

// Makes a copy of a file under a path of exactly `length` characters, in
// folders of its own under the temporary folder. The wide functions are
// used because the ANSI ones stop short of such paths.
std::string CopyToPathOfLength(const std::string& source, size_t length, std::vector<std::wstring>* made) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char top[64];
    snprintf(top, sizeof top, "qwdrv_long_%lu_%u\\", GetCurrentProcessId(), static_cast<unsigned>(length));
    std::string dir = std::string(temp) + top;
    std::vector<std::string> dirs = {dir};
    while (dir.size() + 120 < length) {  // folders of 100 characters
        dir += std::string(99, 'd') + "\\";
        dirs.push_back(dir);
    }
    std::string path = dir;
    if (length < dir.size() + 5) return std::string();
    path += std::string(length - dir.size() - 4, 'f') + ".png";

    HANDLE in = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return std::string();
    std::vector<BYTE> bytes(GetFileSize(in, nullptr));
    DWORD got = 0;
    ReadFile(in, bytes.data(), bytes.size(), &got, nullptr);
    CloseHandle(in);

    for (const std::string& d : dirs) {
        std::wstring wd = Widen(d);
        CreateDirectoryW(wd.c_str(), nullptr);
        made->insert(made->begin(), wd);
    }
    std::wstring wpath = Widen(path);
    HANDLE out = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return std::string();
    DWORD written = 0;
    WriteFile(out, bytes.data(), bytes.size(), &written, nullptr);
    CloseHandle(out);
    made->insert(made->begin(), wpath);
    return written == bytes.size() ? path : std::string();
}

// The name buffer holds 260 bytes, so a path of 259 characters, the
// longest that fits with its NUL, is loaded. (What the dialog does with a
// longer one is the platform's business: Wine's keeps the dialog open.)
void PathLengthLimit() {
    std::string source = SuitePath("basn2c08.png");
    Image want = Decoded(source);
    REQUIRE(want.width > 0);
    for (size_t length : {100u, 200u, 259u}) {
        qwtest::Note note("path of %u characters", static_cast<unsigned>(length));
        std::vector<std::wstring> made;
        std::string path = CopyToPathOfLength(source, length, &made);
        CHECK_EQ(path.size(), length);
        if (path.size() == length) {
            App app;
            HWND w = StartWithLogo(app);
            REQUIRE(w);
            HWND dialog = OpenDialog(app, IDM_OPEN);
            REQUIRE(dialog);
            ChooseFile(dialog, path);
            CHECK(app.RoundTrip());
            CHECK(app.Dialogs().empty());
            CHECK(Shows(w, &want));
        }
        for (const std::wstring& m : made) {  // the file first, then the folders inside out
            if (!DeleteFileW(m.c_str())) RemoveDirectoryW(m.c_str());
        }
    }
}

const qwtest::Case cases[] = {
    {"path_length_limit", PathLengthLimit},
    {"dialog_as_requested", DialogAsRequested},
    {"chosen_file_replaces_image", ChosenFileReplacesImage},
    {"transparency_report_for_file", TransparencyReportForFile},
    {"cancel_or_rejected_file_changes_nothing", CancelOrRejectedFileChangesNothing},
    {"name_box_empty_each_time", NameBoxEmptyEachTime},
    {"missing_file_keeps_dialog_open", MissingFileKeepsDialogOpen},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
