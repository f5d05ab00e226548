// Runs the GoogleTest cases inside a QGuiApplication, for tests that load
// QML or need a GUI. The offscreen platform and the software Quick backend
// keep them headless, also when CTest lists the cases without the test
// environment.

#include <QGuiApplication>

#include <gmock/gmock.h>

// The offscreen platform plugin never deletes its screen. Full allocation
// stacks let the suppression find the plugin behind every part of it.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleMock(&argc, argv);
    // Listing the cases needs no platform; CTest lists them without the
    // test environment, sanitizer suppressions included.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
