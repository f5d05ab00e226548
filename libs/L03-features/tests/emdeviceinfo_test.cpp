/*
 * Checks the emulated device-info feature. With nothing stored every text reads empty. A
 * device-name write is applied after a delay, reported through the setter-done signal rather than
 * the change signal, logged, stored under the feature's class name, and read back by the next
 * object for the same loudspeaker. A stored name of another type is read as text. The emulation
 * setters for MAC, name, serial number and model report a value only once when it is repeated, and
 * they store nothing. An identify command is still confirmed after its feature is gone, while a
 * pending read or write is canceled.
 */
#include "emulatedtest.h"

#include <L03-features/emulated/emdeviceinfo.h>

using namespace emulated_test;
using namespace EmDeviceFeatures;
using testing::ElementsAre;

namespace {

// Test fixture that builds the feature with no parent and no settings. By default it uses the
// immediate source, so a getter's result() is already available when it returns.
class EmDeviceInfoTest : public EmulatedTest
{
protected:
    std::shared_ptr<EmDeviceInfo> make(quint64 (*draw)() = &immediateDraw)
    {
        auto info = std::make_shared<EmDeviceInfo>(nullptr, uid, nullptr);
        info->setRandomSource(draw);
        return info;
    }
};

TEST_F(EmDeviceInfoTest, EmptyWithNothingStored)
{
    const auto info = make();
    // The name list holds the interface first and the concrete class second.
    EXPECT_EQ(info->names(), QStringList({"IDeviceInfo", "EmDeviceInfo"}));
    EXPECT_EQ(info->getDeviceName().result(), QString());
    EXPECT_EQ(info->getMac().result(), QString());
    EXPECT_EQ(info->getSerialNumber().result(), QString());
    EXPECT_EQ(info->getModelName().result(), QString());
}

TEST_F(EmDeviceInfoTest, NameKeptAcrossObjects)
{
    {
        // The delayed source makes the write take at least 200 ms, which the clock check below
        // confirms.
        const auto info = make(&delayedDraw);
        std::vector<QString> done;
        int changed = 0;
        QObject::connect(info.get(), &EmDeviceInfo::deviceNameSetterDone, info.get(),
                         [&](const QString& name) { done.push_back(name); });
        QObject::connect(info.get(), &EmDeviceInfo::deviceNameChanged, info.get(),
                         [&] { ++changed; });
        QElapsedTimer clock;
        clock.start();
        QFuture<bool> write = info->setDeviceName(QStringLiteral("Desk left"));
        ASSERT_TRUE(waitForFinished(write));
        EXPECT_GE(clock.elapsed(), 200);
        EXPECT_TRUE(write.result());
        EXPECT_THAT(done, ElementsAre(QStringLiteral("Desk left")));
        // Applying the write emits only the setter-done signal, not the change signal.
        EXPECT_EQ(changed, 0);
        EXPECT_THAT(lines("DF_EmDeviceInfo", Logging::Debug),
                    ElementsAre("Applied device name: \"Desk left\""));
    }
    // Checked after the object has been destroyed: the name is kept as a QString under the class
    // name.
    EXPECT_EQ(stored(uid, QStringLiteral("EmDeviceInfo")), QVariant(QStringLiteral("Desk left")));
    EXPECT_EQ(make()->getDeviceName().result(), QStringLiteral("Desk left"));
}

TEST_F(EmDeviceInfoTest, StoredNameOfAnotherTypeReadAsText)
{
    // Each case overwrites the same key before a fresh object reads it. A number, a byte array and
    // a bool all come back as their text, for example 42 as "42".
    const std::vector<std::pair<QVariant, QString>> cases{
        {42, QStringLiteral("42")},
        // A byte array stays one in the file.
        {QByteArray("Desk"), QStringLiteral("Desk")},
        {true, QStringLiteral("true")}};
    for (const auto& [value, name] : cases) {
        store(uid, QStringLiteral("EmDeviceInfo"), value);
        EXPECT_EQ(make()->getDeviceName().result(), name);
    }
}

TEST_F(EmDeviceInfoTest, EmulationChangesReportedOnceAndNotKept)
{
    {
        const auto info = make();
        std::vector<QString> macs;
        QObject::connect(info.get(), &EmDeviceInfo::macChanged, info.get(),
                         [&](const QString& mac) { macs.push_back(mac); });
        // Setting the same MAC twice emits the change signal once, and that signal carries the new
        // value.
        info->setMac(QStringLiteral("00:11:22:33:44:55"));
        info->setMac(QStringLiteral("00:11:22:33:44:55"));
        EXPECT_THAT(macs, ElementsAre(QStringLiteral("00:11:22:33:44:55")));
        EXPECT_EQ(info->getMac().result(), QStringLiteral("00:11:22:33:44:55"));

        int names = 0;
        QObject::connect(info.get(), &EmDeviceInfo::deviceNameChanged, info.get(),
                         [&] { ++names; });
        info->setEmDeviceName(QStringLiteral("Side"));
        info->setEmDeviceName(QStringLiteral("Side"));
        EXPECT_EQ(names, 1);
        info->setSerialNumber(QStringLiteral("S1"));
        info->setModelName(QStringLiteral("Lumo 5"));
        EXPECT_EQ(info->getSerialNumber().result(), QStringLiteral("S1"));
        EXPECT_EQ(info->getModelName().result(), QStringLiteral("Lumo 5"));
    }
    // None of the emulation setters stores anything, so the next object starts empty again.
    EXPECT_FALSE(stored(uid, QStringLiteral("EmDeviceInfo")).isValid());
    const auto again = make();
    EXPECT_EQ(again->getMac().result(), QString());
    EXPECT_EQ(again->getDeviceName().result(), QString());
}

TEST_F(EmDeviceInfoTest, IdentifyConfirmedAfterTheFeatureHasGone)
{
    auto info = make();
    QFuture<bool> identify = info->triggerIdentify();
    // The temporary pointer is the only owner and it dies at the end of this statement, so this
    // delayed read is left pending on a destroyed feature.
    QFuture<QString> name = make(&delayedDraw)->getDeviceName();
    QFuture<bool> write;
    {
        auto doomed = make(&delayedDraw);
        write = doomed->setDeviceName(QStringLiteral("Lost"));
    }
    info.reset();
    ASSERT_TRUE(waitForFinished(identify));
    ASSERT_TRUE(waitForFinished(name));
    ASSERT_TRUE(waitForFinished(write));
    EXPECT_TRUE(identify.result());
    EXPECT_TRUE(name.isCanceled());
    EXPECT_TRUE(write.isCanceled());
    EXPECT_FALSE(stored(uid, QStringLiteral("EmDeviceInfo")).isValid());
    // The identify command is logged at verbose level. The canceled read and write add no line.
    EXPECT_THAT(lines("DF_EmDeviceInfo", Logging::Verb), ElementsAre("Command: Trigger identify"));
}

} // namespace
