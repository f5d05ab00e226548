#pragma once

// What the subcontroller tests share: fake features, short fetch timings,
// the captured log and waiting on the event loop.

#include <L04-subcontroller-base/subcontrollerbase.h>

#include <fake_features/fakefeatures.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace subcontroller_test {

using namespace std::chrono_literals;
using fake_features::FakeFeatureSet;
using tessel_test::waitFor;
using tessel_test::waitForFinished;

// Quick retries; the watchdog stays long, so that an answer a test gives is
// never overtaken by it on a loaded machine. Tests of the watchdog shorten
// it themselves.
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

// The captured lines of one module, each as "<severity> <message>" with
// severity D, I, W, E or C; the pool's and the others' lines left out.
inline std::vector<std::string> linesOf(const char* module)
{
    static const char letters[] = "VDIWEC";
    const auto messages = capturedLog().messages();
    const auto modules = capturedLog().modules();
    const auto severities = capturedLog().severities();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (modules.at(i) == module)
            lines.push_back(std::string(1, letters[int(severities.at(i))]) + " " + messages.at(i));
    }
    return lines;
}

inline QStringList calls(const FakeFeatureSet& device)
{
    return device.log->calls();
}

// The single bool argument of each emission of a spy.
inline std::vector<QVariant> arguments(const QSignalSpy& spy)
{
    std::vector<QVariant> values;
    for (const QList<QVariant>& emission : spy)
        values.push_back(emission.isEmpty() ? QVariant() : emission.constFirst());
    return values;
}

} // namespace subcontroller_test
