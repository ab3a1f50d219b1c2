// The keyboard reaches every command through the menu's mnemonics: Alt and
// the popup's letter, then the item's letter. The keys are posted to the
// main window, so they pass through the program's own message loop, whose
// TranslateMessage turns them into the characters the menu looks for.
#include "app_common.h"

using namespace app;

namespace {

const LPARAM kAltDown = 0x20000001;  // repeat 1, Alt held
const LPARAM kAltUp = static_cast<LPARAM>(0xE0000001u);
const LPARAM kDown = 1;
const LPARAM kUp = static_cast<LPARAM>(0xC0000001u);

// A popup menu of the program's process on screen (class #32768).
bool PopupMenuOpen(const App& app) {
    for (HWND menu = FindWindowExA(nullptr, nullptr, "#32768", nullptr); menu;
         menu = FindWindowExA(nullptr, menu, "#32768", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(menu, &pid);
        if (pid == app.ProcessId() && IsWindowVisible(menu)) return true;
    }
    return false;
}

// Alt and the popup's letter; once the popup is open, the item's letter.
bool PressMnemonics(const App& app, char popup, char item) {
    if (!app.Post(WM_SYSKEYDOWN, VK_MENU, kAltDown) || !app.Post(WM_SYSKEYDOWN, popup, kAltDown) ||
        !app.Post(WM_SYSKEYUP, popup, kAltUp) || !app.Post(WM_KEYUP, VK_MENU, kUp))
        return false;
    if (!WaitFor(kTimeout, [&] { return PopupMenuOpen(app); })) {
        printf("no popup menu opened\n");
        return false;
    }
    return app.Post(WM_KEYDOWN, item, kDown) && app.Post(WM_KEYUP, item, kUp);
}

void MnemonicsReachCommands() {
    enum Expect { LogoShown, ReportShown, OpenDialogShown, AboutShown, Ended };
    const struct {
        const char* keys;
        char popup, item;
        Expect expect;
    } rows[] = {
        {"Alt+R, O", 'R', 'O', LogoShown},
        {"Alt+R, T", 'R', 'T', ReportShown},
        {"Alt+F, O", 'F', 'O', OpenDialogShown},
        {"Alt+F, T", 'F', 'T', OpenDialogShown},
        {"Alt+H, A", 'H', 'A', AboutShown},
        {"Alt+F, X", 'F', 'X', Ended},
    };
    for (const auto& row : rows) {
        qwtest::Note note("%s", row.keys);
        App app;
        HWND w = app.StartAndWait();
        REQUIRE(w);
        CHECK(PressMnemonics(app, row.popup, row.item));
        HWND dialog = nullptr;
        switch (row.expect) {
        case LogoShown:
            CHECK(Shows(w, &Logo()));
            break;
        case ReportShown:
            dialog = app.WaitDialog();
            CHECK(dialog && WindowText(GetDlgItem(dialog, 0xFFFF)).find("index 33") != std::string::npos);
            break;
        case OpenDialogShown:
            dialog = app.WaitDialog();
            CHECK(dialog && GetDlgItem(dialog, 0x47C));  // has a file name box
            break;
        case AboutShown:
            dialog = app.WaitDialog();
            CHECK(dialog && WindowText(dialog) == kAppTitle && !GetDlgItem(dialog, 0x47C));
            break;
        case Ended: {
            DWORD code = 12345;
            CHECK(app.WaitExit(kTimeout, &code));
            CHECK_EQ(code, 0ul);
            break;
        }
        }
        if (dialog) {
            CHECK(Click(GetDlgItem(dialog, IDCANCEL) ? GetDlgItem(dialog, IDCANCEL) : GetDlgItem(dialog, IDOK)));
            CHECK(app.WaitNoDialog());
        }
    }
}

const qwtest::Case cases[] = {
    {"mnemonics_reach_commands", MnemonicsReachCommands},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
