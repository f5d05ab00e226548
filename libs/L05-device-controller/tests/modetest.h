#pragma once

// What the mode tests share: fake features with the loudspeaker's
// cross-mode subcontroller, short fetch timings, the captured log and
// waiting on the event loop.

#include <L02-features-base/ibiquadssettings.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>

#include <fake_features/fakefeatures.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

namespace mode_test {

using namespace std::chrono_literals;
using fake_features::FakeFeatureSet;
using tessel_test::waitFor;
using tessel_test::waitForFinished;

// Quick retries; the watchdog stays long, so that an answer a test gives is
// never overtaken by it on a loaded machine.
inline SubcontrollerBase::FetchTimings shortTimings()
{
    SubcontrollerBase::FetchTimings timings;
    timings.watchdog = 2000ms;
    timings.retryDelay = 10ms;
    return timings;
}

// Runs queued calls and deferred deletions without waiting on the clock.
using tessel_test::settle;

inline tessel_test::LogCapture& capturedLog()
{
    return tessel_test::LogCapture::instance();
}

// The captured lines of the named modules, each as "<severity> <message>"
// with severity V, D, I, W, E or C.
inline std::vector<std::string> linesOf(std::vector<std::string> modules,
                                        Logging::Severity lowest = Logging::Verb)
{
    static const char letters[] = "VDIWEC";
    const auto messages = capturedLog().messages();
    const auto recorded = capturedLog().modules();
    const auto severities = capturedLog().severities();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const bool named =
            std::find(modules.begin(), modules.end(), recorded.at(i)) != modules.end();
        if (named && severities.at(i) >= lowest)
            lines.push_back(std::string(1, letters[int(severities.at(i))]) + " " + messages.at(i));
    }
    return lines;
}

inline std::vector<std::string> errorsOf(std::vector<std::string> modules)
{
    return linesOf(std::move(modules), Logging::Error);
}

// Every captured Error or Critical line of any module, each as
// "[<module>] <severity> <message>", so that a test sees who logged it.
inline std::vector<std::string> errorsByModule()
{
    const auto messages = capturedLog().messages();
    const auto recorded = capturedLog().modules();
    const auto severities = capturedLog().severities();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (severities.at(i) >= Logging::Error)
            lines.push_back("[" + recorded.at(i) + "] " +
                            (severities.at(i) == Logging::Error ? "E " : "C ") + messages.at(i));
    }
    return lines;
}

// The single argument of each emission of a spy.
inline std::vector<QVariant> arguments(const QSignalSpy& spy)
{
    std::vector<QVariant> values;
    for (const QList<QVariant>& emission : spy)
        values.push_back(emission.isEmpty() ? QVariant() : emission.constFirst());
    return values;
}

inline std::string compactJson(const QJsonValue& value)
{
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
}

inline QJsonValue parseJson(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// The loudspeaker's cross-mode subcontroller over the same fakes, as the
// mode controller makes it.
inline std::shared_ptr<CrossModeFunctionSubcontroller> crossModeOf(const FakeFeatureSet& device)
{
    return std::make_shared<CrossModeFunctionSubcontroller>(QJsonValue(), device.pool);
}

// The equaliser's modules, and one band of it.
inline const std::vector<std::string> modules{"AdvanceModeSubcontroller",
                                              "CrossModeFuncSubcontroller"};

inline IBiquadsSettingsData::BandParameter band(int index, bool enabled,
                                                IBiquadsSettingsData::FilterTypes type, quint32 f,
                                                float g, float q)
{
    IBiquadsSettingsData::BandParameter b;
    b.index = index;
    b.enabled = enabled;
    b.type = type;
    b.f = f;
    b.g = g;
    b.q = q;
    return b;
}

} // namespace mode_test
