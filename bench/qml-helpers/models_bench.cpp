// The list models behind the device lists at a size beyond any studio:
// 500 loudspeakers and 500 grid panels, half of them joined.

#include <qml-helpers/augmentedmodel.h>
#include <qml-helpers/mergedlistmodel.h>

#include <QAbstractListModel>

#include <benchmark/benchmark.h>

namespace {

// Rows per source model: devices get uids 0 to 499 and panels 250 to 749, so half of each side
// joins, 250 pairs.
constexpr int Rows = 500;

class RowsModel : public QAbstractListModel
{
public:
    // The first two roles are always uid and name; the third takes the name passed in, which
    // differs between the two sources.
    RowsModel(const QByteArray& other, int firstKey)
        : m_roles{{Qt::UserRole, "uid"}, {Qt::UserRole + 1, "name"}, {Qt::UserRole + 2, other}}
    {
        for (int i = 0; i < Rows; ++i)
            m_rows.append(makeRow(firstKey + i));
    }

    int rowCount(const QModelIndex& = QModelIndex()) const override { return m_rows.size(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The role is mapped to a column, and anything outside UserRole to UserRole + 2, or an
        // invalid or out-of-range row, gives an empty QVariant.
        const int column = role - Qt::UserRole;
        if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column > 2)
            return QVariant();
        return m_rows[index.row()][column];
    }
    QHash<int, QByteArray> roleNames() const override { return m_roles; }

    // Every name is changed, but only one dataChanged is emitted, spanning all rows and naming
    // only the name role.
    void renameAll(int round)
    {
        for (auto& row : m_rows)
            row[1] = QStringLiteral("name %1").arg(round);
        Q_EMIT dataChanged(index(0), index(m_rows.size() - 1), {Qt::UserRole + 1});
    }

    void removeFirst()
    {
        // The begin and end calls wrap the removal so that the merged model is told the row is
        // going and then that it has gone.
        beginRemoveRows(QModelIndex(), 0, 0);
        m_rows.removeFirst();
        endRemoveRows();
    }

    void append(int key)
    {
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
        m_rows.append(makeRow(key));
        endInsertRows();
    }

private:
    static QVector<QVariant> makeRow(int key)
    {
        // A row holds the uid text, the name text, and the key itself as an integer in the third
        // column.
        return {QStringLiteral("uid-%1").arg(key), QStringLiteral("name %1").arg(key), key};
    }

    QHash<int, QByteArray> m_roles;
    QVector<QVector<QVariant>> m_rows;
};

// Both sources are joined on their uid role; the models are members, so they outlive the merged
// model's use of them inside the fixture.
struct Joined
{
    Joined()
    {
        merged.setModel1(&devices);
        merged.setModel2(&panels);
        merged.setJoinRole1("uid");
        merged.setJoinRole2("uid");
    }

    RowsModel devices{"state", 0};
    RowsModel panels{"x", Rows / 2};
    MergedListModel merged;
};

void BM_MergedSetUp(benchmark::State& state)
{
    RowsModel devices("state", 0);
    RowsModel panels("x", Rows / 2);
    for (auto _ : state) {
        // The merged model is built and torn down inside the loop, so each iteration times the
        // whole join of 500 by 500 rows.
        MergedListModel merged;
        merged.setModel1(&devices);
        merged.setModel2(&panels);
        merged.setJoinRole1("uid");
        merged.setJoinRole2("uid");
        benchmark::DoNotOptimize(merged.rowCount());
    }
}
BENCHMARK(BM_MergedSetUp)->Unit(benchmark::kMillisecond);

void BM_MergedReadEveryCell(benchmark::State& state)
{
    Joined joined;
    // Every role the merged model exposes is read, whichever source it comes from.
    const QList<int> roles = joined.merged.roleNames().keys();
    const int rows = joined.merged.rowCount();
    for (auto _ : state) {
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = joined.merged.index(row);
            for (int role : roles)
                benchmark::DoNotOptimize(joined.merged.data(index, role));
        }
    }
    // Items are cells: rows times roles per iteration.
    state.SetItemsProcessed(state.iterations() * rows * roles.size());
}
BENCHMARK(BM_MergedReadEveryCell)->Unit(benchmark::kMicrosecond);

void BM_MergedChangeEveryRow(benchmark::State& state)
{
    Joined joined;
    int round = 0;
    // Each round gives a new name, so every row really changes and the merged model must follow
    // all 500 of them.
    for (auto _ : state)
        joined.devices.renameAll(++round);
}
BENCHMARK(BM_MergedChangeEveryRow)->Unit(benchmark::kMicrosecond);

void BM_MergedRemoveFirstRow(benchmark::State& state)
{
    Joined joined;
    // Keys start at 5000, beyond both key ranges, so appended rows never match a panel.
    int key = 10 * Rows;
    for (auto _ : state) {
        joined.devices.removeFirst();
        // Appending a row back is paused out of the timing; it keeps the device list at 500 rows,
        // so only the removal and the merged model's response to it are measured.
        state.PauseTiming();
        joined.devices.append(++key);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergedRemoveFirstRow)->Unit(benchmark::kMicrosecond);

void BM_AugmentedReadCalculatedRoles(benchmark::State& state)
{
    Joined joined;
    AugmentedModel augmented;
    augmented.addCalculatedRole("listSection", {QString("source"), QString("state")},
                                [](const QList<QVariant>& values) {
                                    // For source 2 and state 7 this gives 2 * 10 + 7 % 3 = 21.
                                    return QVariant(values[0].toInt() * 10 + values[1].toInt() % 3);
                                });
    augmented.addCalculatedRole("timestamp", {QString("uid")}, [](const QList<QVariant>& values) {
        // The uid text uid-42 gives 6.
        return QVariant(values[0].toString().size());
    });
    augmented.setSourceModel(&joined.merged);
    const QHash<int, QByteArray> names = augmented.roleNames();
    // Role numbers are looked up by name, because the augmented model assigns them.
    const int section = names.key("listSection");
    const int timestamp = names.key("timestamp");
    const int rows = augmented.rowCount();
    for (auto _ : state) {
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = augmented.index(row, 0);
            benchmark::DoNotOptimize(augmented.data(index, section));
            benchmark::DoNotOptimize(augmented.data(index, timestamp));
        }
    }
    // Two calculated roles are read per row.
    state.SetItemsProcessed(state.iterations() * rows * 2);
}
BENCHMARK(BM_AugmentedReadCalculatedRoles)->Unit(benchmark::kMicrosecond);

} // namespace
