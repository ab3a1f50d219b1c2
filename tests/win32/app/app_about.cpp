// Help > About of the real program: the dialog built from its template,
// owned by the main window at the top-left of its client area, with OK
// focused; every way out ends it, and the program and its image go on.
#include "app_common.h"

using namespace app;

namespace {

// The window that has the keyboard focus in the program's thread: the
// focus belongs to a thread's input state, so this thread shares it.
HWND FocusOf(const App& app) {
    DWORD self = GetCurrentThreadId();
    if (!AttachThreadInput(self, app.ThreadId(), TRUE)) return nullptr;
    HWND focus = GetFocus();
    AttachThreadInput(self, app.ThreadId(), FALSE);
    return focus;
}

// The width of one line of text in the face the template names, 9 point,
// made the way the dialog manager makes a template's font. This process
// gets the same face as the program for that name: the font settings are
// the system's (under Wine, the prefix's replacements).
LONG TemplateFontWidth(const std::string& text) {
    HDC screen = GetDC(nullptr);
    LOGFONTW face = {};
    face.lfHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(face.lfFaceName, L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");  // ＭＳ Ｐゴシック
    HFONT font = CreateFontIndirectW(&face);
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(screen, text.c_str(), int(text.size()), &size);
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return size.cx;
}

HWND OpenAbout(App& app) {
    if (!app.Command(IDM_ABOUT)) return nullptr;
    return app.WaitDialog();
}

// What the dialog shows, and where.
void AboutShowsItsTemplate() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK(app.Command(IDM_RES_OPEN));
    REQUIRE(Shows(w, &Logo()));
    HWND about = OpenAbout(app);
    REQUIRE(about);
    CHECK(GetWindow(about, GW_OWNER) == w);
    CHECK_EQ(WindowText(about), std::string(kAppTitle));
    CHECK(!IsWindowEnabled(w));

    HWND ok = GetDlgItem(about, IDOK);
    REQUIRE(ok);
    CHECK_EQ(WindowText(ok), std::string("OK"));
    CHECK(WaitFor(kTimeout, [&] { return FocusOf(app) == ok; }));

    // Template position 0,0 puts the dialog's client area at the top-left
    // of the main window's client area.
    POINT dialogOrigin = {0, 0}, mainOrigin = {0, 0};
    ClientToScreen(about, &dialogOrigin);
    ClientToScreen(w, &mainOrigin);
    CHECK_EQ(dialogOrigin.x, mainOrigin.x);
    CHECK_EQ(dialogOrigin.y, mainOrigin.y);

    // The icon and the three lines, in template order, each on one line of
    // its control (a left-aligned static wraps a longer text at a space,
    // and the control is one line high).
    std::vector<std::string> lines;
    bool icon = false;
    for (HWND child : Children(about, "Static")) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            DWORD_PTR handle = 0;
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kTimeout, &handle);
            icon = icon || handle;
        } else {
            lines.push_back(WindowText(child));
            RECT box = {0, 0, 0, 0};
            GetClientRect(child, &box);
            CHECK_LE(TemplateFontWidth(lines.back()), box.right);
        }
    }
    CHECK(icon);
    std::wstring wide = VersionValue(ReadVersion(DataFile(SamplePath())), L"LegalCopyright");
    std::string copyright(wide.begin(), wide.end());
    CHECK(!copyright.empty());
    REQUIRE_EQ(lines.size(), 3u);
    CHECK_EQ(lines[0], std::string(kAppTitle));
    CHECK_EQ(lines[1], std::string("Version 0.00"));
    CHECK_EQ(lines[2], copyright);

    // The main window is repainted where the dialog does not cover it.
    CHECK(Shows(w, &Logo(), InClient(w, about)));
}

// The release of a key whose press the dialog may already have acted on:
// Enter and Esc end it as they go down, and once the button is gone the
// release has nowhere to go (a real one goes to whatever has the focus).
bool PostKeyUp(HWND button, WPARAM key) {
    return PostMessageA(button, WM_KEYUP, key, 0xC0000001) || !IsWindow(button);
}

