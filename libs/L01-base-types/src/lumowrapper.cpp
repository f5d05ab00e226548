/*
 * Adds the fading, validated and autoreconnect flags to the OCA client. Each flag changes only
 * through a setter that emits just when the value really flips. State changes drive fading:
 * Connected clears it, and Disconnected sets it and, with autoreconnect on, starts another attempt
 * bounded by reconnectTimeout. connectNotify and disconnectNotify send the four signals declared
 * here to plain QObject handling and all others to the client.
 */
#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <logging/log.h>

LOG_MODULE("LumoWrapper")

using namespace std::chrono_literals;

class LumoWrapper::Private
{
public:
    Private(const QHostAddress& address, unsigned short port)
        : address(address)
        , port(port)
    {
    }

    bool validated = false;
    // Starts true, so a new wrapper counts as having no connection and its first Connected emits
    // fadingChanged(false).
    bool fading = true;
    bool autoreconnect = false;
    const QHostAddress address;
    const unsigned short port;
};

std::shared_ptr<LumoWrapper> LumoWrapper::create(const QHostAddress& address, unsigned short port)
{
    // The deleter only schedules deletion, so the object goes once its thread's event loop gets to
    // it.
    return std::shared_ptr<LumoWrapper>(new LumoWrapper(address, port),
                                        [](LumoWrapper* wrapper) { wrapper->deleteLater(); });
}

LumoWrapper::LumoWrapper(const QHostAddress& address, unsigned short port)
    : lumo_oca::LumoDevice(nullptr)
    , d(std::make_unique<Private>(address, port))
{
    LOG_DEBUG;
    // Connected in the constructor, before anyone can call connectToDevice, so no state change is
    // missed.
    connect(this, &lumo_oca::LumoDevice::stateChanged, this, &LumoWrapper::onStateChanged);
    setCommandInterval(10ms);
    setCommandTimeout(1500ms);
    setHeartbeatInterval(3s);
    setIntervalBetweenKeepAliveMessages(1000ms);
}

LumoWrapper::~LumoWrapper()
{
    LOG_DEBUG;
}

bool LumoWrapper::validated() const
{
    return d->validated;
}

bool LumoWrapper::fading() const
{
    return d->fading;
}

bool LumoWrapper::autoreconnect() const
{
    return d->autoreconnect;
}

void LumoWrapper::markValidated()
{
    LOG_DEBUG;
    // Goes through setValidated, so the first call emits validatedChanged and later calls emit
    // nothing.
    setValidated(true);
}

void LumoWrapper::setValidated(bool validated)
{
    if (d->validated == validated)
        return;
    d->validated = validated;
    Q_EMIT validatedChanged(validated);
}

void LumoWrapper::setFading(bool fading)
{
    if (d->fading == fading)
        return;
    d->fading = fading;
    Q_EMIT fadingChanged(fading);
}

void LumoWrapper::setAutoreconnect(bool autoreconnect)
{
    if (d->autoreconnect == autoreconnect)
        return;
    d->autoreconnect = autoreconnect;
    Q_EMIT autoreconnectChanged(autoreconnect);
    // Only from Disconnected. While Connecting or Connected, switching it on just lets the next
    // Disconnected start the reconnect.
    if (autoreconnect && state() == State::Disconnected)
        connectToDevice();
}

void LumoWrapper::connectToDevice()
{
    LOG_DEBUG;
    LOG_INFO << "Connecting to device: " << Logging::Raw(d->address.toString().toLatin1()) << ":"
             << d->port;
    // Uses the address and port stored at construction.
    LOGGED_OCA_SYNCHRONOUS_CALL(loggedOcaCallsContext(), connectToDevice, d->address, d->port);
}

LoggedOcaCalls::Context LumoWrapper::loggedOcaCallsContext()
{
    // An empty device id, with the wrapper as both client and context object.
    return {QString(), this, this};
}

void LumoWrapper::onStateChanged()
{
    LOG_DEBUG;
    LOG_INFO << "Device (" << Logging::Raw(d->address.toString().toLatin1()) << ":" << d->port
             << ") state changed: " << state();

    switch (state()) {
    case State::Connected:
        setFading(false);
        break;
    case State::Disconnected:
        setFading(true);
        // Also when already fading: a failed attempt ends here too and
        // starts the next one.
        if (d->autoreconnect)
            LOGGED_OCA_SYNCHRONOUS_CALL(loggedOcaCallsContext(), connectToDevice, reconnectTimeout);
        break;
    case State::Connecting:
        break;
    }
}

// Compared as meta methods against the four signals this class declares.
bool LumoWrapper::isOurSignal(const QMetaMethod& signal) const
{
    return signal == QMetaMethod::fromSignal(&LumoWrapper::validatedChanged) ||
        signal == QMetaMethod::fromSignal(&LumoWrapper::fadingChanged) ||
        signal == QMetaMethod::fromSignal(&LumoWrapper::autoreconnectChanged) ||
        signal == QMetaMethod::fromSignal(&LumoWrapper::deviceTypeDetected);
}

void LumoWrapper::connectNotify(const QMetaMethod& signal)
{
    if (isOurSignal(signal))
        QObject::connectNotify(signal);
    else
        lumo_oca::LumoDevice::connectNotify(signal);
}

void LumoWrapper::disconnectNotify(const QMetaMethod& signal)
{
    if (isOurSignal(signal))
        QObject::disconnectNotify(signal);
    else
        lumo_oca::LumoDevice::disconnectNotify(signal);
}
