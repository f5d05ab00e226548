#pragma once

// A setting feature over the feature test device: the commands that reached
// the loudspeaker's object, and the two quick writes of one setting.

#include "featuretest.h"

#include <QByteArray>
#include <QList>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace feature_test {

using Fake = FakeLumoObjects;

// The parameter bytes of a command as they travel: big-endian.
inline QByteArray uint16Bytes(quint16 value)
{
    const char bytes[] = {char(value >> 8), char(value & 0xff)};
    return QByteArray(bytes, 2);
}

inline QByteArray int8Bytes(qint8 value)
{
    return QByteArray(1, char(value));
}

template <typename Feature>
class SettingFeatureTest : public FeatureTest<Feature>
{
protected:
    using Base = FeatureTest<Feature>;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        this->device.fake().clearReceived();
    }

    // The commands received for object with method {defLevel, index}.
    QList<Ocp1::Command> commandsFor(OcaONo object, OcaMethodID method) const
    {
        QList<Ocp1::Command> found;
        for (const Ocp1::Command& command : this->device.fake().receivedCommands()) {
            if (command.targetONo == object && command.methodId.defLevel == method.defLevel &&
                command.methodId.methodIndex == method.methodIndex)
                found.append(command);
        }
        return found;
    }

    bool subscribed(OcaONo object) const
    {
        return waitFor([&] { return this->device.fake().subscribedObjects().contains(object); });
    }

    // Waits for the object's subscription, then forgets the log so far.
    void waitForSubscription(OcaONo object)
    {
        ASSERT_TRUE(subscribed(object));
        FeatureTestDevice::settle();
        this->log.clear();
    }

    // Two writes of one setting, the second sent once the first reached the
    // loudspeaker; the first one's reply is lost, so only the second can end
    // it. Expects both to end true, the first without another attempt.
    void expectSecondWriteSupersedesFirst(OcaONo object, OcaMethodID method,
                                          const std::function<QFuture<bool>()>& first,
                                          const std::function<QFuture<bool>()>& second,
                                          const QByteArray& secondBytes, const char* methodName)
    {
        FakeLoudspeaker& fake = this->device.fake();
        fake.dropReply(fake.repliesSent() + 1);

        const QFuture<bool> firstFuture = first();
        ASSERT_TRUE(waitFor([&] { return commandsFor(object, method).size() == 1; }));
        const QFuture<bool> secondFuture = second();

        ASSERT_TRUE(waitForFinished(firstFuture));
        ASSERT_FALSE(firstFuture.isCanceled());
        EXPECT_TRUE(firstFuture.result());
        ASSERT_TRUE(waitForFinished(secondFuture));
        ASSERT_FALSE(secondFuture.isCanceled());
        EXPECT_TRUE(secondFuture.result());

        const QList<Ocp1::Command> commands = commandsFor(object, method);
        ASSERT_EQ(commands.size(), 2);
        EXPECT_EQ(commands.last().parameters.data, secondBytes);

        // Ended by the second write, not by its own lost reply timing out.
        const std::vector<std::string> lines = this->log.messages();
        const std::string superseded =
            std::string("finished with error: \"[") + methodName + ", Superseded]\"";
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [&](const std::string& line) { return contains(line, superseded.c_str()); }),
                  1);
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
            return contains(line, "Timeout");
        }));
    }
};

} // namespace feature_test
