/*
 * Implements the keep-alive policy with three timers. start() sends a keep-alive request
 * immediately, arms the repeating keep-alive timer, and starts the first-message timer. Each sent
 * message restarts the keep-alive timer, so requests come only after an idle interval. Each
 * received message stops the first-message timer and restarts the watchdog, and the first one
 * after each start() emits firstMessageReceived. Expiry of either the watchdog or the
 * first-message timer emits deviceKeepAlivePeriodExpired.
 */
#include <oca/ocp1heartbeat.h>

#include <QTimer>

using namespace std::chrono_literals;

class Ocp1Heartbeat::Private
{
public:
    Private(Ocp1Heartbeat* q, int seconds, std::chrono::milliseconds keepAliveInterval,
            std::chrono::milliseconds firstMessageTimeout);

    Ocp1Heartbeat* const q;
    // This value is passed along with every keep-alive request.
    const int keepAliveTimeInSeconds;
    QTimer keepAliveTimer;
    QTimer watchdogTimer;
    QTimer firstMessageTimer;
    bool firstMessageSeen = false;
};

Ocp1Heartbeat::Private::Private(Ocp1Heartbeat* q, int seconds,
                                std::chrono::milliseconds keepAliveInterval,
                                std::chrono::milliseconds firstMessageTimeout)
    : q(q)
    , keepAliveTimeInSeconds(seconds)
    , keepAliveTimer(q)
    , watchdogTimer(q)
    , firstMessageTimer(q)
{
    const std::chrono::milliseconds period = std::chrono::seconds(seconds);
    // For example, 5 seconds gives a keep-alive every 5000 ms and a 15000 ms watchdog. The
    // first-message timeout is also 15000 ms unless a positive override is given.
    const std::chrono::milliseconds watchdog = 3 * period;

    keepAliveTimer.setSingleShot(false);
    // A zero or negative override falls back to the period.
    keepAliveTimer.setInterval(keepAliveInterval > 0ms ? keepAliveInterval : period);
    watchdogTimer.setSingleShot(true);
    watchdogTimer.setInterval(watchdog);
    firstMessageTimer.setSingleShot(true);
    firstMessageTimer.setInterval(firstMessageTimeout > 0ms ? firstMessageTimeout : watchdog);

    // Each emit is the last step of its handler: a receiver may delete us.
    QObject::connect(&keepAliveTimer, &QTimer::timeout, q, [this] {
        Q_EMIT this->q->deviceRequiresKeepAliveMessage(keepAliveTimeInSeconds);
    });
    QObject::connect(&watchdogTimer, &QTimer::timeout, q, [this] {
        // Stopping requests on a watchdog expiry leaves them off until start() runs again. A
        // first-message timeout leaves them running.
        keepAliveTimer.stop();
        Q_EMIT this->q->deviceKeepAlivePeriodExpired();
    });
    QObject::connect(&firstMessageTimer, &QTimer::timeout, q,
                     [this] { Q_EMIT this->q->deviceKeepAlivePeriodExpired(); });
}

Ocp1Heartbeat::Ocp1Heartbeat(int keepAliveTimeInSeconds, QObject* parent)
    : Ocp1Heartbeat(keepAliveTimeInSeconds, 0ms, 0ms, parent)
{
}

Ocp1Heartbeat::Ocp1Heartbeat(int keepAliveTimeInSeconds,
                             std::chrono::milliseconds keepAliveInterval,
                             std::chrono::milliseconds firstMessageTimeout, QObject* parent)
    : OcaKeepAlive(parent)
    , d(std::make_unique<Private>(this, keepAliveTimeInSeconds, keepAliveInterval,
                                  firstMessageTimeout))
{
}

Ocp1Heartbeat::~Ocp1Heartbeat() = default;

bool Ocp1Heartbeat::isActive() const
{
    // Only the keep-alive timer is checked, so a watchdog expiry makes this false while a
    // first-message timeout does not.
    return d->keepAliveTimer.isActive();
}

int Ocp1Heartbeat::keepAliveTimeInSeconds() const
{
    return d->keepAliveTimeInSeconds;
}

std::chrono::milliseconds Ocp1Heartbeat::keepAliveInterval() const
{
    return d->keepAliveTimer.intervalAsDuration();
}

std::chrono::milliseconds Ocp1Heartbeat::watchdogInterval() const
{
    return d->watchdogTimer.intervalAsDuration();
}

std::chrono::milliseconds Ocp1Heartbeat::firstMessageTimeout() const
{
    return d->firstMessageTimer.intervalAsDuration();
}

void Ocp1Heartbeat::start()
{
    // The flag is reset so that the first message after a restart is reported again. The watchdog
    // is not armed until a message arrives.
    d->firstMessageSeen = false;
    d->keepAliveTimer.start();
    d->firstMessageTimer.start();
    // The first request goes out at once rather than after one interval.
    Q_EMIT deviceRequiresKeepAliveMessage(d->keepAliveTimeInSeconds);
}

void Ocp1Heartbeat::onMessageReceived()
{
    d->firstMessageTimer.stop();
    // Restarting the watchdog measures its deadline from the latest message.
    d->watchdogTimer.start();
    if (!d->firstMessageSeen) {
        d->firstMessageSeen = true;
        Q_EMIT firstMessageReceived();
    }
}

void Ocp1Heartbeat::onMessageSent()
{
    // Restarting the timer means a request is sent only after a full interval with no outgoing
    // traffic.
    d->keepAliveTimer.start();
}
