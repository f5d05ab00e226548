/*
 * Times repeated reads of a device. schedule arms a single-shot timer whose firing counts a try
 * and emits due. tryFailed doubles the next pause up to a ceiling, and reset returns to the first
 * pause. Tries whose number isLogged rejects are quiet, and severity uses that to lower log
 * records.
 */
#include <L04-subcontroller-base/rereadschedule.h>

#include <algorithm>

RereadSchedule::RereadSchedule(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // Never sooner than the pause.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_tries;
        m_trying = true;
        m_lastPause = m_timer.interval();
        if (quiet())
            m_quietHold.emplace(m_device);
        Q_EMIT due();
    });
}

RereadSchedule::~RereadSchedule() = default;

void RereadSchedule::setPauses(const Pauses& pauses)
{
    m_pauses = pauses;
    m_next = pauses.first;
}

void RereadSchedule::setDevice(lumo_oca::LumoDevice* device)
{
    m_device = device;
}

void RereadSchedule::schedule()
{
    // A waiting timer is not restarted, so repeated calls keep the first deadline; after stop
    // nothing is scheduled, and reset does not lift the stop.
    if (m_stopped || m_timer.isActive())
        return;
    m_timer.start(m_next);
}

bool RereadSchedule::isWaiting() const
{
    return m_timer.isActive();
}

void RereadSchedule::stop()
{
    m_stopped = true;
    m_timer.stop();
    endTry();
}

bool RereadSchedule::isStopped() const
{
    return m_stopped;
}

void RereadSchedule::tryFailed()
{
    endTry();
    // Example with first 1000 and longest 8000: pauses go 1000, 2000, 4000, 8000, 8000.
    m_next = std::min(m_next * 2, m_pauses.longest);
}

void RereadSchedule::reset()
{
    endTry();
    m_tries = 0;
    m_next = m_pauses.first;
}

int RereadSchedule::tries() const
{
    return m_tries;
}

qint64 RereadSchedule::lastPause() const
{
    return m_lastPause;
}

bool RereadSchedule::isTrying() const
{
    return m_trying;
}

bool RereadSchedule::quiet() const
{
    return m_trying && !isLogged(m_tries);
}

Logging::Severity RereadSchedule::severity(Logging::Severity loud) const
{
    return quiet() ? std::min(loud, Logging::Debug) : loud;
}

void RereadSchedule::endTry()
{
    m_trying = false;
    m_quietHold.reset();
}

bool RereadSchedule::isLogged(int tryNumber)
{
    constexpr int everyLater = 64;
    // Below 64 only powers of two pass (1, 2, 4 … 32); from then on every 64th try passes.
    if (tryNumber < everyLater)
        return (tryNumber & (tryNumber - 1)) == 0;
    return tryNumber % everyLater == 0;
}
