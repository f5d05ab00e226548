/*
 * A test fixture that builds the snapshots controller and registers a factory giving every
 * emulated loudspeaker a GatedStoreBiquads filter bank. The factory and the fixture share the gate
 * table and the call counter through shared pointers. A test therefore sets a loudspeaker's gate
 * before the controller stores or restores, then reads the counter afterwards. Snapshots are
 * persisted as JSON under the "snapshots" settings key, and the helpers here read and write that
 * key directly. The destructor lets the emulated timers finish, then destroys the services and
 * then the controller.
 */
#pragma once

// The snapshots controller over the real system controller and emulated
// loudspeakers, with short timers, a fixed clock and the settings in a
// folder of the test. The loudspeakers' filter bank is a double whose store
// and restore a test may hold, fail or cancel.

#include "systemcontrollertest.h"

#include <L11-snapshots-controller/biquaddeviceservices.h>
#include <L11-snapshots-controller/snapshotscontroller.h>
#include <L11-snapshots-controller/snapshotssettings.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <serialisation/structio.h>

#include <QDateTime>
#include <QSettings>

#include <algorithm>
#include <string>

namespace snapshots_test {

using namespace systemcontroller_test;
using namespace std::chrono_literals;

// Six enabled peak bands at their default frequencies, as an equaliser
// snapshot.
inline QJsonValue bandsWithGain(float gain, float q)
{
    QVector<IBiquadsSettingsData::BandParameter> bands;
    for (int i = 0; i < 6; ++i) {
        IBiquadsSettingsData::BandParameter band;
        band.index = i;
        band.enabled = true;
        band.type = IBiquadsSettingsData::FilterTypes(1);
        band.f = IBiquadsSettingsData::BandParameter::defaultF(i);
        band.g = gain;
        band.q = q;
        bands.append(band);
    }
    return StructIO::ssJsonSave(bands, true);
}

// The emulated filter bank; a store or restore of a gated loudspeaker waits
// for the test's promise, or fails at once without one.
class GatedStoreBiquads : public EmDeviceFeatures::EmBiquadsSettings
{
public:
    using Gates = QHash<UidType, std::optional<QtTools::Promise<bool>>>;

    // The uid passed here is kept as m_uid, and that value is what the gate table is looked up by.
    GatedStoreBiquads(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                      const std::shared_ptr<Gates>& gates, const std::shared_ptr<int>& calls)
        : EmBiquadsSettings(wrapper, uid, std::shared_ptr<EmDeviceFeatures::EmSettings>())
        , m_uid(uid)
        , m_gates(gates)
        , m_calls(calls)
    {
    }

    QFuture<bool> storeFiltersCoeffs() override
    {
        // The counter goes up before the gate is checked, so held, cancelled and ungated calls are
        // all counted.
        ++*m_calls;
        return gated([this] { return EmBiquadsSettings::storeFiltersCoeffs(); });
    }
    QFuture<bool> restoreFiltersCoeffs() override
    {
        ++*m_calls;
        return gated([this] { return EmBiquadsSettings::restoreFiltersCoeffs(); });
    }

private:
    template <typename Run>
    QFuture<bool> gated(Run run)
    {
        // With no entry for this loudspeaker, the real emulated store or restore runs. An entry
        // holding an empty optional yields a cancelled future. An entry holding a promise returns
        // that promise's future, which resolves only when the test fulfils it.
        const auto gate = m_gates->find(m_uid);
        if (gate == m_gates->end())
            return run();
        if (!gate.value())
            return QtTools::createCanceledFuture<bool>();
        // While gated, the base store or restore is never called, so fulfilling the promise only
        // reports a result and changes no filter coefficients.
        return gate.value()->future();
    }

    const UidType m_uid;
    const std::shared_ptr<Gates> m_gates;
    const std::shared_ptr<int> m_calls;
};

class SnapshotsTest : public SystemControllerTest
{
protected:
    SnapshotsTest()
    {
        // The default member initialisers have already run before this body executes, so gates and
        // bankCalls are non-null when the lambda copies them. Each feature the factory creates
        // therefore shares the fixture's table and counter.
        Singleton<DeviceFeaturesFactorySingleton>::instance()->registerFeature(
            EmDeviceFeatures::EmBiquadsSettings::GetNames(),
            [gates = gates,
             calls = bankCalls](const std::shared_ptr<LumoWrapper>& wrapper,
                                const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                auto feature = std::make_shared<GatedStoreBiquads>(wrapper, uid, gates, calls);
                // Every feature draws zero from its random source, so features built for different
                // loudspeakers behave alike.
                feature->setRandomSource([]() -> quint64 { return 0; });
                return feature;
            });
    }

