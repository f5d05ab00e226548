/*
 * Drives a Repeater2 that places one delegate per model row into its target item. The tests check
 * that it follows inserts, removals, resets and data changes, and switches between a list model, a
 * row count and an unusable value. The fixture publishes a TestListModel as the context property
 * testModel, and each test builds the scene into host. The tests then read the delegates back
 * through their row, valid and name properties, and wait with settlesAt after removals. Warnings
 * are caught with a MessageLog and matched by category.
 */
#include <QQmlContext>
#include <QQuickItem>

#include <gtest/gtest.h>
#include <tessel_test/eventloop.h>

#include "messagelog.h"
#include "modulefixture.h"
#include "testlistmodel.h"

#include <algorithm>

namespace {

// The host's model alias lets tests replace the repeater's model from C++ with setProperty. The
// delegate copies the context values index, isValid and modelData into properties that C++ can
// read. name falls back to "" when modelData has no name, as it does when the model is a plain
// number.
const QByteArray scene = R"(
    import QtQuick 2.15
    import QtTools 1.0
    Item {
        id: host
        property alias model: repeater.model
        Repeater2 {
            id: repeater
            objectName: "devices"
            model: testModel
            target: host
            delegate: Item {
                objectName: "delegate"
                property int row: index
                property bool valid: isValid
                property string name: modelData && modelData.name !== undefined ? modelData.name
                                                                                 : ""
                function rename(text) { modelData.name = text }
            }
        }
    }
)";

// One model row, given as a map from role name to value. Only the name role is filled.
QVariantMap row(const QString& name)
{
    return {{QStringLiteral("name"), name}};
}

class Repeater2Test : public ModuleFixture
{
protected:
    Repeater2Test()
    {
        model.reset({row("a"), row("b"), row("c")});
        // This is set in the constructor, before any test calls create(), so testModel already
        // resolves when the scene's model binding is evaluated.
        engine.rootContext()->setContextProperty(QStringLiteral("testModel"), &model);
    }

    // The delegates in row order.
    QList<QQuickItem*> delegates() const
    {
        // findChildren gives no row order, so the list is sorted by each delegate's row property.
        // Delegates found as rows 2, 0, 1 come back as 0, 1, 2.
        QList<QQuickItem*> items = host->findChildren<QQuickItem*>(QStringLiteral("delegate"));
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->property("row").toInt() < b->property("row").toInt();
        });
        return items;
    }

    QStringList names() const
    {
        QStringList result;
        for (QQuickItem* item : delegates())
            result << item->property("name").toString();
        return result;
    }

    QList<int> rows() const
    {
        QList<int> result;
        for (QQuickItem* item : delegates())
            result << item->property("row").toInt();
        return result;
    }

    // Removed delegates go on the next turn of the event loop.
    bool settlesAt(int count) const
    {
        return tessel_test::waitFor([&] { return delegates().size() == count; });
    }

    // Declared before host, so host is destroyed first and the repeater never outlives this model.
    TestListModel model{{"name", "value"}};
    std::unique_ptr<QObject> host;
};

