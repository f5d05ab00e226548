/*
 * Connects to one model's reset, row insert and remove, layout and data-change signals and appends
 * one text line per signal, so a test can compare the order of notifications as a plain string
 * list. Data changes also keep their raw role lists in changedRoles. take() hands over the lines
 * and empties both lists, so each check sees only what came since the last call.
 */
#include "modelsignalrecorder.h"

ModelSignalRecorder::ModelSignalRecorder(QAbstractItemModel* model)
    : m_model(model)
{
    // Builds the slot for one row signal from its label; the parent index is ignored, so
    // rowsInserted(parent, 3, 4) becomes "inserted 3 4". The label pointer is captured as is,
    // which is enough for the string literals passed below.
    const auto rows = [this](const char* what) {
        return [this, what](const QModelIndex&, int first, int last) {
            lines.append(QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(first).arg(last));
        };
    };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { lines.append(QStringLiteral("aboutToReset")); });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { lines.append(QStringLiteral("reset")); });
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, rows("aboutToInsert"));
    connect(model, &QAbstractItemModel::rowsInserted, this, rows("inserted"));
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, rows("aboutToRemove"));
    connect(model, &QAbstractItemModel::rowsRemoved, this, rows("removed"));
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { lines.append(QStringLiteral("aboutToChangeLayout")); });
    connect(model, &QAbstractItemModel::layoutChanged, this,
            [this] { lines.append(QStringLiteral("layoutChanged")); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QVector<int>& roles) {
                changedRoles.append(roles);
                QString line =
                    QStringLiteral("changed %1 %2").arg(topLeft.row()).arg(bottomRight.row());
                // An empty role list means every role changed, so the line ends after the two
                // rows, as in "changed 1 1".
                if (!roles.isEmpty()) {
                    // A role missing from roleNames() falls back to its number, so role 300 shows
                    // as "300"; sorting makes the line independent of the order in which the roles
                    // arrived.
                    const QHash<int, QByteArray> names = m_model->roleNames();
                    QStringList listed;
                    for (int role : roles)
                        listed.append(
                            QString::fromLatin1(names.value(role, QByteArray::number(role))));
                    listed.sort();
                    line += QLatin1Char(' ') + listed.join(QLatin1Char(','));
                }
                lines.append(line);
            });
}

QStringList ModelSignalRecorder::take()
{
    QStringList taken;
    // Swapping empties lines without copying; changedRoles is cleared too, so both records start
    // anew together.
    taken.swap(lines);
    changedRoles.clear();
    return taken;
}
