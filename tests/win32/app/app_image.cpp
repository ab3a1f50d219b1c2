// The embedded logo on the real program's screen: both Resource commands
// paint it at the client area's top-left, pixel for pixel as the DLL
// decodes it, with white around it; again after a second load and after
// the window is resized.
#include "app_common.h"

using namespace app;

namespace {

// The top-left width x height part of an image.
Image Crop(const Image& image, int width, int height) {
    Image part;
    part.width = width < image.width ? width : image.width;
    part.height = height < image.height ? height : image.height;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x) part.pixels.push_back(image.At(x, y));
    return part;
}

// Dismisses the transparency report that Resource > Open with
// transparency brings, once the logo behind it has been checked.
void CloseReport(App& app) {
    HWND box = app.WaitDialog();
    REQUIRE(box);
    CHECK(Shows(app.Window(), &Logo(), InClient(app.Window(), box)));
    CHECK(Click(GetDlgItem(box, IDOK)));
    CHECK(app.WaitNoDialog());
}

// Both Resource commands show the logo, whatever the notification code in
// the high word of wParam.
void ResourceCommandsShowLogo() {
    REQUIRE(Logo().width > 0);
    const struct {
        WORD id, high;
        bool report;
    } rows[] = {
        {IDM_RES_OPEN, 0, false},
        {IDM_RES_OPEN, 1, false},       // as from an accelerator
        {IDM_RES_OPEN, 0x8000, false},
        {IDM_RES_OPEN_TRANS, 0, true},
        {IDM_RES_OPEN_TRANS, 1, true},
    };
    for (const auto& row : rows) {
        qwtest::Note note("WM_COMMAND %u, high word %u", row.id, row.high);
        App app;
        HWND w = app.StartAndWait();
        REQUIRE(w);
        CHECK(Shows(w, nullptr));
        RECT before, after;
        GetWindowRect(w, &before);
        CHECK(app.Command(row.id, row.high));
        if (row.report) CloseReport(app);
        CHECK(Shows(w, &Logo()));
        // The window is not fitted to the image and gets no scroll bars.
        GetWindowRect(w, &after);
        CHECK(EqualRect(&before, &after));
        CHECK_EQ(GetWindowLongA(w, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0L);
        // A restore repaints the whole client area from the bitmap kept.
        CHECK(app.RoundTrip());
        CHECK(Shows(w, &Logo()));
    }
}

// Loading again replaces the bitmap with a new one and still shows the
// logo, through either command in either order.
void SecondLoadStillShowsLogo() {
    const WORD sequences[][3] = {
        {IDM_RES_OPEN, IDM_RES_OPEN, 0},
        {IDM_RES_OPEN, IDM_RES_OPEN_TRANS, 0},
        {IDM_RES_OPEN_TRANS, IDM_RES_OPEN, 0},
        {IDM_RES_OPEN, IDM_RES_OPEN, IDM_RES_OPEN},
    };
    for (const auto& sequence : sequences) {
        qwtest::Note note("loads %u, %u, %u", sequence[0], sequence[1], sequence[2]);
        App app;
        HWND w = app.StartAndWait();
        REQUIRE(w);
        for (WORD id : sequence) {
            if (!id) continue;
            CHECK(app.Command(id));
            if (id == IDM_RES_OPEN_TRANS) CloseReport(app);
            CHECK(Shows(w, &Logo()));
        }
        CHECK(app.RoundTrip());
        CHECK(Shows(w, &Logo()));
    }
}

// Resizing repaints: a window smaller than the logo shows its top-left
// part, and growing again shows all of it with white around.
void ResizeRepaints() {
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    CHECK(app.Command(IDM_RES_OPEN));
    REQUIRE(Shows(w, &Logo()));

    RECT original;
    GetWindowRect(w, &original);
    const struct {
        int width, height;  // of the window, not the client area
    } sizes[] = {{200, 120}, {330, 150}, {600, 400}, {160, 200}, {800, 600}};
    for (const auto& size : sizes) {
        qwtest::Note note("window %dx%d", size.width, size.height);
        CHECK(MoveWindow(w, original.left, original.top, size.width, size.height, TRUE));
        RECT client;
        CHECK(WaitFor(kTimeout, [&] {
            RECT r;
            GetWindowRect(w, &r);
            return r.right - r.left == size.width && r.bottom - r.top == size.height;
        }));
        GetClientRect(w, &client);
        Image visible = Crop(Logo(), client.right, client.bottom);
        CHECK(Shows(w, &visible));
    }
}

// A copy of the program whose logo resource claims almost 2 GiB, far more
// than the program file maps. With the logo whole, it still shows (its
// chunks end where they should); with the logo replaced by a PNG start
// whose next chunk claims to reach past the end, the load fails and the
// program goes on as after any failed load: up, answering, nothing shown.
void LyingLogoSizeKeepsProgramUp() {
    REQUIRE(Logo().width > 0);
    DataFile exe(SamplePath());
    std::vector<BYTE> logo;
    REQUIRE(exe.Read(TextName("PNG"), IdName(IDR_LOGO), kJapanese, &logo));
    REQUIRE(logo.size() > 41);
    // Signature and IHDR as they are, then a chunk of 0x7FF00000 bytes.
    std::vector<BYTE> hostileStart(logo.begin(), logo.begin() + 33);
    const BYTE pastTheEnd[8] = {0x7F, 0xF0, 0x00, 0x00, 't', 'E', 'X', 't'};
    hostileStart.insert(hostileStart.end(), pastTheEnd, pastTheEnd + 8);
    const struct {
        const char* what;
        std::vector<BYTE> start;
        bool shows;
    } rows[] = {
        {"the whole logo", {}, true},
        {"a chunk reaching past the end", hostileStart, false},
    };
    const std::string copy = ExeDir() + "qwPNGSample-lying-logo.exe";
    for (const auto& row : rows) {
        qwtest::Note note("%s under a size of 0x7FFF0000", row.what);
        REQUIRE(CopyWithLyingResource(SamplePath(), copy, TextName("PNG"), IdName(IDR_LOGO), row.start,
                                      0x7FFF0000));
        {
            Launch launch;
            launch.program = copy;
            App app;
            HWND w = app.StartAndWait(launch);
            REQUIRE(w);
            CHECK(app.Command(IDM_RES_OPEN));
            CHECK(app.RoundTrip());
            CHECK(app.Running());
            CHECK(Shows(w, row.shows ? &Logo() : nullptr));
            CHECK(app.Command(IDM_RES_OPEN_TRANS));
            if (row.shows) CloseReport(app);
            CHECK(app.RoundTrip());
            CHECK(app.Running());
            CHECK(Shows(w, row.shows ? &Logo() : nullptr));
        }
        CHECK(DeleteFileA(copy.c_str()));
    }
}

const qwtest::Case cases[] = {
    {"resource_commands_show_logo", ResourceCommandsShowLogo},
    {"lying_logo_size_keeps_program_up", LyingLogoSizeKeepsProgramUp},
    {"second_load_still_shows_logo", SecondLoadStillShowsLogo},
    {"resize_repaints", ResizeRepaints},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
