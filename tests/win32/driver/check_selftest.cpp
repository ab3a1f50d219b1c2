// The case runner must turn a failed check into a failed case and a
// non-zero exit code, or every other Win32 test could fail unseen; and
// checks made on several threads at once must all count, each with its own
// thread's notes.
#include <windows.h>

#include "check.h"

namespace {

bool reachedAfterCheck = false;
bool reachedAfterRequire = false;
bool destructorRan = false;

struct Guard {
    ~Guard() { destructorRan = true; }
};

void FailingCheck() {
    CHECK_EQ(1 + 1, 3);
    reachedAfterCheck = true;
}

void FailingRequire() {
    Guard guard;
    REQUIRE(false);
    reachedAfterRequire = true;
}

void PassingCase() { CHECK(true); }

// Runs a table of inner cases and undoes the failures they counted, so
// that only this program's own checks decide its result.
int RunInner(const qwtest::Case* cases, size_t count, int* failures) {
    int before = qwtest::Failures();
    char name[] = "inner";
    char* argv[] = {name, nullptr};
    int rc = qwtest::Run(cases, count, 1, argv);
    *failures = qwtest::Failures() - before;
    qwtest::Failures() = before;
    return rc;
}

void FailedCheckFailsTheRun() {
    static const qwtest::Case inner[] = {{"passing", PassingCase}, {"failing_check", FailingCheck}};
    int failures = 0;
    CHECK_EQ(RunInner(inner, 2, &failures), 1);
    CHECK_EQ(failures, 1);
    CHECK(reachedAfterCheck);  // CHECK goes on
}

void FailedRequireEndsTheCase() {
    static const qwtest::Case inner[] = {{"failing_require", FailingRequire}};
    int failures = 0;
    CHECK_EQ(RunInner(inner, 1, &failures), 1);
    CHECK_EQ(failures, 1);
    CHECK(!reachedAfterRequire);
    CHECK(destructorRan);  // what the case started is cleaned up
}

void PassingRunExitsZero() {
    static const qwtest::Case inner[] = {{"passing", PassingCase}};
    int failures = 0;
    CHECK_EQ(RunInner(inner, 1, &failures), 0);
    CHECK_EQ(failures, 0);
}

void CheckWithContextCounts() {
    int before = qwtest::Failures();
    const bool held = CHECK(1 + 1 == 3, std::string("context"));
    const bool heldToo = CHECK(1 + 1 == 2, "context");
    const int failures = qwtest::Failures() - before;
    qwtest::Failures() = before;
    CHECK(!held);
    CHECK(heldToo);
    CHECK_EQ(failures, 1);
    CHECK_EQ(qwtest::Format("%s %d", "row", 7), std::string("row 7"));
}

constexpr int kThreads = 4;
constexpr int kFailuresPerThread = 200;

DWORD WINAPI FailMany(LPVOID) {
    for (int i = 0; i < kFailuresPerThread; ++i) CHECK(i < 0, "on purpose");
    return 0;
}

void ChecksOnThreadsAllCount() {
    int before = qwtest::Failures();
    HANDLE threads[kThreads];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, FailMany, nullptr, 0, nullptr);
    const DWORD waited = WaitForMultipleObjects(kThreads, threads, TRUE, 60000);
    const int failures = qwtest::Failures() - before;
    qwtest::Failures() = before;
    for (HANDLE t : threads)
        if (t) CloseHandle(t);
    REQUIRE(waited == WAIT_OBJECT_0);
    CHECK_EQ(failures, kThreads * kFailuresPerThread);
}

// Two threads each name their work while the other's note is in place: a
// note must show up only on the thread that made it.
struct NoteThread {
    const char* name;
    HANDLE noted, otherNoted;  // events
    bool ownNoteOnly = false;
};

DWORD WINAPI NoteAndLook(LPVOID param) {
    NoteThread* t = static_cast<NoteThread*>(param);
    qwtest::Note note("%s", t->name);
    SetEvent(t->noted);
    const bool otherNoted = WaitForSingleObject(t->otherNoted, 30000) == WAIT_OBJECT_0;
    t->ownNoteOnly = otherNoted && qwtest::Notes().size() == 1 && qwtest::Notes()[0] == t->name;
    return 0;
}

void NotesBelongToTheirThread() {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr), b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    NoteThread first = {"first", a, b}, second = {"second", b, a};
    HANDLE threads[2] = {CreateThread(nullptr, 0, NoteAndLook, &first, 0, nullptr),
                         CreateThread(nullptr, 0, NoteAndLook, &second, 0, nullptr)};
    CHECK(WaitForMultipleObjects(2, threads, TRUE, 60000) == WAIT_OBJECT_0);
    CHECK(first.ownNoteOnly);
    CHECK(second.ownNoteOnly);
    CHECK(qwtest::Notes().empty());
    for (HANDLE h : {threads[0], threads[1], a, b})
        if (h) CloseHandle(h);
}

void ValuesShowReadably() {
    static const struct {
        std::string shown, want;
    } rows[] = {
        {qwtest::Show(std::string("a\nb\"\x01")), "\"a\\nb\\\"\\x01\""},
        {qwtest::Show(std::wstring(L"P\x30A2")), "L\"P\\u30A2\""},
        {qwtest::Show(255), "255 (0xFF)"},
        {qwtest::Show(7), "7"},
        {qwtest::Show(true), "true"},
    };
    for (const auto& row : rows) CHECK_EQ(row.shown, row.want);
}

const qwtest::Case cases[] = {
    {"failed_check_fails_the_run", FailedCheckFailsTheRun},
    {"failed_require_ends_the_case", FailedRequireEndsTheCase},
    {"passing_run_exits_zero", PassingRunExitsZero},
    {"check_with_context_counts", CheckWithContextCounts},
    {"checks_on_threads_all_count", ChecksOnThreadsAllCount},
    {"notes_belong_to_their_thread", NotesBelongToTheirThread},
    {"values_show_readably", ValuesShowReadably},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
