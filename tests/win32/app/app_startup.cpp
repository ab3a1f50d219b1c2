// Start-up and end of the real program: its window, the show command from
// the start-up information, the command line, the commands that end it and
// those that do nothing.
#include "app_common.h"

using namespace app;

namespace {

// The 16x16 image of the icon group as colours.
Image SmallIcon() {
    Image icon;
    DataFile exe(SamplePath());
    for (const IconEntry& e : AppIconGroup(exe)) {
        IconImage image;
        if (e.width != 16 || !ParseIconImage(ReadJapanese(exe, IdName(3), IdName(e.id)), &image)) continue;
        icon.width = icon.height = 16;
        for (BYTE index : image.colorIndex) {
            const RGBQUAD& q = image.palette[index];
            icon.pixels.push_back(static_cast<DWORD>(q.rgbRed) << 16 | q.rgbGreen << 8 | q.rgbBlue);
        }
    }
    return icon;
}

// Whether the 16x16 icon image appears, pixel for pixel, in the top-left
// corner of the window, where the title bar shows the small icon.
bool TitleBarShowsSmallIcon(HWND w) {
    Image icon = SmallIcon();
    if (icon.width != 16) {
        printf("no 16x16 icon image in the program file\n");
        return false;
    }
    RECT r;
    GetWindowRect(w, &r);
    r.right = r.left + 48;
    r.bottom = r.top + GetSystemMetrics(SM_CYCAPTION) + 16;
    bool found = false;
    WaitFor(kTimeout, [&] {
        Image corner;
        if (!CaptureScreen(r, &corner)) return false;
        for (int oy = 0; oy + 16 <= corner.height && !found; ++oy)
            for (int ox = 0; ox + 16 <= corner.width && !found; ++ox) {
                bool same = true;
                for (int i = 0; i < 256 && same; ++i) same = corner.At(ox + i % 16, oy + i / 16) == icon.pixels[i];
                found = same;
            }
        return found;
    });
    if (!found) printf("the 16x16 icon image is not in the title bar\n");
    return found;
}

// The window of class "qwPNG.dll Sample", titled with the application
// title, an overlapped window with the class menu, shown white, with the
// small image of the icon group in its title bar.
void WindowClassAndTitle() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK_EQ(ClassOf(w), std::string("qwPNG.dll Sample"));
    CHECK_EQ(WindowText(w), std::string("Quenwick PNG Library Sample Application"));
    LONG style = GetWindowLongA(w, GWL_STYLE);
    CHECK_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    CHECK(GetMenu(w) != nullptr);
    CHECK(GetWindow(w, GW_OWNER) == nullptr);
    CHECK(app.Dialogs().empty());
    CHECK(Shows(w, nullptr));
    CHECK(TitleBarShowsSmallIcon(w));
}

// The show command of the start-up information reaches ShowWindow as it
// is; without STARTF_USESHOWWINDOW the window opens normally.
void ShowCommandFromStartupInfo() {
    enum Expect { Normal, Minimised, Maximised };
    const struct {
        const char* name;
        bool useShowWindow;
        WORD show;
        Expect expect;
    } rows[] = {
        {"SW_SHOWMINIMIZED", true, SW_SHOWMINIMIZED, Minimised},
        {"SW_SHOWMAXIMIZED", true, SW_SHOWMAXIMIZED, Maximised},
        {"SW_SHOWMINNOACTIVE", true, SW_SHOWMINNOACTIVE, Minimised},
        {"SW_SHOWNORMAL", true, SW_SHOWNORMAL, Normal},
        {"no STARTF_USESHOWWINDOW", false, SW_SHOWMINIMIZED, Normal},
    };
    for (const auto& row : rows) {
        qwtest::Note note("started with %s", row.name);
        App app;
        Launch launch;
        launch.useShowWindow = row.useShowWindow;
        launch.showWindow = row.show;
        HWND w = app.StartAndWait(launch);
        REQUIRE(w);
        bool settled = WaitFor(kTimeout, [&] {
            return IsWindowVisible(w) && (IsIconic(w) != 0) == (row.expect == Minimised) &&
                   (IsZoomed(w) != 0) == (row.expect == Maximised);
        });
        CHECK(settled);
        CHECK_EQ(IsIconic(w) != 0, row.expect == Minimised);
        CHECK_EQ(IsZoomed(w) != 0, row.expect == Maximised);
        if (row.expect != Minimised) CHECK(Shows(w, nullptr));
    }
}

