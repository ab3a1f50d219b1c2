// The case runner must turn a failed check into a failed case and a
// non-zero exit code, or every other Win32 test could fail unseen.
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
    {"values_show_readably", ValuesShowReadably},
};

}  // namespace

int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
