// The transparency report of the real program: Resource > Open with
// transparency shows one message box with the logo's transparent index and
// colour, painted over the logo; the plain Resource > Open shows none.
#include "app_common.h"

using namespace app;

namespace {

// The logo's palette entry 33 is white and its only transparent one.
const char kLogoReport[] = "Transparent: index 33\nR: 255, G: 255, B: 255";

// The message box text control has id 0xFFFF, like the static of any
// dialog without an id of its own.
const int kTextId = 0xFFFF;

// What a message box of type MB_OK shows: its caption, its text and its
// buttons' texts, and whether it shows an icon.
struct BoxContents {
    std::string caption, text;
    std::vector<std::string> buttons;
    bool icon = false;
};

BoxContents ReadBox(HWND box) {
    BoxContents c;
    c.caption = WindowText(box);
    c.text = WindowText(GetDlgItem(box, kTextId));
    for (HWND b : Children(box, "Button")) c.buttons.push_back(WindowText(b));
    for (HWND s : Children(box, "Static")) {
        // Wine keeps an empty icon control in every box; it counts only
        // when it holds an icon.
        DWORD_PTR icon = 0;
        if ((GetWindowLongA(s, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            SendMessageTimeoutA(s, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kTimeout, &icon) && icon)
            c.icon = true;
    }
    return c;
}

// Moves a window to the bottom-right corner of the screen, off the image.
void MoveAside(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int x = GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left);
    int y = GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    WaitFor(kTimeout, [&] {
        GetWindowRect(window, &r);
        return r.left == x && r.top == y;
    });
}

// Checks the report box that must be up, with the logo behind it, and
// dismisses it with OK.
void CheckReportAndDismiss(App& app, const char* wantText) {
    HWND w = app.Window();
    HWND box = app.WaitDialog();
    REQUIRE(box);
    CHECK(GetWindow(box, GW_OWNER) == w);
    BoxContents c = ReadBox(box);
    CHECK_EQ(c.caption, std::string(kAppTitle));
    CHECK_EQ(c.text, std::string(wantText));
    REQUIRE_EQ(c.buttons.size(), 1u);
    CHECK_EQ(c.buttons[0], std::string("OK"));
    CHECK(!c.icon);
    CHECK(!IsWindowEnabled(w));  // modal to the main window

    // The new image is painted behind the box while it is up, also where
    // the box has been.
    CHECK(Shows(w, &Logo(), InClient(w, box)));
    MoveAside(box);
    CHECK(Shows(w, &Logo(), InClient(w, box)));

    CHECK(Click(GetDlgItem(box, IDOK)));
    CHECK(WaitFor(kTimeout, [&] { return !IsWindow(box); }));
    CHECK(app.WaitNoDialog());
    CHECK(WaitFor(kTimeout, [&] { return IsWindowEnabled(w) != 0; }));
}

void ResourceTransShowsOneBox() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK(app.Command(IDM_RES_OPEN_TRANS));
    CheckReportAndDismiss(app, kLogoReport);
    // The program goes on: no second box, the logo stays, commands work.
    CHECK(app.RoundTrip());
    CHECK(app.Dialogs().empty());
    CHECK(app.Running());
    CHECK(Shows(w, &Logo()));
}

// Each transparency load brings its own box, one after the other.
void TwoTransLoadsTwoBoxes() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    for (int i = 1; i <= 2; ++i) {
        qwtest::Note note("load %d", i);
        CHECK(app.Command(IDM_RES_OPEN_TRANS));
        CheckReportAndDismiss(app, kLogoReport);
    }
    CHECK(app.RoundTrip());
    CHECK(app.Dialogs().empty());
    CHECK(Shows(w, &Logo()));
}

// The plain load never reports, before or after a transparency load.
void PlainOpenShowsNoBox() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK(app.Command(IDM_RES_OPEN));
    CHECK(app.RoundTrip());
    CHECK(app.Dialogs().empty());
    CHECK(Shows(w, &Logo()));

    CHECK(app.Command(IDM_RES_OPEN_TRANS));
    CheckReportAndDismiss(app, kLogoReport);
    CHECK(app.Command(IDM_RES_OPEN));
    CHECK(app.RoundTrip());
    CHECK(app.Dialogs().empty());
    CHECK(Shows(w, &Logo()));
}

// After a report has been dismissed File > Exit still ends the program
// with exit code 0.
void ExitAfterReport() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK(app.Command(IDM_RES_OPEN_TRANS));
    CheckReportAndDismiss(app, kLogoReport);
    CHECK(app.Command(IDM_EXIT));
    DWORD code = 12345;
    CHECK(app.WaitExit(kTimeout, &code));
    CHECK_EQ(code, 0ul);
}

const qwtest::Case cases[] = {
    {"resource_trans_shows_one_box", ResourceTransShowsOneBox},
    {"two_trans_loads_two_boxes", TwoTransLoadsTwoBoxes},
    {"plain_open_shows_no_box", PlainOpenShowsNoBox},
    {"exit_after_report", ExitAfterReport},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