// The command line is ignored, also when it names a PNG file.
void ArgumentsChangeNothing() {
    const std::string arguments[] = {
        "\"" + SuitePath("basn2c08.png") + "\"",
        SuitePath("basn2c08.png"),
        "/?",
        "--open logo",
    };
    for (const std::string& args : arguments) {
        qwtest::Note note("arguments %s", args.c_str());
        App app;
        Launch launch;
        launch.arguments = args;
        HWND w = app.StartAndWait(launch);
        REQUIRE(w);
        CHECK(app.RoundTrip());
        CHECK_EQ(WindowText(w), std::string(kAppTitle));
        CHECK(app.Dialogs().empty());
        CHECK(Shows(w, nullptr));
    }
}

// Identifiers 2 (IDCANCEL) and 40002 (File > Exit) and WM_CLOSE end the
// program with exit code 0, before any load and after several.
void EndsWithExitCodeZero() {
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
    } ends[] = {
        {"WM_COMMAND 2", WM_COMMAND, 2},
        {"WM_COMMAND 40002", WM_COMMAND, IDM_EXIT},
        {"WM_COMMAND 40002, high word 1", WM_COMMAND, MAKEWPARAM(IDM_EXIT, 1)},
        {"WM_CLOSE", WM_CLOSE, 0},
        {"WM_SYSCOMMAND SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE},
    };
    for (int loads : {0, 3}) {
        for (const auto& end : ends) {
            qwtest::Note note("%s after %d loads", end.name, loads);
            App app;
            HWND w = app.StartAndWait();
            REQUIRE(w);
            for (int i = 0; i < loads; ++i) CHECK(app.Command(IDM_RES_OPEN));
            if (loads) CHECK(Shows(w, &Logo()));
            CHECK(app.Post(end.message, end.wParam, 0));
            DWORD code = 12345;
            CHECK(app.WaitExit(kTimeout, &code));
            CHECK_EQ(code, 0ul);
            CHECK(!IsWindow(w));
        }
    }
}

// Identifiers outside the command table, 0, 1 (IDOK) and the neighbours of
// the menu's range among them, do nothing, and the window procedure
// answers 0 for them.
void OtherIdentifiersDoNothing() {
    const WORD ids[] = {0, IDOK, 3, 40000, 40007, 40008, 0xFFFF};
    for (WORD id : ids) {
        qwtest::Note note("identifier %u", id);
        App app;
        HWND w = app.StartAndWait();
        REQUIRE(w);
        DWORD_PTR result = 12345;
        CHECK(SendMessageTimeoutA(w, WM_COMMAND, id, 0, SMTO_ABORTIFHUNG, kTimeout, &result));
        CHECK_EQ(result, 0u);
        // Whatever the command might have posted has been handled too.
        CHECK(app.RoundTrip());
        CHECK(app.Running());
        CHECK(app.Dialogs().empty());
        CHECK(Shows(w, nullptr));
    }
}

// Two copies run side by side, each with its own window and image, and
// ending one leaves the other running.
void TwoCopiesSideBySide() {
    App first, second;
    HWND a = first.StartAndWait();
    REQUIRE(a);
    HWND b = second.StartAndWait();
    REQUIRE(b);
    CHECK(a != b);
    CHECK(second.Command(IDM_RES_OPEN));
    CHECK(Shows(b, &Logo()));
    CHECK(second.Post(WM_CLOSE));
    DWORD code = 12345;
    CHECK(second.WaitExit(kTimeout, &code));
    CHECK_EQ(code, 0ul);
    CHECK(first.RoundTrip());
    CHECK(first.Running());
    CHECK(Shows(a, nullptr));  // the other copy's load did not reach this one
    CHECK(first.Command(IDM_EXIT));
    CHECK(first.WaitExit(kTimeout, &code));
    CHECK_EQ(code, 0ul);
}

const qwtest::Case cases[] = {
    {"window_class_and_title", WindowClassAndTitle},
    {"show_command_from_startup_info", ShowCommandFromStartupInfo},
    {"arguments_change_nothing", ArgumentsChangeNothing},
    {"ends_with_exit_code_zero", EndsWithExitCodeZero},
    {"other_identifiers_do_nothing", OtherIdentifiersDoNothing},
    {"two_copies_side_by_side", TwoCopiesSideBySide},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