    ~SnapshotsTest() override
    {
        // An emulated loudspeaker confirms commands on timers of their own
        // that outlive it: let the ones still due fire.
        if (*bankCalls > 0 || !system.devices.devices().isEmpty())
            QTest::qWait(400);
        // The services go first, then the controller, and both are destroyed before the base
        // fixture's controller and devices.
        services.reset();
        snapshots.reset();
    }

    static SnapshotsController::Timings shortTimings()
    {
        SnapshotsController::Timings timings;
        timings.syncWait = 400ms;
        timings.lastSettingsDelay = 60ms;
        timings.startupStoreDelay = 60ms;
        timings.startupWait = 3000ms;
        timings.startupPoll = 20ms;
        return timings;
    }

    SnapshotsController& make(SnapshotsController::Timings timings = shortTimings())
    {
        // The clock lambda returns the fixed now, so any time the controller records equals
        // nowText(). The lambda captures this, which is why the destructor resets the controller.
        snapshots = std::make_unique<SnapshotsController>(*controller, system.devicesModel, timings,
                                                          [this] { return now; });
        return *snapshots;
    }

    BiquadDeviceServices& makeServices()
    {
        BiquadDeviceServices::Timings timings;
        timings.settle = 30ms;
        timings.closeDelay = 30ms;
        services = std::make_unique<BiquadDeviceServices>(timings);
        return *services;
    }

    static QVariant storedValue(const char* key = "snapshots")
    {
        return QSettings().value(QString::fromLatin1(key));
    }

    static SnapshotsSettings storedRecord()
    {
        SnapshotsSettings record;
        StructIO::ssJsonLoad(storedValue().toJsonValue(), record, true);
        return record;
    }

    static void store(const SnapshotsSettings& record)
    {
        QSettings().setValue(QStringLiteral("snapshots"),
                             QVariant::fromValue(StructIO::ssJsonSave(record, true)));
    }

    // Records of the controller written by one of its functions.
    int recordsOf(const char* function) const
    {
        // The two vectors are indexed in parallel. The function name is matched by substring, so
        // "store" also counts records from a function named storeAll.
        const std::vector<std::string> functions = log.functions();
        const std::vector<std::string> modules = log.modules();
        int count = 0;
        for (std::size_t i = 0; i < functions.size(); ++i) {
            if (modules[i] == "SnapshotsController" &&
                functions[i].find(function) != std::string::npos)
                ++count;
        }
        return count;
    }

    bool logged(const std::string& module, const std::string& text) const
    {
        const auto lines = linesOf(module);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    QString nowText() const { return now.toString(Qt::ISODateWithMs); }

    // The current system's snapshot with another system mode.
    QJsonValue snapshotInMode(ModeController::DeviceMode mode)
    {
        AudioSystemController::SnapshotData data;
        // Only systemConfig is replaced, and with default settings apart from mode, so every other
        // system setting in the result is reset. The local system here shadows the fixture's
        // system member.
        AudioSystemController::SnapshotData::fromJson(data, controller->makeSnapshot());
        AudioSystemSettingsData::Settings system;
        system.mode = mode;
        data.systemConfig = StructIO::ssJsonSave(system, true);
        return AudioSystemController::SnapshotData::toJson(data);
    }

    const QDateTime now{QDate(2026, 1, 2), QTime(3, 4, 5, 678)};
    const std::shared_ptr<GatedStoreBiquads::Gates> gates =
        std::make_shared<GatedStoreBiquads::Gates>();
    // This is a single counter for stores and restores across all loudspeakers.
    const std::shared_ptr<int> bankCalls = std::make_shared<int>(0);
    std::unique_ptr<SnapshotsController> snapshots;
    std::unique_ptr<BiquadDeviceServices> services;
};

} // namespace snapshots_test
