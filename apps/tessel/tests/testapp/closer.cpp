// Linked into the test build of the application that shows its own window:
// closes that window from inside with the close event a window manager's
// close button sends, and says on standard output what became of each close
// ("Test closer: ..."). The first close comes while a loudspeaker is still
// initializing and the window's flags say so; the next one once every
// loudspeaker is ready and nothing keeps the system busy. Each step follows
// the flags and the loudspeakers' states one pass after the last of them
// changed, so that every binding on them has settled.

#include <emulatedloudspeakers.h>

#include <L01-base-types/devicedetector.h>
#include <L05-device-controller/statehandler.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QtDebug>

#include <optional>
#include <utility>

namespace {

// Loudspeakers added at most while none initializes.
constexpr int maxAdded = 10;

// What a step decides on: the flags the window's controls blocker reads, and
// the state of each loudspeaker of the window's list, in its order.
struct Situation
{
    bool busy = false;
    // Canonical name and DeviceState.
    QVector<std::pair<QString, int>> loudspeakers;

    QStringList in(StateHandler::DeviceState state) const
    {
        QStringList names;
        for (const auto& [name, loudspeakerState] : loudspeakers) {
            if (loudspeakerState == state)
                names.append(name);
        }
        return names;
    }

    bool operator==(const Situation& other) const
    {
        return busy == other.busy && loudspeakers == other.loudspeakers;
    }
};

class Closer : public QObject
{
public:
    explicit Closer(QObject* parent)
        : QObject(parent)
    {
        parent->installEventFilter(this);
    }

protected:
    // The main window is shown while its document loads, after every object
    // of the system has been made.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* const window = qobject_cast<QQuickWindow*>(watched);
        if (!window || event->type() != QEvent::Show || m_window)
            return false;
        m_window = window;
        parent()->removeEventFilter(this);
        // The first thing the event loop does, before any timer runs out.
        requestStep();
        connect(AudioSystemSettings::instance(), &AudioSystemSettings::busyChanged, this,
                &Closer::requestStep);
        connect(AudioSystemController::instance(), &AudioSystemController::busyChanged, this,
                &Closer::requestStep);
        // The flags may settle before a loudspeaker turns ready, and then
        // none of them changes again.
        const DevicesListModel* model = DevicesListModel::instance();
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                    // No roles are all of them, as at a loudspeaker's entry
                    // into ready.
                    if (roles.isEmpty() || roles.contains(DevicesListModel::DeviceState))
                        requestStep();
                });
        connect(model, &QAbstractItemModel::rowsInserted, this, &Closer::requestStep);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &Closer::requestStep);
        connect(model, &QAbstractItemModel::modelReset, this, &Closer::requestStep);
        return false;
    }

private:
    static Situation situation()
    {
        Situation now;
        // As the window's controls blocker has it.
        now.busy =
            AudioSystemSettings::instance()->busy() || AudioSystemController::instance()->busy();
        const DevicesListModel& model = *DevicesListModel::instance();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            now.loudspeakers.append({index.data(DevicesListModel::CanonicalName).toString(),
                                     index.data(DevicesListModel::DeviceState).toInt()});
        }
        return now;
    }

    // A step one pass after this call, run only when no later call came
    // meanwhile: changes of one pass make one step, and it sees them all.
    void requestStep()
    {
        const quint64 request = ++m_requests;
        QMetaObject::invokeMethod(
            this,
            [this, request] {
                if (request == m_requests)
                    step();
            },
            Qt::QueuedConnection);
    }

    // The questions the window asks before it closes that are showing.
    QStringList questionsShown() const
    {
        QStringList shown;
        for (const char* name : {"fwUpdateInProgressPopup", "forceQuitPopup", "saveOnExitPopup"}) {
            const QObject* popup = m_window->findChild<QObject*>(QLatin1String(name));
            if (popup && popup->property("visible").toBool())
                shown.append(QLatin1String(name));
        }
        return shown;
    }

    void close(const Situation& now)
    {
        // One close for a situation: a step after a change the closer does
        // not read finds the last close's situation again, and sends none.
        if (m_closedIn == now)
            return;
        m_closedIn = now;
        const QStringList initializing = now.in(StateHandler::Initializing);
        m_closed = m_window->close();
        ++m_closes;
        qInfo().noquote() << "Test closer: close while"
                          << (initializing.isEmpty() ? QStringLiteral("nothing")
                                                     : initializing.join(QLatin1Char(',')))
                          << "initializes:" << (m_closed ? "accepted" : "refused")
                          << "- questions shown:" << questionsShown().join(QLatin1Char(','));
    }

    void step()
    {
        if (!m_window || m_closed)
            return;
        const Situation now = situation();
        const QStringList initializing = now.in(StateHandler::Initializing);
        if (m_closes > 0) {
            const int rows = now.loudspeakers.size();
            if (!now.busy && rows > 0 && now.in(StateHandler::IsReady).size() == rows)
                close(now);
            return;
        }
        if (initializing.isEmpty() && m_added < maxAdded) {
            // An emulated loudspeaker answers each read at once or after a
            // timer, at random: one whose reads all came at once is ready
            // already. So another one is added, and looked at once its flags
            // have followed.
            ++m_added;
            // Its position in the list makes its name and uid: the last of
            // a list that long is a new one.
            const int position = DevicesListModel::instance()->rowCount() + 1;
            DeviceDetector::instance()->injectEmulatedDevice(
                velt::EmulatedLoudspeakers::fromList(QStringLiteral("Wren,").repeated(position))
                    .constLast());
            requestStep();
            return;
        }
        // Without one that initializes the close still comes, and its line
        // tells.
        if (initializing.isEmpty() || now.busy)
            close(now);
    }

    QPointer<QQuickWindow> m_window;
    quint64 m_requests = 0;
    std::optional<Situation> m_closedIn;
    int m_added = 0;
    int m_closes = 0;
    bool m_closed = false;
};

void startCloser()
{
    // Owned by the application, gone with it.
    new Closer(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startCloser)
