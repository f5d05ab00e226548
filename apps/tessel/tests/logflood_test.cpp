// A flood of datagrams from a loudspeaker's address, read by the client and
// its features and logged through the application's log configuration into
// the rotating log files, with the seconds of the rate limit on a clock of
// the test's own.

#include "logsetup.h"

#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <feature_device/featuretestdevice.h>
#include <oca/ocp1.h>

#include <tessel_test/eventloop.h>

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tessel_test::waitFor;
using testing::HasSubstr;

bool contains(const std::string& line, const char* part)
{
    return line.find(part) != std::string::npos;
}

// The lines of the current file set, the oldest file first.
std::vector<std::string> readFileSet(const std::string& path)
{
    std::vector<std::string> lines;
    for (const std::string& name : {path + ".3", path + ".2", path}) {
        std::ifstream in(name);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

// The count in a line "... Left out <n> repeated log records".
std::uint64_t leftOutIn(const std::string& line)
{
    const auto at = line.find("Left out ");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 9));
}

// Random bytes without the sync value: the client skips each datagram
// whole, with one warning.
QByteArray garbage(std::mt19937& random)
{
    QByteArray bytes(int(std::uniform_int_distribution<int>(8, 64)(random)), Qt::Uninitialized);
    for (char& byte : bytes) {
        do
            byte = char(std::uniform_int_distribution<int>(0, 255)(random));
        while (quint8(byte) == Ocp1::SyncValue);
    }
    return bytes;
}

class LogFlood : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setup.hasFileSink());
        ASSERT_TRUE(device.connect());
        feature = std::make_shared<DeviceFeatures::BiquadsSettings>(device.wrapper(), device.uid());
        QObject::connect(feature.get(), &DeviceFeatures::IBiquadsSettings::filterProfileFlagChanged,
                         [this] { ++relayed; });
        ASSERT_TRUE(waitFor([this] {
            return device.fake().subscribedObjects().contains(FakeLumoObjects::Biquads);
        }));
        FeatureTestDevice::settle();
    }

    void TearDown() override
    {
        feature.reset();
        FeatureTestDevice::settle();
    }

    // Notifications of the flag, sent and relayed.
    void notify(qint32 flag, int count)
    {
        const int expected = relayed + count;
        for (int i = 0; i < count; ++i)
            device.lumo().changeProfileFlag(flag);
        ASSERT_TRUE(waitFor([&] { return relayed == expected; }));
    }

    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("Tessel.log")).toStdString();
    std::chrono::steady_clock::time_point now;
    velt::LogSetup setup{path, [this] { return now; }};
    FeatureTestDevice device;
    std::shared_ptr<DeviceFeatures::BiquadsSettings> feature;
    int relayed = 0;
};

TEST_F(LogFlood, KeepsTheEarlierLinesAndCountsWhatItLeavesOut)
{
    constexpr int floodSize = 10000;
    constexpr int roundSize = 20;
    notify(2, 3);
    const std::vector<std::string> before = readFileSet(path);
    ASSERT_EQ(
        std::count_if(before.begin(), before.end(),
                      [](const std::string& line) { return contains(line, "[OCA notification]"); }),
        3);

    // 10,000 datagrams a second, in rounds that the socket's buffer holds;
    // a round is read when its last notification has been relayed.
    std::mt19937 random(55);
    for (int round = 0; round < floodSize / roundSize; ++round) {
        for (int i = 0; i < roundSize; ++i)
            device.fake().sendDatagram(garbage(random));
        notify(0, roundSize);
        now += 4ms;
    }
    now += 1s;
    notify(2, 5);

    const std::vector<std::string> lines = readFileSet(path);
    ASSERT_GE(lines.size(), before.size() + 5);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), lines.begin()));
    const std::vector<std::string> flood(lines.begin() + std::ptrdiff_t(before.size()),
                                         lines.end() - 5);
    for (auto line = lines.end() - 5; line != lines.end(); ++line)
        EXPECT_THAT(*line, HasSubstr("biquadsProfileFlagChanged(FilterProfileFlag(2, "));

    // Two seconds of flood touch at most three windows; every flooded
    // record is either written or counted.
    constexpr long maxPerKind = 3 * long(velt::LogSetup::repeatsPerSecond);
    long notifications = 0;
    long warnings = 0;
    long countLines = 0;
    std::uint64_t leftOut = 0;
    for (const std::string& line : flood) {
        if (contains(line, "[OCA notification]"))
            ++notifications;
        else if (contains(line, "doesn't start with sync value"))
            ++warnings;
        else if (const std::uint64_t count = leftOutIn(line)) {
            ++countLines;
            leftOut += count;
            EXPECT_EQ(line.rfind("  !!!  ", 0), 0u) << line;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_GE(notifications, long(velt::LogSetup::repeatsPerSecond));
    EXPECT_LE(notifications, maxPerKind);
    EXPECT_GE(warnings, long(velt::LogSetup::repeatsPerSecond));
    EXPECT_LE(warnings, maxPerKind);
    EXPECT_GE(countLines, 2);
    EXPECT_LE(countLines, 3);
    EXPECT_EQ(leftOut + std::uint64_t(notifications + warnings), 2u * floodSize);
}

} // namespace
