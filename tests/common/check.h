// The assertion helper and case runner of the test programs that do not use
// GoogleTest (the Win32 ones under Wine). Plain C++: any toolchain.
//
//   CHECK(cond)                      record a failure and go on; true if cond held
//   CHECK(cond, context)             the same, with a std::string or text naming the case
//   CHECK_EQ(a, b), CHECK_LE(a, b)   comparisons reported with both values
//   REQUIRE(cond), REQUIRE_EQ(a, b)  record a failure and end the case
//   qwtest::Note note("case %d", i)  names the table row in failure messages
//   qwtest::Format("%s: %d", ...)    printf into a std::string, for contexts
//
//   static const qwtest::Case cases[] = {{"name", Function}, ...};
//   int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
// or, for a program that is one case: return qwtest::TestResult("name");
//
// A case ends by returning or by a failed REQUIRE (an exception), so local
// objects such as a started program are cleaned up by their destructors.
// The exit code is 1 when any case failed. Give case names as arguments to
// run only those.
//
// Checks may run on several threads at once: the failure count is atomic,
// each failure is written with one call, and notes belong to the thread
// that made them. REQUIRE only on the thread that runs the case.
#ifndef QWTEST_CHECK_H
#define QWTEST_CHECK_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace qwtest {

struct Abort {};  // thrown by REQUIRE

struct Case {
    const char* name;
    void (*run)();
};

inline std::atomic<int>& Failures() {
    static std::atomic<int> failures{0};
    return failures;
}

class Note;

// The innermost note of this thread; each note links to the one it was
// made inside. A plain pointer, so a thread has nothing to clean up (the
// runtime's support for that would import functions Windows 95 and NT 4.0
// lack).
inline Note*& InnermostNote() {
    static thread_local Note* innermost = nullptr;
    return innermost;
}

// This thread's notes, outermost first.
inline std::vector<std::string> Notes();

inline std::string FormatV(const char* format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

// Adds a line of context to every failure reported on this thread while it
// lives.
class Note {
public:
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    explicit Note(const char* format, ...) : outer_(InnermostNote()) {
        va_list args;
        va_start(args, format);
        text_ = FormatV(format, args);
        va_end(args);
        InnermostNote() = this;
    }
    ~Note() { InnermostNote() = outer_; }
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

    const std::string& Text() const { return text_; }
    const Note* Outer() const { return outer_; }

private:
    Note* outer_;
    std::string text_;
};

inline std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    for (const Note* n = InnermostNote(); n != nullptr; n = n->Outer()) notes.insert(notes.begin(), n->Text());
    return notes;
}

inline void Fail(const char* file, int line, const std::string& what) {
    const char* base = strrchr(file, '/');
    std::string text = Format("%s:%d: failed: ", base ? base + 1 : file, line) + what + "\n";
    for (const std::string& note : Notes()) text += "    while: " + note + "\n";
    fputs(text.c_str(), stdout);
    fflush(stdout);
    ++Failures();
}

inline bool CheckThat(bool holds, const char* file, int line, const char* expr, const std::string& context) {
    if (!holds) Fail(file, line, context.empty() ? std::string(expr) : std::string(expr) + " [" + context + "]");
    return holds;
}

// Values as a reader wants them in a failure message: text quoted with its
// control characters escaped, wide text with non-ASCII as \uXXXX, numbers
// in decimal and hexadecimal.
inline std::string Show(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        char buf[8];
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c < 0x20 || c >= 0x7F) { snprintf(buf, sizeof buf, "\\x%02X", c); out += buf; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}
inline std::string Show(const char* s) { return s ? Show(std::string(s)) : "(null)"; }
inline std::string Show(const std::wstring& s) {
    std::string out = "L\"";
    for (wchar_t c : s) {
        char buf[16];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') out += static_cast<char>(c);
        else { snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c) & 0xFFFF); out += buf; }
    }
    return out + "\"";
}
inline std::string Show(const wchar_t* s) { return s ? Show(std::wstring(s)) : "(null)"; }
inline std::string Show(bool b) { return b ? "true" : "false"; }
template <class T>
std::string Show(const T& v) {
    using D = typename std::decay<T>::type;
    std::ostringstream out;
    if constexpr (std::is_same<D, char*>::value || std::is_same<D, const char*>::value) {
        return Show(static_cast<const char*>(v));
    } else if constexpr (std::is_same<D, wchar_t*>::value || std::is_same<D, const wchar_t*>::value) {
        return Show(static_cast<const wchar_t*>(v));
    } else if constexpr (std::is_pointer<D>::value) {
        out << static_cast<const void*>(v);
    } else if constexpr (std::is_integral<T>::value || std::is_enum<T>::value) {
        long long n = static_cast<long long>(v);
        out << n;
        if (n < 0 || n > 9) out << " (0x" << std::hex << std::uppercase << static_cast<unsigned long long>(n) << ")";
    } else {
        out << v;
    }
    return out.str();
}

