/*
 * Tests QmlCondition, the holder that exposes a shared Condition through its condition, isActive,
 * isValid and triggerOn properties. recordAll attaches loggers to the holder's three notify
 * signals. The parameterized cases set a first condition, start logging, and then assign a second
 * one, so each row pins the exact signals that one kind of replacement emits. The other tests
 * check four things: only the held condition is forwarded; destroying the watched Target reports
 * active at once and valid only after the event loop runs; the holder releases just its own
 * reference; and QML can bind a QF.conditionProp condition.
 */
#include "qmlasynctest.h"
#include "testtarget.h"

namespace {

using QmlAsync::Condition;
using QmlAsync::ConditionPtr;
using QmlAsync::QF;
using QmlAsync::QmlCondition;
using namespace QmlAsyncTest;

// The expected lists below use entries of the form label(value), such as "active(false)", one per
// emitted signal.
void recordAll(QStringList& log, QmlCondition* object)
{
    record(log, object, &QmlCondition::conditionChanged, "condition");
    record(log, object, &QmlCondition::isActiveChanged, "active");
    record(log, object, &QmlCondition::isValidChanged, "valid");
}

// A default-constructed holder has no condition, so every getter reads false instead of failing.
TEST(QmlCondition, WithoutConditionEverythingReadsFalse)
{
    QmlCondition object;
    EXPECT_FALSE(object.condition());
    EXPECT_FALSE(object.isActive());
    EXPECT_FALSE(object.isValid());
    EXPECT_FALSE(object.triggerOn());
}

// One row of the signal-order table: first builds the condition set before logging starts, second
// builds the replacement from the target and that first condition, and log lists what the second
// setCondition must emit.
struct AssignmentCase
{
    const char* name;
    std::function<ConditionPtr(Target*)> first;
    std::function<ConditionPtr(Target*, const ConditionPtr&)> second;
    QStringList log; // of the second assignment
};

void PrintTo(const AssignmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class QmlConditionAssignment : public testing::TestWithParam<AssignmentCase>
{};

TEST_P(QmlConditionAssignment, SignalOrder)
{
    const AssignmentCase& c = GetParam();
    // The target holds 5. A condition on the target alone reads active, while a "value" == 4
    // condition does not.
    Target target(5);
    QmlCondition object;
    const ConditionPtr first = c.first(&target);
    object.setCondition(first);
    QStringList log;
    // Loggers attach only after the first assignment, so the log holds just the second
    // assignment's signals.
    recordAll(log, &object);
    object.setCondition(c.second(&target, first));
    EXPECT_EQ(log, c.log);
}

const auto objectCondition = [](Target* t) { return std::make_shared<Condition>(t); };
const auto noCondition = [](Target*) { return ConditionPtr(); };

// SameConditionTwice emits nothing because the pointer is unchanged. ReplacedByAlike swaps in a
// new but equal-state condition: condition changes, while active and valid stay true and so are
// not re-emitted.
const AssignmentCase assignmentCases[] = {
    {"SameConditionTwice", objectCondition, [](Target*, const ConditionPtr& c) { return c; }, {}},
    {"ConditionThenEmpty",
     objectCondition,
     [](Target*, const ConditionPtr&) { return nullptr; },
     {"condition(empty)", "active(false)", "valid(false)"}},
    {"EmptyThenCondition",
     noCondition,
     [](Target* t, const ConditionPtr&) { return std::make_shared<Condition>(t); },
     {"condition(condition)", "active(true)", "valid(true)"}},
    {"EmptyThenInactiveCondition",
     noCondition,
     [](Target* t, const ConditionPtr&) {
         // The target holds 5, so value == 4 is false: the holder becomes valid but never active,
         // and no active signal appears.
         return std::make_shared<Condition>(t, "value", 4, QF::Equal);
     },
     {"condition(condition)", "valid(true)"}},
    {"ReplacedByAlike",
     objectCondition,
     [](Target* t, const ConditionPtr&) { return std::make_shared<Condition>(t); },
     {"condition(condition)"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, QmlConditionAssignment, testing::ValuesIn(assignmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QmlCondition, ForwardsTheHeldConditionOnly)
{
    // Heap-allocated so the test can delete it midway and see how the holder reacts to its target
    // disappearing.
    auto* target = new Target(5);
    QmlCondition object;
    // old matches 5, so a change to 6 would flip it. Once replaced, its changes must no longer
    // reach the holder.
    const auto old = std::make_shared<Condition>(target, "value", 5, QF::Equal);
    const auto held = std::make_shared<Condition>(target);
    object.setCondition(old);
    object.setCondition(held);
    QStringList log;
    recordAll(log, &object);

    // held has no property test and does not change. old does flip, yet nothing is logged because
    // it is no longer held.
    target->setValue(6); // only the replaced condition changes
    EXPECT_TRUE(log.isEmpty());

    // Deleting the target drops active synchronously, while valid falls only once queued events
    // run, so the checks before and after processEvents see different logs.
    delete target;
    EXPECT_EQ(log, QStringList({"active(false)"}));
    processEvents();
    EXPECT_EQ(log, QStringList({"active(false)", "valid(false)"}));
    EXPECT_FALSE(object.isValid());
}

TEST(QmlCondition, ReleasesOnlyItsPointer)
{
    Target target;
    const auto condition = std::make_shared<Condition>(&target);
    {
        QmlCondition object;
        object.setCondition(condition);
        // Two owners: the local pointer and the holder.
        EXPECT_EQ(condition.use_count(), 2);
    }
    // Destroying the holder releases only its own reference. The condition survives and stays
    // active because its target is still alive.
    EXPECT_EQ(condition.use_count(), 1);
    EXPECT_TRUE(condition->isActive());
}

class QmlConditionInQml : public QmlAsyncFixture
{};

// conditionProp compares root.value with 5. Writing 6 and then 5 shows isActive following the
// property synchronously, without processEvents.
TEST_F(QmlConditionInQml, BindsAConditionOfQF)
{
    QObject* root = create(R"(
        QtObject {
            id: root
            property int value: 5
            property QtObject holder: QmlCondition {
                condition: QF.conditionProp(root, "value", 5, QF.Equal)
            }
            property bool active: holder.isActive
            property bool valid: holder.isValid
            property bool triggerOn: holder.triggerOn
        }
    )");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->property("active").toBool());
    EXPECT_TRUE(root->property("valid").toBool());
    EXPECT_TRUE(root->property("triggerOn").toBool());

    root->setProperty("value", 6);
    EXPECT_FALSE(root->property("active").toBool());
    root->setProperty("value", 5);
    EXPECT_TRUE(root->property("active").toBool());
}

} // namespace
