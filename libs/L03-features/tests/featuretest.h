#pragma once

// A feature of the feature test device's loudspeaker, and its log lines.

#include <feature_device/featuretestdevice.h>

#include <common/loggedocacalls.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QString>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace feature_test {

using tessel_test::waitFor;
using tessel_test::waitForFinished;

inline bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

template <typename Feature>
class FeatureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.connect());
        feature = std::make_shared<Feature>(device.wrapper(), device.uid());
        FeatureTestDevice::settle();
        log.clear();
    }

    void TearDown() override
    {
        feature.reset();
        FeatureTestDevice::settle();
        // Work a case leaves running on the loudspeaker holds its wrapper and
        // would go on into later cases of the process, past the device.
        EXPECT_EQ(device.wrapper().use_count(), 1) << "the case left work running on the wrapper";
    }

    // "[OCA call] Device-ID: "a1b27"; Call-ID: <id>; " + rest
    static std::string callLine(LoggedOcaCalls::CallId id, const std::string& rest)
    {
        return "[OCA call] Device-ID: \"a1b27\"; Call-ID: " + std::to_string(id) + "; " + rest;
    }

    static std::string notificationLine(LoggedOcaCalls::CallId id, const std::string& rest)
    {
        return "[OCA notification] Device-ID: \"a1b27\"; Call-ID: " + std::to_string(id) + "; " +
            rest;
    }

    // The id the next call or notification will take.
    static LoggedOcaCalls::CallId nextCallId() { return LoggedOcaCalls::getNextCallId() + 1; }

    // The lines of the loudspeaker's notifications left out.
    std::vector<std::string> linesWithoutNotifications() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : log.messages()) {
            if (!contains(line, "[OCA notification]") && !contains(line, "Notification: "))
                lines.push_back(line);
        }
        return lines;
    }

    int commandsTo(OcaONo object) const { return device.fake().receivedCommandsTo(object).size(); }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    mutable FeatureTestDevice device;
    std::shared_ptr<Feature> feature;
};

} // namespace feature_test
