// Linked into the test build of the application that shows its own window:
// closes that window from inside with the close event a window manager's
// close button sends, and says on standard output what became of each close
// ("Test closer: ..."). The first close comes while a loudspeaker is still
// initializing and the window's flags say so; the next one once every
// loudspeaker is ready and nothing keeps the system busy. Each step follows
// the flags one pass after they changed, so that every binding on them has
// settled.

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

namespace {

// Loudspeakers added at most while none initializes.
constexpr int maxAdded = 10;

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
        QMetaObject::invokeMethod(this, &Closer::step, Qt::QueuedConnection);
        connect(AudioSystemSettings::instance(), &AudioSystemSettings::busyChanged, this,
                &Closer::step, Qt::QueuedConnection);
        connect(AudioSystemController::instance(), &AudioSystemController::busyChanged, this,
                &Closer::step, Qt::QueuedConnection);
        return false;
    }

private:
    // As the window's controls blocker has it.
    static bool systemBusy()
    {
        return AudioSystemSettings::instance()->busy() || AudioSystemController::instance()->busy();
    }

    // The canonical names of the loudspeakers in state, as the window's
    // list shows them.
    static QStringList loudspeakersIn(StateHandler::DeviceState state)
    {
        const DevicesListModel& model = *DevicesListModel::instance();
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (index.data(DevicesListModel::DeviceState).toInt() == state)
                names.append(index.data(DevicesListModel::CanonicalName).toString());
        }
        return names;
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

    void close(const QStringList& initializing)
    {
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
        const QStringList initializing = loudspeakersIn(StateHandler::Initializing);
        if (m_closes > 0) {
            const int rows = DevicesListModel::instance()->rowCount();
            if (!systemBusy() && rows > 0 && loudspeakersIn(StateHandler::IsReady).size() == rows)
                close(initializing);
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
            QMetaObject::invokeMethod(this, &Closer::step, Qt::QueuedConnection);
            return;
        }
        // Without one that initializes the close still comes, and its line
        // tells.
        if (initializing.isEmpty() || systemBusy())
            close(initializing);
    }

    QPointer<QQuickWindow> m_window;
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
