// A tiny assertion helper and test-case runner for the Win32 test programs.
//
//   CHECK(cond), CHECK_EQ(a, b)      record a failure and go on
//   REQUIRE(cond), REQUIRE_EQ(a, b)  record a failure and end the case
//   qwtest::Note note("case %d", i)  names the table row in failure messages
//
//   static const qwtest::Case cases[] = {{"name", Function}, ...};
//   int main(int argc, char** argv) { return qwtest::Run(cases, argc, argv); }
//
// A case ends by returning or by a failed REQUIRE (an exception), so local
// objects such as a started program are cleaned up by their destructors.
// The exit code is 1 when any case failed. Give case names as arguments to
// run only those.
#ifndef QW_TEST_CHECK_H
#define QW_TEST_CHECK_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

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

inline int& Failures() {
    static int failures = 0;
    return failures;
}

inline std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}

// Adds a line of context to every failure reported while it lives.
class Note {
public:
    explicit Note(const char* format, ...) {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        Notes().push_back(text);
    }
    ~Note() { Notes().pop_back(); }
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
};

inline void Fail(const char* file, int line, const std::string& what) {
    const char* base = strrchr(file, '/');
    fprintf(stdout, "%s:%d: failed: %s\n", base ? base + 1 : file, line, what.c_str());
    for (const std::string& note : Notes()) fprintf(stdout, "    while: %s\n", note.c_str());
    fflush(stdout);
    ++Failures();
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

}  // namespace qwtest

#define CHECK(cond) \
    ((cond) ? true : (::qwtest::Fail(__FILE__, __LINE__, "CHECK(" #cond ")"), false))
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

#endif  // QW_TEST_CHECK_H
