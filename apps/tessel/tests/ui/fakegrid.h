/*
 * Lets a grid test lay out loudspeaker cells in one shared object, and makes every grid controller
 * that QML creates answer from it. FakeGridCells publishes itself through a static pointer when it
 * is constructed. Each FakeGridController reads cells through that pointer and relays its
 * configurationChanged and cellChanged signals, so the cells object has to exist before the
 * controllers are built. Devices made by addDevice belong to the cells object and are placed in
 * cells through setCell. Views reach them through FakeDeviceControllerQMLAccessor, which holds
 * them through a QPointer. The snapshots object logs equaliser copy and paste requests by device
 * uid.
 */
#pragma once

#include "fakepanels.h"
#include "faketopbar.h"
#include "messagerecorder.h"

#include <L01-base-types/uidtype.h>

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <vector>

// Stand-ins for one loudspeaker's controller and its parts as the grid's
// cells read them, every state writable so that a test can force it; the
// mode controller and the settings are the panels' own stand-ins.
class FakeResettableSettings : public FakePanelCommonSettings
{
    Q_OBJECT
    Q_PROPERTY(int factoryResetCalls MEMBER m_factoryResetCalls NOTIFY factoryResetCallsChanged)

public:
    using FakePanelCommonSettings::FakePanelCommonSettings;

    // Only counts requests; the inherited deviceName and serialNumber are not reset.
    Q_INVOKABLE void factoryReset()
    {
        ++m_factoryResetCalls;
        Q_EMIT factoryResetCallsChanged();
    }

Q_SIGNALS:
    void factoryResetCallsChanged();

private:
    int m_factoryResetCalls = 0;
};

class FakeStateHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int state MEMBER m_state NOTIFY stateChanged)

Q_SIGNALS:
    void stateChanged();

private:
    // 2 is the value FakeDeviceState names IsReady, so a new device reads as ready until a test
    // assigns another state.
    int m_state = 2;
};

class FakeFwUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant needsFwUpdate MEMBER m_needsFwUpdate NOTIFY needsFwUpdateChanged)
    Q_PROPERTY(QVariant state MEMBER m_state NOTIFY stateChanged)
    Q_PROPERTY(QVariant progress MEMBER m_progress NOTIFY progressChanged)

Q_SIGNALS:
    void needsFwUpdateChanged();
    void stateChanged();
    void progressChanged();

private:
    // QVariant members keep whatever type QML assigns, with no conversion.
    QVariant m_needsFwUpdate = false;
    QVariant m_state = 0;
    QVariant m_progress = 0.0;
};

class FakeDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uid MEMBER m_uid CONSTANT)
    Q_PROPERTY(QString codename MEMBER m_codename NOTIFY codenameChanged)
    Q_PROPERTY(QObject* soundController READ soundController CONSTANT)
    Q_PROPERTY(QObject* commonSettings READ commonSettings CONSTANT)
    Q_PROPERTY(QObject* stateHandler READ stateHandler CONSTANT)
    Q_PROPERTY(QObject* fwUpdater READ fwUpdater CONSTANT)

public:
    // The parent is the creating FakeGridCells, which deletes the device in clear() or when it is
    // destroyed itself. deviceName is set to the uid, so two devices show different names without
    // further set-up.
    FakeDevice(const QString& uid, const QString& codename, QObject* parent)
        : QObject(parent)
        , m_uid(uid)
        , m_codename(codename)
    {
        m_settings.setProperty("deviceName", uid);
    }

    QObject* soundController() { return &m_mode; }
    QObject* commonSettings() { return &m_settings; }
    QObject* stateHandler() { return &m_state; }
    QObject* fwUpdater() { return &m_updater; }

Q_SIGNALS:
    void codenameChanged();

private:
    QString m_uid;
    QString m_codename;
    FakePanelModeController m_mode;
    FakeResettableSettings m_settings;
    FakeStateHandler m_state;
    FakeFwUpdater m_updater;
};

// The accessor over a fake device, as QML creates it.
class FakeDeviceControllerQMLAccessor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant controller READ controller WRITE setController)
    Q_PROPERTY(bool hasInstance READ hasInstance NOTIFY controllerChanged)
    Q_PROPERTY(QString codename READ codename NOTIFY controllerChanged)
    Q_PROPERTY(QObject* soundController READ soundController NOTIFY controllerChanged)
    Q_PROPERTY(QObject* commonSettings READ commonSettings NOTIFY controllerChanged)
    Q_PROPERTY(QObject* stateHandler READ stateHandler NOTIFY controllerChanged)
    Q_PROPERTY(QObject* fwUpdater READ fwUpdater NOTIFY controllerChanged)

