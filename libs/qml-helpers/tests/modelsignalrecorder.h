#pragma once

#include <tessel_test/printers.h>

#include <QAbstractItemModel>
#include <QStringList>

// Writes down the model signals of one model as short lines, role numbers
// turned into sorted role names (role numbers follow the hash order of
// roleNames(), which changes from run to run):
//   "aboutToReset", "reset", "aboutToInsert 3 4", "inserted 3 4",
//   "aboutToRemove 0 0", "removed 0 0", "changed 1 5 displayName,source",
//   "changed 1 1" (all roles), "aboutToChangeLayout", "layoutChanged".
class ModelSignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit ModelSignalRecorder(QAbstractItemModel* model);

    // The lines so far; the record starts anew.
    QStringList take();

    QStringList lines;
    // The role lists of the data changes as they came.
    QList<QVector<int>> changedRoles;

private:
    QAbstractItemModel* m_model;
};
