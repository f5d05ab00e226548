// Runs the GoogleTest cases inside a QGuiApplication, for tests of QML
// types, windows, the clipboard and key events. Headless unless the
// environment asks for another platform.

#include <QGuiApplication>

#include <gmock/gmock.h>

// The offscreen platform plugin never deletes its screen; even a listing
// of the tests, run without the test environment, must not fail on it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen\n";
}

int main(int argc, char** argv)
{
    // Death tests fork; re-executing the binary keeps them safe beside
    // the threads Qt and the sanitizers start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleMock(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
