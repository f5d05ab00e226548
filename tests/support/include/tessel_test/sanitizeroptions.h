#pragma once

// The sanitizer options and leak suppressions compiled into the programs of
// the sanitizer build: the test mains (through testenvironment.h) and the
// application itself, so that each ends as it does under CTest however it is
// started. Include from exactly one file per program.
//
// A leak suppression matches a leak when it matches any frame of the leak's
// allocation stack, and a leak reachable only from a suppressed one is not
// reported either. So each entry names the function inside Qt or a system
// library that allocates what it keeps, never a frame through which our code
// is called: a leak our code allocates, also when Qt calls it, stays
// reported. Only where a library names none of its own functions and calls
// none of ours does its module stand for them.

extern "C" const char* __asan_default_options()
{
#ifdef TESSEL_TEST_FULL_ALLOCATION_STACKS
    // Qt has no frame pointers: only the slow unwinder sees the Qt frames
    // above an allocation, which the suppression of the software scene
    // graph's textures needs. It deadlocks in libgcc once an OpenGL driver's
    // JIT has registered its unwind tables, so the programs that may draw
    // with OpenGL, the application first, use the fast one.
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
    // The offscreen platform never deletes its screen: the screen's private
    // part, made by QPlatformScreen's constructor, reaches the QScreen and
    // all that hangs on them. Qt Quick's software scene graph keeps the
    // texture it makes for an image, and the image, until the process ends
    // (seen in full allocation stacks only). Autolaunching a session bus
    // without dbus-launch loses the buffer libdbus read the failure into.
    // The file dialog of Qt Quick Dialogs creates its folder model
    // asynchronously and without a parent; closed before that finished (seen
    // on a busy machine) the model is never deleted. Its plugin names none of
    // its functions and calls none of ours. Qt 5.15's JSON reader loses the
    // container of a value that a later duplicate key replaces (seen in full
    // allocation stacks only). Fontconfig 2.14 loses the text that says
    // why an optional configuration file is missing once the text outgrows
    // the 128 bytes it keeps inline: with a user configuration folder
    // (XDG_CONFIG_HOME) of 93 characters or more, "No such file:
    // <folder>/fontconfig/fonts.conf" leaks at the font database's first
    // use. Its frames name none of its functions (in fast stacks only its
    // own frame shows), and it calls none of ours. Glibc's resolver keeps
    // the name server's address (28 bytes) in the state of each thread that
    // looked a name up, and frees it as that thread ends, after the
    // sanitizer has stopped scanning the thread: Qt waits for its host
    // lookup threads when the application object goes, but does not join
    // them, so a program that quits soon after a lookup (the update check
    // at start) may reach the leak check between the two.
    return "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QSGRenderContext::textureForFactory\n"
           "leak:libdbus-1.so\n"
           "leak:libqmlfolderlistmodelplugin.so\n"
           "leak:QJsonDocument::fromJson\n"
           "leak:libfontconfig.so.1\n"
           "leak:__res_context_send\n";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
