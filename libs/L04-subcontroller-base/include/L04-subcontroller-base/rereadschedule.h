#pragma once

#include <common/loggedocacalls.h>
#include <logging/record.h>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

// When reads that failed for good are tried again: after a pause that
// starts at first, doubles after every try that fails again and stops
// growing at longest, until everything has been read or the tries stop for
// good.
//
// A read that never succeeds must not fill the log: the first try and a few
// after it (the 2nd, 4th, 8th, 16th and 32nd) write their lines as they
// are, later ones only every 64th, which at the longest pause of a minute
// is about one an hour. The other tries are quiet: what they would write
// above Debug goes at Debug, the logged calls to the loudspeaker included
// (which it keeps quiet while such a try runs).
class RereadSchedule : public QObject
{
    Q_OBJECT

public:
    struct Pauses
    {
        std::chrono::milliseconds first{5000};
        std::chrono::milliseconds longest{60000};
    };

    explicit RereadSchedule(QObject* parent = nullptr);
    ~RereadSchedule() override;

    // Tests shorten them; a pause that runs keeps its length.
    void setPauses(const Pauses& pauses);
    // The loudspeaker kept quiet during a quiet try; none by default.
    void setDevice(lumo_oca::LumoDevice* device);

    // Starts the pause before the next try, unless one runs already or the
    // tries were stopped.
    void schedule();
    bool isWaiting() const;
    // For good: no pause runs, none starts.
    void stop();
    bool isStopped() const;

    // The try that ran has failed: the next pause is twice as long, at most
    // the longest.
    void tryFailed();
    // Everything was read: the tries count afresh from the first pause.
    void reset();

    // Tries since everything was last read; the running one counted.
    int tries() const;
    // The pause that ran before the latest try, in ms.
    qint64 lastPause() const;
    // From due() until tryFailed() or reset().
    bool isTrying() const;
    // A try runs whose lines are kept to Debug.
    bool quiet() const;
    // loud, or Debug in a quiet try.
    Logging::Severity severity(Logging::Severity loud) const;

    // Whether try number (from 1) writes its lines as they are.
    static bool isLogged(int tryNumber);

Q_SIGNALS:
    // The pause is over: a try starts, counted in tries().
    void due();

private:
    void endTry();

    QTimer m_timer;
    QPointer<lumo_oca::LumoDevice> m_device;
    std::optional<LoggedOcaCalls::QuietHold> m_quietHold;
    Pauses m_pauses;
    std::chrono::milliseconds m_next = m_pauses.first;
    qint64 m_lastPause = 0;
    int m_tries = 0;
    bool m_trying = false;
    bool m_stopped = false;
};
