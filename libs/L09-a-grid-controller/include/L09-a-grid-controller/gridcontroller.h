#pragma once

#include <L09-b-audio-system-settings/audiosystemsettings.h>

#include <L05-device-controller/devicecontroller.h>

#include <L01-base-types/uidtype.h>

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVector>

#include <memory>

class QAbstractItemModel;

// Lays the loudspeakers of the system out on the grid view: indexes the rows
// of a list of loudspeakers by their cell ("position") and answers, for any
// cell, who sits there. The list's changes are followed incrementally; each
// one ends in cellChanged() for the cells touched, or, when the grid had to
// grow or its height changed, in configurationChanged() so that every cell
// and the size are read again. Mode changes of the loudspeakers shown online
// also end in configurationChanged().
//
// The width only grows by itself; the height follows the lowest occupied row.
//
// The source list must offer the roles "position", "displayNameCache", "uid",
// "source", "devController" and "deviceState"; without one the grid is
// invalid, logs so, and answers every query with its default.
class GridController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int height READ height NOTIFY heightChanged)
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)

public:
    struct initialize_base_tag
    {};

    // Over the in-system list of ExtendedDevicesLists, as QML creates it.
    explicit GridController(QObject* parent = nullptr);
    // Over model, or the in-system list when model is null. model must
    // outlive the object.
    GridController(initialize_base_tag, QObject* parent, QAbstractItemModel* model);
    explicit GridController(QAbstractItemModel& model, QObject* parent = nullptr);
    ~GridController() override;

    // The creatable QML type "GridController" 1.0 under uri.
    static void registerTypes(const char* uri);

    int width() const;
    int height() const;

    // The loudspeaker of an online cell; empty otherwise.
    Q_INVOKABLE DeviceControllerWPtr getCellDeviceController(QPoint cellPosition);
    Q_INVOKABLE UidType getCellUID(QPoint cellPosition);
    // Null for an empty cell.
    Q_INVOKABLE QString getName(QPoint cellPosition);
    // The loudspeaker has a state, and it is no longer Initializing.
    Q_INVOKABLE bool isInitialized(QPoint cellPosition);
    // The loudspeaker has a state other than Initializing and IsReady.
    Q_INVOKABLE bool isMalfunction(QPoint cellPosition);
    // Invalid for an offline or empty cell.
    Q_INVOKABLE AudioSystemSettings::DeviceMode getMode(QPoint cellPosition);

public Q_SLOTS:
    // No lower bound: the next change of the list raises a width below the
    // cells' needs.
    void setWidth(int width);

Q_SIGNALS:
    void configurationChanged();
    void cellChanged(QPoint cellPosition);
    void heightChanged(int height);
    void widthChanged(int width);

private Q_SLOTS:
    void setHeight(int height);

private:
    QAbstractItemModel* sourceModel() const;
    void rebuildIndex();
    QSize calculateMinimalSize() const;
    bool calculateValidity() const;
    void finishChange(const QVector<QPoint>& touched);

    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles);
    void onAfterInserted(const QModelIndex& parent, int first, int last);
    void onBeforeRemoved(const QModelIndex& parent, int first, int last);
    void onAfterRemoved(const QModelIndex& parent, int first, int last);
    void onBeforeReset();
    void onAfterReset();

    class Private;
    const std::unique_ptr<Private> d;
};
