#pragma once

// The stored settings of the emulated features, kept in a temporary folder
// of the test process, and the helpers their tests share.

#include <L03-features/emulated/emfeaturesbase.h>
#include <L03-features/emulated/emsettings.h>

#include <L01-base-types/uidtype.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>
#include <tessel_test/settingsfolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>

#include <gmock/gmock.h>

#include <limits>
#include <string>
#include <vector>

namespace emulated_test {

using tessel_test::waitFor;
using tessel_test::waitForFinished;

// Draws that make every read answer at once, or every read wait.
inline quint64 immediateDraw()
{
    return 0;
}
inline quint64 delayedDraw()
{
    return std::numeric_limits<quint64>::max();
}

// A settings store that counts what it is asked to save.
class CountingSettings : public EmDeviceFeatures::EmSettings
{
public:
    void save(const QVariant& value) override
    {
        saved.push_back(value);
        EmSettings::save(value);
    }

    std::vector<QVariant> saved;
};

// The application's settings in a folder of this process, emptied before
// every test.
class EmulatedTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { tessel_test::useTemporarySettingsFolder(); }

    void SetUp() override
    {
        QSettings().clear();
        log.clear();
    }

    void TearDown() override { settle(); }

    static void settle() { tessel_test::settle(); }

    static QString key(const UidType& uid, const QString& feature)
    {
        return QStringLiteral("Devices/%1/Features/%2/value").arg(uid.toString(), feature);
    }

    // Read back from the file, through a settings object of its own.
    static QVariant stored(const UidType& uid, const QString& feature)
    {
        const QSettings file(QSettings().fileName(), QSettings::IniFormat);
        return file.value(key(uid, feature));
    }

    static void store(const UidType& uid, const QString& feature, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key(uid, feature), value);
    }

    // The messages of one module at one severity.
    std::vector<std::string> lines(const char* module, Logging::Severity severity) const
    {
        std::vector<std::string> found;
        const auto messages = log.messages();
        const auto modules = log.modules();
        const auto severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules.at(i) == module && severities.at(i) == severity)
                found.push_back(messages.at(i));
        }
        return found;
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    const UidType uid = UidType::fromString(QStringLiteral("00000000000000010000000000000e01"));
    const UidType otherUid =
        UidType::fromString(QStringLiteral("00000000000000010000000000000e02"));
};

} // namespace emulated_test
