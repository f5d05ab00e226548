// Runs the GoogleTest cases inside a QGuiApplication, for tests that load
// QML or need a GUI. The offscreen platform and the software Quick backend
// keep them headless, also when CTest lists the cases without the test
// environment.

#define TESSEL_TEST_FULL_ALLOCATION_STACKS
#include <tessel_test/testenvironment.h>

#include <QGuiApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    TesselTest::setUpEnvironment();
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
