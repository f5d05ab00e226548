#pragma once

// The sanitizer options and leak suppressions compiled into the programs of
// the sanitizer build: the test mains (through testenvironment.h) and the
// application itself, so that each ends as it does under CTest however it is
// started. Include from exactly one file per program. The suppressions name
// only third-party libraries and frames: a leak of our own is a fault.

extern "C" const char* __asan_default_options()
{
#ifdef TESSEL_TEST_FULL_ALLOCATION_STACKS
    // Full allocation stacks let the leak suppressions find the library
    // behind every part of a leak (the GUI plugins and Qt Quick need them:
    // Qt has no frame pointers).
    return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:"
           "fast_unwind_on_malloc=0";
#else
    return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0";
#endif
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    // Allocations Qt and the system libraries keep for the life of the
    // process; the offscreen platform plugin never deletes its screen;
    // OpenSSL keeps per-thread state of Qt's network threads. Qt 5.15's
    // JSON reader loses the container of a value that a later duplicate
    // key replaces (seen in full allocation stacks only). Qt Quick's image
    // cache keeps decoded images until the process ends; SplitView leaves
    // the handles it creates behind when it goes.
    return "leak:libfontconfig\n"
           "leak:libcrypto\n"
           "leak:libssl\n"
           "leak:libdbus\n"
           "leak:libqoffscreen\n"
           "leak:QJsonDocument::fromJson\n"
           "leak:QQuickPixmap\n"
           "leak:QQuickTextureFactory\n"
           "leak:QQuickSplitViewPrivate::createHandleItem\n"
           "leak:QQuickSplitHandleAttached\n";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
