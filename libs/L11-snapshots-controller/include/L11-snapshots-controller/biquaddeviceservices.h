#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <common/singleton.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QAbstractItemModel;
class BiquadDeviceServicesPrivate;

// The delays of the filter-bank command runs; tests shorten them.
struct BiquadDeviceServicesTimings
{
    // From the end of a run to its final state.
    std::chrono::milliseconds settle{3000};
    // From success to closeAppRequested().
    std::chrono::milliseconds closeDelay{2000};
};

// Acts on the filter bank each ready loudspeaker keeps in its own memory:
// tells whether any loudspeaker has edited filters, stores or restores the
// edited ones as one command with a retry (for a dialog before quitting),
// and stores every loudspeaker's bank after an applied snapshot.
class BiquadDeviceServices : public QObject, public Singleton<BiquadDeviceServices>
{
    Q_OBJECT
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString commandName READ commandName NOTIFY commandNameChanged)

public:
    enum State {
        state_AskStoreOrRestore = 0,
        state_WaitStore = 1,
        state_WaitRestore = 2,
        state_CommandSuccess = 3,
        state_CommandFail = 4,
    };
    Q_ENUM(State)

    enum Command {
        NoCommand = 0,
        StoreCommand = 1,
        RestoreCommand = 2,
    };

    using Timings = BiquadDeviceServicesTimings;

    // Singleton<ExtendedDevicesLists> must be set.
    explicit BiquadDeviceServices(Timings timings = Timings());
    ~BiquadDeviceServices() override;

    // The QML singleton "BiquadDeviceServices" 1.0 under uri; QML never owns
    // it.
    static void registerTypes(const char* uri);

    int state() const;
    QString commandName() const;
    void setState(int value);
    void setLastCommandState(int value);

    Q_INVOKABLE bool biquadsUpdated();
    Q_INVOKABLE void storeAllBiquads();
    Q_INVOKABLE void restoreAllBiquads();
    // Runs the last command again; nothing before the first one.
    Q_INVOKABLE void retryCommand();
    // Stores every ready loudspeaker's bank, edited or not: one entry per
    // loudspeaker, empty where its store was canceled. Canceled at once
    // without loudspeakers.
    Q_INVOKABLE QFuture<QList<std::optional<bool>>> storeBiquads();

Q_SIGNALS:
    void stateChanged();
    void commandNameChanged();
    void closeAppRequested();
    void biquadsStored();

private:
    QList<DeviceControllerPtr> getDevices() const;
    void sendBiquadCommandToAllDevices();
    void goToSuccessState();

    const std::unique_ptr<BiquadDeviceServicesPrivate> d;
};
