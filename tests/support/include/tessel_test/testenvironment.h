#pragma once

// The environment every test binary runs in, compiled into the test mains
// so that it holds however the binary is started (CTest cannot hand a list
// of variables to the cases it discovers). Include from exactly one file
// per binary: the one defining main().

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <ctime>

extern "C" const char* __asan_default_options()
{
#ifdef TESSEL_TEST_FULL_ALLOCATION_STACKS
    // Full allocation stacks let the leak suppressions find the library
    // behind every part of a leak (the GUI plugins need them).
    return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:"
           "fast_unwind_on_malloc=0";
#else
    return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0";
#endif
}

extern "C" const char* __lsan_default_suppressions()
{
    // Allocations Qt and the system libraries keep for the life of the
    // process; the offscreen platform plugin never deletes its screen;
    // OpenSSL keeps per-thread state of Qt's network threads. Qt 5.15's
    // JSON reader loses the container of a value that a later duplicate
    // key replaces (seen in full allocation stacks only: Qt has no frame
    // pointers).
    return "leak:libfontconfig\n"
           "leak:libcrypto\n"
           "leak:libssl\n"
           "leak:libdbus\n"
           "leak:libqoffscreen\n"
           "leak:QJsonDocument::fromJson\n";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

namespace TesselTest {

// Dates are printed with the C locale's month and day names. Qt reads the
// system locale from the environment once, at its first use, which static
// objects of the libraries can make before main(): the variable is set
// before any of them is constructed.
__attribute__((constructor(101))) static void setUpLocale()
{
    setenv("LC_ALL", "C.UTF-8", 1);
}

// Times are printed and parsed in UTC; the platform is headless.
inline void setUpEnvironment()
{
    qputenv("TZ", "UTC");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace TesselTest
