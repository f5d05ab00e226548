// The notifier in an internal build (see CMakeLists.txt: the build
// information is compiled in with the build type "Internal" and the version
// 2.0.0.17), which logs the address it reads and the manifest it received.

#include "notifierfixture.h"

#include <common/projectbuildinfo.h>

namespace {

using namespace SwUpdateTest;
using testing::ElementsAre;

class InternalBuild : public NotifierFixture
{
protected:
    // A notifier sees build information only while a ProjectBuildInfo exists, as the test without
    // one shows. Keeping it as a member covers the whole test.
    ProjectBuildInfo buildInfo;
};

TEST_F(InternalBuild, LogsTheAddressAndTheManifest)
{
    // Without this, the address and body lines below would be missing.
    ASSERT_FALSE(buildInfo.externalBuild());
    const QByteArray body = manifestBody("2.0.1");
    server.setAnswer({200, body});
    const auto notifier = makeNotifier();
    ASSERT_TRUE(waitForChecks(1));

    // The stored endpoint with the manifest path appended, exactly as the notifier logs it.
    const std::string address =
        "https://" + server.hostAndPort().toStdString() + "/v0/tessel/latest";
    // The build's version appears as three parts, 2.0.0, so a manifest offering 2.0.1 counts as
    // newer.
    EXPECT_THAT(
        log(),
        ElementsAre("W Couldn't find settings for sw update notifier! (First start?)", "D ",
                    "V Reading sw update manifest from \"" + address + '"', "V Attempt 1 (openSSL)",
                    "V SSL session has successfully completed the initial handshake",
                    "E Attempt 1 (openSSL): request succeeded",
                    "V Recieved sw version manifest, content:", "V \"" + body.toStdString() + '"',
                    "V Parsing sw version manifest...", "V Sw version manifest parsed successfully",
                    "V Update available: \"2.0.0\" --> \"2.0.1\""));
}

TEST_F(InternalBuild, LogsTheBodyUpToItsFirstZeroByte)
{
    const QByteArray body = manifestBody("2.0.1");
    // The bytes after the zero make the body invalid JSON. The check therefore fails to parse,
    // even though the logged content stops at the zero.
    server.setAnswer({200, body + '\0' + "after the zero"});
    const auto notifier = makeNotifier();
    ASSERT_TRUE(waitForChecks(1));

    const std::vector<std::string> lines = log();
    const auto content =
        std::find(lines.begin(), lines.end(), "V Recieved sw version manifest, content:");
    ASSERT_NE(content, lines.end());
    // Guards the content[1] read below against a log that ends at the header line.
    ASSERT_NE(content + 1, lines.end());
    EXPECT_EQ(content[1], "V \"" + body.toStdString() + '"');
    EXPECT_EQ(lines.back(), "E Failed to parse sw version manifest, exiting");
}

} // namespace