public:
    QVariant controller() const
    {
        return m_device ? QVariant::fromValue<QObject*>(m_device.data()) : QVariant();
    }
    void setController(const QVariant& value)
    {
        // A value that is not a FakeDevice, including undefined, leaves the accessor empty. Every
        // getter then returns null or an empty string, and hasInstance returns false.
        m_device = qobject_cast<FakeDevice*>(value.value<QObject*>());
        Q_EMIT controllerChanged();
    }

    bool hasInstance() const { return m_device; }
    QString codename() const
    {
        return m_device ? m_device->property("codename").toString() : QString();
    }
    QObject* soundController() const { return m_device ? m_device->soundController() : nullptr; }
    QObject* commonSettings() const { return m_device ? m_device->commonSettings() : nullptr; }
    QObject* stateHandler() const { return m_device ? m_device->stateHandler() : nullptr; }
    QObject* fwUpdater() const { return m_device ? m_device->fwUpdater() : nullptr; }

Q_SIGNALS:
    void controllerChanged();

private:
    // The QPointer turns null once clear() deletes the device, after which the getters return null
    // instead of its parts.
    QPointer<FakeDevice> m_device;
};

// Cells are keyed by their position.
inline uint qHash(const QPoint& point, uint seed = 0) noexcept
{
    // Hashes the (x, y) pair with the given seed; QHash<QPoint, Cell> needs this overload for its
    // key type.
    return ::qHash(qMakePair(point.x(), point.y()), seed);
}

// The cells of the grid as a test lays them out; every grid controller
// created by QML answers from here.
class FakeGridCells : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int height READ height NOTIFY configurationChanged)

public:
    struct Cell
    {
        QString uid;
        QString name;
        QPointer<FakeDevice> device;
        bool initialized = true;
        bool malfunction = false;
        int mode = 0;
    };

    // Only one instance is reachable: the latest one constructed replaces the pointer, and
    // destroying any instance clears it. Controllers then see an empty grid of height 0.
    FakeGridCells() { s_instance = this; }
    ~FakeGridCells() override { s_instance = nullptr; }
    static FakeGridCells* instance() { return s_instance; }

    // A loudspeaker that lives until clear().
    Q_INVOKABLE QObject* addDevice(const QString& uid, const QString& codename)
    {
        auto device = new FakeDevice(uid, codename, this);
        m_devices.push_back(device);
        return device;
    }

    // values: uid, name, device, initialized, malfunction, mode; an empty
    // map empties the cell.
    Q_INVOKABLE void setCell(int x, int y, const QVariantMap& values)
    {
        // The height is taken before and after the change to choose the signal. When the lowest
        // occupied row moves, listeners get configurationChanged (and heightChanged through the
        // controllers) instead of cellChanged. Example: with cells only in row 0, setting (0, 2)
        // raises the height from 1 to 3 and emits configurationChanged. Setting (1, 0) keeps it at
        // 1 and emits cellChanged((1, 0)).
        const int before = height();
        const QPoint position(x, y);
        if (values.isEmpty()) {
            m_cells.remove(position);
        } else {
            // Keys left out take the Cell defaults: initialized true, malfunction false, mode 0,
            // and an empty uid and name. A device value that is not a FakeDevice stores null. A
            // cell already at the position is replaced whole, not merged.
            Cell cell;
            cell.uid = values.value(QStringLiteral("uid")).toString();
            cell.name = values.value(QStringLiteral("name")).toString();
            cell.device =
                qobject_cast<FakeDevice*>(values.value(QStringLiteral("device")).value<QObject*>());
            cell.initialized = values.value(QStringLiteral("initialized"), true).toBool();
            cell.malfunction = values.value(QStringLiteral("malfunction"), false).toBool();
            cell.mode = values.value(QStringLiteral("mode"), 0).toInt();
            m_cells.insert(position, cell);
        }
        if (height() != before)
            Q_EMIT configurationChanged();
        else
            Q_EMIT cellChanged(position);
    }

    Q_INVOKABLE void clear()
    {
        // Deleting the devices turns every cell's and accessor's QPointer to null.
        // configurationChanged is emitted even when the grid was already empty.
        m_cells.clear();
        qDeleteAll(m_devices);
        m_devices.clear();
        Q_EMIT configurationChanged();
    }

    // An empty position yields a default Cell, the same as one set with defaults only.
    Cell cell(QPoint position) const { return m_cells.value(position); }

    int height() const
    {
        // One past the largest y of any stored cell, whatever its x. Empty rows in between count,
        // and with no cells the height is 0. Example: cells at (0, 0) and (4, 2) give 3.
        int rows = 0;
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
            rows = std::max(rows, it.key().y() + 1);
        return rows;
    }