TEST_F(Repeater2Test, OneDelegatePerRowInTheTarget)
{
    host = create(scene);
    ASSERT_TRUE(host);
    EXPECT_EQ(names(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(rows(), QList<int>({0, 1, 2}));
    for (QQuickItem* item : delegates()) {
        EXPECT_TRUE(item->property("valid").toBool());
        // Inside a loader inside the target.
        ASSERT_TRUE(item->parentItem());
        EXPECT_EQ(item->parentItem()->parentItem(), host.get());
    }
}

TEST_F(Repeater2Test, FollowsInserts)
{
    host = create(scene);
    ASSERT_TRUE(host);
    // Inserts show at once, without waiting. Later rows are renumbered: b moves from row 1 to row
    // 3.
    model.insert(1, {row("x"), row("y")});
    EXPECT_EQ(names(), QStringList({"a", "x", "y", "b", "c"}));
    EXPECT_EQ(rows(), QList<int>({0, 1, 2, 3, 4}));
    model.insert(0, {row("first")});
    model.append(row("last"));
    EXPECT_EQ(names(), QStringList({"first", "a", "x", "y", "b", "c", "last"}));
    EXPECT_EQ(rows(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(Repeater2Test, InvalidJustBeforeRemoval)
{
    // Four rows, so the removed block at rows 1 and 2 has a surviving row on each side.
    model.reset({row("a"), row("b"), row("c"), row("d")});
    host = create(scene);
    ASSERT_TRUE(host);
    QStringList validBeforeRemoval;
    // Using host as the context object disconnects the lambda when host is destroyed. The handler
    // runs before the rows leave the model and records each delegate's valid flag at that moment.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, host.get(), [&] {
        for (QQuickItem* item : delegates()) {
            validBeforeRemoval << item->property("name").toString() + "=" +
                    item->property("valid").toString();
        }
    });
    model.remove(1, 2);
    // Only b and c, the rows being removed, already read invalid; a and d stay valid.
    EXPECT_EQ(validBeforeRemoval, QStringList({"a=true", "b=false", "c=false", "d=true"}));
    ASSERT_TRUE(settlesAt(2));
    EXPECT_EQ(names(), QStringList({"a", "d"}));
    // d moves from row 3 to row 1 once b and c are gone.
    EXPECT_EQ(rows(), QList<int>({0, 1}));
    for (QQuickItem* item : delegates())
        EXPECT_TRUE(item->property("valid").toBool());

    model.remove(0);
    ASSERT_TRUE(settlesAt(1));
    EXPECT_EQ(names(), QStringList({"d"}));
    EXPECT_EQ(rows(), QList<int>({0}));
}

TEST_F(Repeater2Test, ModelDataWritesReachTheModel)
{
    host = create(scene);
    ASSERT_TRUE(host);
    // rename assigns modelData.name in QML. The write must land in row 1 of the C++ model, not
    // just in the delegate.
    ASSERT_TRUE(QMetaObject::invokeMethod(delegates().at(1), "rename",
                                          Q_ARG(QVariant, QStringLiteral("renamed"))));
    EXPECT_EQ(model.value(1, "name").toString(), "renamed");
    EXPECT_EQ(names(), QStringList({"a", "renamed", "c"}));

    // And the model's own changes reach the delegate.
    model.set(2, "name", QStringLiteral("z"));
    EXPECT_EQ(names(), QStringList({"a", "renamed", "z"}));
}

TEST_F(Repeater2Test, FollowsResetAndAnotherModel)
{
    host = create(scene);
    ASSERT_TRUE(host);
    // A reset replaces all three delegates with two, so it needs settlesAt just like a removal.
    model.reset({row("p"), row("q")});
    ASSERT_TRUE(settlesAt(2));
    EXPECT_EQ(names(), QStringList({"p", "q"}));

    TestListModel other({"name"});
    other.reset({row("o")});
    // Pointing the alias at a second model drops the delegates of the first.
    host->setProperty("model", QVariant::fromValue<QObject*>(&other));
    ASSERT_TRUE(settlesAt(1));
    EXPECT_EQ(names(), QStringList({"o"}));
    // The first model is no longer followed.
    model.append(row("r"));
    EXPECT_EQ(names(), QStringList({"o"}));
    // Drops host while other, a local, still exists; otherwise the fixture's host would outlive
    // the model it shows.
    host.reset();
}

TEST_F(Repeater2Test, NumberOfRows)
{
    host = create(scene);
    ASSERT_TRUE(host);
    // An integer model makes that many delegates without modelData, so every name falls back to
    // the empty string.
    host->setProperty("model", 4);
    ASSERT_TRUE(settlesAt(4));
    EXPECT_EQ(rows(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(names(), QStringList({"", "", "", ""}));
    host->setProperty("model", 2);
    ASSERT_TRUE(settlesAt(2));
    EXPECT_EQ(rows(), QList<int>({0, 1}));
    host->setProperty("model", 0);
    ASSERT_TRUE(settlesAt(0));
    // Changes of the former list model are not followed.
    model.append(row("d"));
    EXPECT_TRUE(delegates().isEmpty());
}

// True if any captured message is a warning in exactly this category. Repeater2 names its category
// after its objectName, here Repeater2[devices].
bool warnedAs(const MessageLog& log, const char* category)
{
    const auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(), [category](const auto& message) {
        return message.type == QtWarningMsg && message.category == QLatin1String(category);
    });
}

TEST_F(Repeater2Test, LogsUnderItsOwnCategory)
{
    // Made before create(), so it is already in place when the warning is logged.
    MessageLog log;
    // Rows and a delegate but nowhere to put them.
    const auto object = create(R"(
        import QtQuick 2.15
        import QtTools 1.0
        Repeater2 {
            objectName: "devices"
            model: 2
            delegate: Item {}
        }
    )");
    ASSERT_TRUE(object);
    EXPECT_TRUE(warnedAs(log, "Repeater2[devices]"));
}

TEST_F(Repeater2Test, NeitherListModelNorNumber)
{
    MessageLog log;
    host = create(scene);
    ASSERT_TRUE(host);
    ASSERT_EQ(delegates().size(), 3);
    // host itself is a QObject but not a list model, so the new value is neither a list model nor
    // a number. Repeater2 warns and removes every delegate.
    host->setProperty("model", QVariant::fromValue<QObject*>(host.get()));
    EXPECT_TRUE(warnedAs(log, "Repeater2[devices]"));
    ASSERT_TRUE(settlesAt(0));
    // The former model is let go.
    model.append(row("d"));
    EXPECT_TRUE(delegates().isEmpty());
}

} // namespace
