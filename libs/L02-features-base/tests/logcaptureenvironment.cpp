// The binary's log capture, made before its first case.

#include <tessel_test/logcapture.h>

#include <gtest/gtest.h>

namespace {

// A line written while no logger is ready waits in its module's logger and
// goes out with that module's next line: into the capture of whichever later
// case writes there, among that case's own lines. Made before any case runs,
// the capture takes each line as it is written, whatever order the cases
// run in.
class LogCaptureEnvironment : public testing::Environment
{
public:
    void SetUp() override { tessel_test::LogCapture::instance(); }
};

// Owned by GoogleTest.
testing::Environment* const logCaptureEnvironment =
    testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

} // namespace