// Each way out ends the dialog; the program goes on with the main window
// enabled and the logo unchanged, and the next About is a new dialog.
void EveryWayOutEndsIt() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK(app.Command(IDM_RES_OPEN));
    REQUIRE(Shows(w, &Logo()));

    enum How { ClickOk, Enter, Space, Escape, Close, CloseBox };
    const struct {
        const char* name;
        How how;
    } ways[] = {
        {"a click on OK", ClickOk}, {"Enter", Enter}, {"Space on OK", Space},
        {"Esc", Escape}, {"WM_CLOSE", Close}, {"the close box (SC_CLOSE)", CloseBox},
    };
    HWND previous = nullptr;
    for (const auto& way : ways) {
        qwtest::Note note("%s", way.name);
        HWND about = OpenAbout(app);
        REQUIRE(about);
        CHECK(about != previous);
        previous = about;
        HWND ok = GetDlgItem(about, IDOK);
        CHECK(WaitFor(kTimeout, [&] { return FocusOf(app) == ok; }));
        switch (way.how) {
        case ClickOk: CHECK(Click(ok)); break;
        // Keys reach the focused control through the dialog's own loop,
        // which turns them into commands as the dialog manager does.
        case Enter:
            CHECK(PostMessageA(ok, WM_KEYDOWN, VK_RETURN, 1));
            CHECK(PostKeyUp(ok, VK_RETURN));
            break;
        case Space:
            CHECK(PostMessageA(ok, WM_KEYDOWN, VK_SPACE, 1));
            CHECK(PostMessageA(ok, WM_CHAR, ' ', 1));
            CHECK(PostMessageA(ok, WM_KEYUP, VK_SPACE, 0xC0000001));
            break;
        case Escape:
            CHECK(PostMessageA(ok, WM_KEYDOWN, VK_ESCAPE, 1));
            CHECK(PostKeyUp(ok, VK_ESCAPE));
            break;
        case Close: CHECK(PostMessageA(about, WM_CLOSE, 0, 0)); break;
        case CloseBox: CHECK(PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0)); break;
        }
        CHECK(WaitFor(kTimeout, [&] { return !IsWindow(about); }));
        CHECK(app.WaitNoDialog());
        CHECK(WaitFor(kTimeout, [&] { return IsWindowEnabled(w) != 0; }));
        CHECK(app.Running());
        CHECK(Shows(w, &Logo()));
    }
    CHECK(app.Command(IDM_EXIT));
    DWORD code = 12345;
    CHECK(app.WaitExit(kTimeout, &code));
    CHECK_EQ(code, 0ul);
}

// Wherever the main window stands, the dialog opens over the top-left of
// its client area.
void AboutFollowsMainWindow() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    const POINT places[] = {{0, 0}, {200, 150}, {37, 301}};
    for (const POINT& place : places) {
        qwtest::Note note("main window at %ld,%ld", place.x, place.y);
        CHECK(MoveWindow(w, place.x, place.y, 600, 400, TRUE));
        CHECK(WaitFor(kTimeout, [&] {
            RECT r;
            GetWindowRect(w, &r);
            return r.left == place.x && r.top == place.y;
        }));
        HWND about = OpenAbout(app);
        REQUIRE(about);
        POINT dialogOrigin = {0, 0}, mainOrigin = {0, 0};
        ClientToScreen(about, &dialogOrigin);
        ClientToScreen(w, &mainOrigin);
        CHECK_EQ(dialogOrigin.x, mainOrigin.x);
        CHECK_EQ(dialogOrigin.y, mainOrigin.y);
        CHECK(Click(GetDlgItem(about, IDOK)));
        CHECK(app.WaitNoDialog());
    }
}

// Without an image, the About box leaves the window white.
void AboutWithoutImage() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    HWND about = OpenAbout(app);
    REQUIRE(about);
    CHECK(Click(GetDlgItem(about, IDOK)));
    CHECK(app.WaitNoDialog());
    CHECK(app.RoundTrip());
    CHECK(Shows(w, nullptr));
}

const qwtest::Case cases[] = {
    {"about_shows_its_template", AboutShowsItsTemplate},
    {"every_way_out_ends_it", EveryWayOutEndsIt},
    {"about_follows_main_window", AboutFollowsMainWindow},
    {"about_without_image", AboutWithoutImage},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