Q_SIGNALS:
    void configurationChanged();
    void cellChanged(QPoint position);

private:
    inline static FakeGridCells* s_instance = nullptr;
    QHash<QPoint, Cell> m_cells;
    std::vector<FakeDevice*> m_devices;
};

// The grid controller over the test's cells.
class FakeGridController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ height NOTIFY heightChanged)

public:
    FakeGridController()
    {
        // The connections are made only if the cells object exists when the controller is
        // constructed. A controller built earlier never hears of later changes, although its
        // getters still read the current instance.
        if (auto cells = FakeGridCells::instance()) {
            connect(cells, &FakeGridCells::configurationChanged, this, [this] {
                Q_EMIT heightChanged();
                Q_EMIT configurationChanged();
            });
            connect(cells, &FakeGridCells::cellChanged, this, &FakeGridController::cellChanged);
        }
    }

    int width() const { return m_width; }
    // The width is kept per controller and does not limit the cells' x. A change also emits
    // configurationChanged.
    void setWidth(int width)
    {
        if (width == m_width)
            return;
        m_width = width;
        Q_EMIT widthChanged();
        Q_EMIT configurationChanged();
    }
    int height() const
    {
        return FakeGridCells::instance() ? FakeGridCells::instance()->height() : 0;
    }

    Q_INVOKABLE QVariant getCellDeviceController(QPoint position) const
    {
        const auto device = cell(position).device;
        return device ? QVariant::fromValue<QObject*>(device.data()) : QVariant();
    }
    // The stored string is parsed on every call; an empty cell passes an empty string to
    // UidType::fromString.
    Q_INVOKABLE UidType getCellUID(QPoint position) const
    {
        return UidType::fromString(cell(position).uid);
    }
    Q_INVOKABLE QString getName(QPoint position) const { return cell(position).name; }
    Q_INVOKABLE bool isInitialized(QPoint position) const { return cell(position).initialized; }
    Q_INVOKABLE bool isMalfunction(QPoint position) const { return cell(position).malfunction; }
    Q_INVOKABLE int getMode(QPoint position) const { return cell(position).mode; }

Q_SIGNALS:
    void widthChanged();
    void heightChanged();
    void configurationChanged();
    void cellChanged(QPoint cellPosition);

private:
    // Returns a copy, so later changes to the cell do not reach the caller. With no cells object,
    // every getter answers from a default Cell.
    FakeGridCells::Cell cell(QPoint position) const
    {
        return FakeGridCells::instance() ? FakeGridCells::instance()->cell(position)
                                         : FakeGridCells::Cell{};
    }

    int m_width = 0;
};

// The set-ups' stand-in, also keeping the equaliser copies and pastes the
// panels ask for, by the loudspeaker's uid.
class FakeGridSnapshotsController : public FakeSnapshotsController
{
    Q_OBJECT
    Q_PROPERTY(bool hasCopyBuffer MEMBER m_hasCopyBuffer NOTIFY hasCopyBufferChanged)
    Q_PROPERTY(QStringList peqCalls MEMBER m_peqCalls NOTIFY peqCallsChanged)

public:
    // Neither call changes hasCopyBuffer; only an assignment from a test does.
    Q_INVOKABLE void copyPEQ(const QVariant& device) { record(QStringLiteral("copy "), device); }
    Q_INVOKABLE void pastePEQ(const QVariant& device) { record(QStringLiteral("paste "), device); }

Q_SIGNALS:
    void hasCopyBufferChanged();
    void peqCallsChanged();

private:
    void record(const QString& what, const QVariant& device)
    {
        // A value that is not a FakeDevice is logged as "copy none" or "paste none". Otherwise the
        // entry is the device's uid property, for example "paste 7".
        const auto fake = qobject_cast<FakeDevice*>(device.value<QObject*>());
        m_peqCalls.append(what +
                          (fake ? fake->property("uid").toString() : QStringLiteral("none")));
        Q_EMIT peqCallsChanged();
    }

    bool m_hasCopyBuffer = false;
    QStringList m_peqCalls;
};

class FakeFwUpdaterState : public QObject
{
    Q_OBJECT

public:
    enum State { UpdatePending = 0, UpdateInProgress = 1, UpdateSuccess = 2, UpdateFailed = 3 };
    Q_ENUM(State)
};
