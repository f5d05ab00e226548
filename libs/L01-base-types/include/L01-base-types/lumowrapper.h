#pragma once

#include <common/loggedocacalls.h>

#include <lumo-oca/lumodevice.h>

#include <QHostAddress>
#include <QMetaMethod>

#include <chrono>
#include <memory>

// The connection of one loudspeaker found on the network: the loudspeaker's
// OCA client with the system's timing, bound to the address and port it
// was announced at, reconnecting by itself once auto-reconnect is on.
//
// fading is true while there is no connection in the Connected state; each
// flip is reported once. validated only ever goes from false to true.
//
// Always made by create() and shared: the device detector's entries and the
// loudspeaker's feature objects hold it.
class LumoWrapper : public lumo_oca::LumoDevice
{
    Q_OBJECT
    Q_PROPERTY(bool validated READ validated NOTIFY validatedChanged)
    Q_PROPERTY(bool fading READ fading NOTIFY fadingChanged)
    Q_PROPERTY(
        bool autoreconnect READ autoreconnect WRITE setAutoreconnect NOTIFY autoreconnectChanged)

public:
    // How long a reconnect attempt waits for the loudspeaker's first message.
    static constexpr std::chrono::seconds reconnectTimeout{3};

    // The last reference may go inside one of the wrapper's own signals, so
    // the wrapper is deleted from the event loop, not in place.
    static std::shared_ptr<LumoWrapper> create(const QHostAddress& address, unsigned short port);

    // Does not connect.
    LumoWrapper(const QHostAddress& address, unsigned short port);
    ~LumoWrapper() override;

    bool validated() const;
    bool fading() const;
    bool autoreconnect() const;

    void markValidated();
    void setValidated(bool validated);
    void setFading(bool fading);
    // Switching it on while Disconnected connects at once.
    void setAutoreconnect(bool autoreconnect);

    // Opens the connection to the announced address and port; the outcome
    // arrives as state changes.
    void connectToDevice();

    // For the wrapper's own logged calls: they carry no device id.
    LoggedOcaCalls::Context loggedOcaCallsContext();

Q_SIGNALS:
    void validatedChanged(bool validated);
    void fadingChanged(bool fading);
    void autoreconnectChanged(bool autoreconnect);
    // Emitted by the device factory, with false, for a loudspeaker the
    // system does not control; never by the wrapper itself.
    void deviceTypeDetected(bool isTessel);

protected:
    // The wrapper's own signals never touch the loudspeaker's subscriptions.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private Q_SLOTS:
    void onStateChanged();

private:
    bool isOurSignal(const QMetaMethod& signal) const;

    class Private;
    const std::unique_ptr<Private> d;
};
