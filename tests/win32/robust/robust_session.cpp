// A long session of the real program: 1,000 commands drawn at random from
// the menu's table and from outside it, each window they bring answered as
// it comes up (OK for the transparency report, Cancel or the close box for
// the open dialog, one of the ways out of the About box). Along the way and
// at the end the program must still answer, show no window but its own and
// show the last image loaded; the last command, File > Exit, must end it
// with exit code 0.
//
// The seed is printed first; robust_session --seed=N replays a run.
#include <stdint.h>
#include <stdlib.h>

#include "app_common.h"
#include "random.h"

using namespace app;

namespace {

const uint32_t kDefaultSeed = 20261220;
const int kCommands = 1000;  // File > Exit last
const int kCheckEvery = 100;

uint32_t gSeed = kDefaultSeed;

// The logo's palette entry 33 is white and its only transparent one.
const char kLogoReport[] = "Transparent: index 33\nR: 255, G: 255, B: 255";

// Deadlines for everything the session waits on: generous, so that a
// machine busy with other work does not fail the run; they cost nothing
// when the program is quick.
const DWORD kPatience = 30000;

const int kFileNameBox = 0x47C;  // the open dialog's file name box
const int kBoxText = 0xFFFF;     // a message box's text

// The same sequence from a seed on every build and system.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint32_t Next() { return qwtest::Random32(&state_); }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t state_;
};

// What a command brings up, and so how it is answered.
enum Window { kNoWindow, kOpenDialog, kAboutBox, kReport };

struct Command {
    WORD id;
    WORD high;  // the notification code: 0 (menu), 1 (accelerator) or anything
    Window brings;
    bool loadsLogo;
    const char* what;
};

// Three commands in five from the table, nearly half of all bringing a
// window. Every identifier outside the table is fair game but 2 (IDCANCEL)
// and 40002 (File > Exit), which end the program.
Command Draw(Random& r) {
    const uint32_t roll = r.Below(100);
    const uint32_t kind = r.Below(3);
    const WORD high = kind == 0 ? 0 : kind == 1 ? 1 : static_cast<WORD>(r.Next());
    if (roll < 15) return {IDM_RES_OPEN, high, kNoWindow, true, "Resource > Open"};
    if (roll < 30) return {IDM_RES_OPEN_TRANS, high, kReport, true, "Resource > Open with transparency"};
    if (roll < 42) return {IDM_ABOUT, high, kAboutBox, false, "Help > About"};
    if (roll < 51) return {IDM_OPEN, high, kOpenDialog, false, "File > Open"};
    if (roll < 60) return {IDM_OPEN_TRANS, high, kOpenDialog, false, "File > Open with transparency"};
    static const WORD kNear[] = {0, IDOK, 3, 40000, 40007, 40008, 0xFFFF};
    WORD id;
    if (roll < 80) {
        id = kNear[r.Below(sizeof kNear / sizeof kNear[0])];
    } else {
        do {
            id = static_cast<WORD>(r.Next());
        } while (id == IDCANCEL || (id >= IDM_OPEN && id <= IDM_RES_OPEN_TRANS));
    }
    return {id, high, kNoWindow, false, "outside the table"};
}

bool HasStaticText(HWND dialog, const char* text) {
    for (HWND child : Children(dialog, "Static")) {
        if (WindowText(child) == text) return true;
    }
    return false;
}

// Checks that the one owned window up is the one the command brings, then
// answers it as a user would and waits until it is gone and the main
// window takes input again.
void Answer(App& app, Window brings, Random& r) {
    HWND w = app.Window();
    HWND dialog = app.WaitDialog(kPatience);
    REQUIRE(dialog);
    const bool fileBox = GetDlgItem(dialog, kFileNameBox) != nullptr;
    switch (brings) {
    case kOpenDialog:
        REQUIRE(fileBox);
        if (r.Below(2) == 0) {
            CHECK(Click(GetDlgItem(dialog, IDCANCEL)));
        } else {
            CHECK(PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
        }
        break;
    case kAboutBox:
        REQUIRE(!fileBox);
        REQUIRE_EQ(WindowText(dialog), std::string(kAppTitle));
        REQUIRE(HasStaticText(dialog, APP_VERSION));
        switch (r.Below(4)) {
        case 0: CHECK(Click(GetDlgItem(dialog, IDOK))); break;
        case 1: CHECK(PostMessageA(dialog, WM_CLOSE, 0, 0)); break;
        case 2: CHECK(PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0)); break;
        default: CHECK(PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0)); break;
        }
        break;
    case kReport:
        REQUIRE(!fileBox);
        REQUIRE_EQ(WindowText(dialog), std::string(kAppTitle));
        REQUIRE_EQ(WindowText(GetDlgItem(dialog, kBoxText)), std::string(kLogoReport));
        CHECK(Click(GetDlgItem(dialog, IDOK)));
        break;
    case kNoWindow:
        REQUIRE(false);
    }
    REQUIRE(WaitFor(kPatience, [&] { return !IsWindow(dialog); }));
    REQUIRE(WaitFor(kPatience, [&] { return IsWindowEnabled(w) != 0; }));
    REQUIRE(app.Dialogs().empty());
}

bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kPatience, &result) != 0;
}

// Once every command so far has been handled: the program runs, answers,
// shows no window but its own, and shows the logo if it was ever loaded
// (both Resource commands load it, and every open dialog is cancelled),
// else an empty white client area.
void CheckSettled(App& app, bool logoLoaded) {
    HWND w = app.Window();
    REQUIRE(app.RoundTrip(kPatience));
    CHECK(app.Running());
    CHECK(Answers(w));
    CHECK(app.Dialogs().empty());
    CHECK_EQ(WindowText(w), std::string(kAppTitle));
    const Comparison c = WaitForClient(w, logoLoaded ? &Logo() : nullptr, kPatience);
    if (!c.Matches())
        printf("client area: %ld of %ld image pixels differ, %ld ground pixels not white; first: %s\n",
               c.imageMismatches, c.compared, c.groundMismatches, c.first.c_str());
    CHECK(c.Matches());
}

void ThousandCommands() {
    printf("seed %lu (replay: robust_session --seed=%lu)\n", static_cast<unsigned long>(gSeed),
           static_cast<unsigned long>(gSeed));
    fflush(stdout);
    REQUIRE(Logo().width > 0);
    Random r(gSeed);
    App app;
    HWND w = app.StartAndWait();
    REQUIRE(w);
    REQUIRE(Answers(w));

    const DWORD start = GetTickCount();
    bool logoLoaded = false;
    int windows[4] = {0, 0, 0, 0};
    int outside = 0;
    std::string last = "none";  // the commands since the last window was answered
    for (int i = 1; i < kCommands; ++i) {
        const Command c = Draw(r);
        qwtest::Note note("command %d of %d: %u (%s), high word %u; seed %lu", i, kCommands, c.id, c.what, c.high,
                          static_cast<unsigned long>(gSeed));
        // A window up that none of the commands asked for: the one that
        // opened it is among these.
        qwtest::Note since("commands since the last window answered: %s", last.c_str());
        REQUIRE(app.Dialogs().empty());
        REQUIRE(app.Post(WM_COMMAND, MAKEWPARAM(c.id, c.high), 0));
        if (c.brings != kNoWindow) Answer(app, c.brings, r);
        last = c.brings == kNoWindow ? (last == "none" ? "" : last + ", ") + std::to_string(c.id) : "none";
        logoLoaded = logoLoaded || c.loadsLogo;
        ++windows[c.brings];
        if (c.brings == kNoWindow && !c.loadsLogo) ++outside;
        if (i % kCheckEvery == 0) CheckSettled(app, logoLoaded);
    }
    {
        qwtest::Note note("after %d commands; seed %lu", kCommands - 1, static_cast<unsigned long>(gSeed));
        CheckSettled(app, logoLoaded);
        CHECK(logoLoaded);
    }
    printf("%d commands drawn: %d outside the table, %d Resource > Open, %d reports, %d About boxes, %d open dialogs; "
           "%lu s\n",
           kCommands - 1, outside, windows[kNoWindow] - outside, windows[kReport], windows[kAboutBox],
           windows[kOpenDialog], static_cast<unsigned long>((GetTickCount() - start) / 1000));
    fflush(stdout);

    qwtest::Note note("the last command, File > Exit; seed %lu", static_cast<unsigned long>(gSeed));
    CHECK(app.Command(IDM_EXIT));
    DWORD code = 12345;
    CHECK(app.WaitExit(kPatience, &code));
    CHECK_EQ(code, 0ul);
    CHECK(!IsWindow(w));
}

const qwtest::Case cases[] = {
    {"thousand_commands", ThousandCommands},
};

}  // namespace

int main(int argc, char** argv) {
    // --seed=N is ours; the other arguments name cases.
    int kept = 1;
    for (int a = 1; a < argc; ++a) {
        if (strncmp(argv[a], "--seed=", 7) == 0) {
            gSeed = static_cast<uint32_t>(strtoul(argv[a] + 7, nullptr, 10));
        } else {
            argv[kept++] = argv[a];
        }
    }
    return qwtest::Run(cases, kept, argv);
}