// A failed comparison is reported with both values.
template <class A, class B>
bool CheckCompare(bool holds, const char* file, int line, const char* a, const char* op, const char* b,
                  const A& av, const B& bv) {
    if (holds) return true;
    Fail(file, line, std::string(a) + op + b + "\n    left:  " + Show(av) + "\n    right: " + Show(bv));
    return false;
}

template <class A, class B>
bool CheckEq(const char* file, int line, const char* a, const char* b, const A& av, const B& bv) {
    return CheckCompare(av == bv, file, line, a, " == ", b, av, bv);
}

template <class A, class B>
bool CheckLe(const char* file, int line, const char* a, const char* b, const A& av, const B& bv) {
    return CheckCompare(av <= bv, file, line, a, " <= ", b, av, bv);
}

inline int Run(const Case* cases, size_t count, int argc, char** argv) {
    int ran = 0, failedCases = 0;
    for (size_t i = 0; i < count; ++i) {
        bool wanted = argc < 2;
        for (int a = 1; a < argc; ++a) wanted = wanted || strcmp(argv[a], cases[i].name) == 0;
        if (!wanted) continue;
        ++ran;
        int before = Failures();
        printf("[ RUN  ] %s\n", cases[i].name);
        fflush(stdout);
        try {
            cases[i].run();
        } catch (const Abort&) {
        } catch (const std::exception& e) {
            Fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
        }
        bool ok = Failures() == before;
        if (!ok) ++failedCases;
        printf("[ %s ] %s\n", ok ? " OK " : "FAIL", cases[i].name);
        fflush(stdout);
    }
    if (ran == 0) {
        printf("no case matched\n");
        return 1;
    }
    printf("%d passed, %d failed\n", ran - failedCases, failedCases);
    return failedCases ? 1 : 0;
}

template <size_t N>
int Run(const Case (&cases)[N], int argc, char** argv) {
    return Run(cases, N, argc, argv);
}

// The exit code of a program that is one case: 1 when any check failed.
inline int TestResult(const char* name) {
    // Flushed here: should the process be ended on its way out, the
    // verdict is still on record.
    const int failures = Failures();
    if (failures == 0) printf("%s: all checks passed\n", name);
    else printf("%s: %d check(s) failed\n", name, failures);
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}

}  // namespace qwtest

#define QWTEST_CHECK_1(cond) ::qwtest::CheckThat(bool(cond), __FILE__, __LINE__, "CHECK(" #cond ")", std::string())
#define QWTEST_CHECK_2(cond, context) \
    ::qwtest::CheckThat(bool(cond), __FILE__, __LINE__, "CHECK(" #cond ")", (context))
#define QWTEST_CHECK_PICK(a, b, chosen, ...) chosen
#define CHECK(...) QWTEST_CHECK_PICK(__VA_ARGS__, QWTEST_CHECK_2, QWTEST_CHECK_1, unused)(__VA_ARGS__)
#define CHECK_EQ(a, b) ::qwtest::CheckEq(__FILE__, __LINE__, #a, #b, (a), (b))
#define CHECK_LE(a, b) ::qwtest::CheckLe(__FILE__, __LINE__, #a, #b, (a), (b))
#define REQUIRE(cond)                                                       \
    do {                                                                    \
        if (!(cond)) {                                                      \
            ::qwtest::Fail(__FILE__, __LINE__, "REQUIRE(" #cond ")");       \
            throw ::qwtest::Abort();                                        \
        }                                                                   \
    } while (0)
#define REQUIRE_EQ(a, b)                                                    \
    do {                                                                    \
        if (!::qwtest::CheckEq(__FILE__, __LINE__, #a, #b, (a), (b)))       \
            throw ::qwtest::Abort();                                        \
    } while (0)

#endif  // QWTEST_CHECK_H
