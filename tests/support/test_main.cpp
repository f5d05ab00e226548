// Runs the GoogleTest cases inside a QCoreApplication, so that tests can
// drive timers, queued calls and sockets through the event loop.

#include <tessel_test/testenvironment.h>

#include <QCoreApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    TesselTest::setUpEnvironment();
    // Death tests fork; re-executing the binary keeps them safe beside
    // the threads Qt and the sanitizers start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
