/*
 * Checks QmlAsync::Condition in its two forms. A property condition compares one property of a
 * watched object with a value and follows its changes. An object condition is active while the
 * object lives. isActiveChanged and isValidChanged are recorded into a log, so the tests can check
 * which signals fire and in which order, including during the watched object's destruction and
 * after it. The table cases run through gtest value-parameterised suites named after each case.
 */
#include "qmlasynctest.h"
#include "testtarget.h"

#include <qml-helpers/qmlasync/condition.h>

#include <functional>

namespace {

using QmlAsync::Condition;
using QmlAsync::QF;
using namespace QmlAsyncTest;

// One property-condition scenario: the object's starting value, the comparison, the active state
// before and after the writes, and the signal log those writes must produce.
struct PropertyCase
{
    const char* name;
    const char* property;
    int initial;
    QVariant compared;
    QF::Comparison comparison;
    bool activeAtStart;
    QList<int> writes; // values written to the object in turn
    QStringList signalLog;
    bool activeAtEnd;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const PropertyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropertyCondition : public testing::TestWithParam<PropertyCase>
{};

TEST_P(PropertyCondition, FollowsTheComparison)
{
    const PropertyCase& c = GetParam();
    Target target(c.initial);
    Condition condition(&target, QString::fromLatin1(c.property), c.compared, c.comparison);
    QStringList log;
    record(log, &condition, &Condition::isActiveChanged, "active");
    record(log, &condition, &Condition::isValidChanged, "valid");

    EXPECT_EQ(condition.isActive(), c.activeAtStart);
    EXPECT_TRUE(condition.isValid());
    // Property conditions report triggerOn as true, unlike the object condition below.
    EXPECT_TRUE(condition.triggerOn());

    for (int value : c.writes) {
        target.setValue(value);
        target.renotify();
    }
    EXPECT_EQ(log, c.signalLog);
    EXPECT_EQ(condition.isActive(), c.activeAtEnd);
}

// In EqualChangeAndBack the writes 6, 7, 5 give active(false) at 6, nothing at 7 and active(true)
// at 5. A double 5.0 and the string "5" both equal the int 5. A property that Target lacks reads
// as an empty QVariant, which only an empty compared value matches. The "silent" property keeps
// its first reading whatever is written.
const PropertyCase propertyCases[] = {
    {"EqualHolding", "value", 5, 5, QF::Equal, true, {}, {}, true},
    {"EqualNotHolding", "value", 4, 5, QF::Equal, false, {}, {}, false},
    {"NotEqualOnTheValue", "value", 5, 5, QF::NotEqual, false, {}, {}, false},
    {"NotEqualOnAnother", "value", 4, 5, QF::NotEqual, true, {}, {}, true},
    {"EqualChangeAndBack",
     "value",
     5,
     5,
     QF::Equal,
     true,
     {6, 7, 5},
     {"active(false)", "active(true)"},
     true},
    {"NotEqualChangeAndBack",
     "value",
     5,
     5,
     QF::NotEqual,
     false,
     {6, 7, 5},
     {"active(true)", "active(false)"},
     false},
    {"ScriptNumberEqualsInt", "value", 5, 5.0, QF::Equal, true, {}, {}, true},
    {"StringEqualsIntText", "value", 5, QStringLiteral("5"), QF::Equal, true, {}, {}, true},
    {"UnknownPropertyReadsUndefined", "nothing", 5, 5, QF::Equal, false, {5, 6}, {}, false},
    {"UnknownPropertyEqualsUndefined", "nothing", 5, QVariant(), QF::Equal, true, {6}, {}, true},
    {"PropertyWithoutNotifyNeverFollowed", "silent", 5, 5, QF::Equal, true, {6, 7}, {}, true},
};

// The fourth argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, PropertyCondition, testing::ValuesIn(propertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Condition, ObjectConditionStartsActiveAndValid)
{
    Target target;
    Condition condition(&target);
    EXPECT_TRUE(condition.isActive());
    EXPECT_TRUE(condition.isValid());
    // An object condition is active and valid from the start and reports triggerOn as false.
    EXPECT_FALSE(condition.triggerOn());
}

// Each case destroys the watched object and looks at the condition during
// the destruction, right after it and one event-loop turn later.
struct DestructionCase
{
    const char* name;
    std::function<std::unique_ptr<Condition>(Target*)> make;
    QString duringDestruction; // flags "active,valid" seen by a later destroyed() receiver
    QStringList logAfterDelete;
    QStringList logAfterEvents;
};

void PrintTo(const DestructionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConditionDestruction : public testing::TestWithParam<DestructionCase>
{};

TEST_P(ConditionDestruction, ReportsTheObjectsEnd)
{
    const DestructionCase& c = GetParam();
    auto* target = new Target(5);
    const auto condition = c.make(target);
    QStringList log;
    record(log, condition.get(), &Condition::isActiveChanged, "active");
    record(log, condition.get(), &Condition::isValidChanged, "valid");
    QString seen;
    // This connection is made after the condition made its own, so Qt runs this receiver after the
    // condition has reacted to destroyed.
    QObject::connect(target, &QObject::destroyed, [&]() {
        seen = text(condition->isActive()) + ',' + text(condition->isValid());
    });

    delete target;
    EXPECT_EQ(seen, c.duringDestruction);
    EXPECT_EQ(log, c.logAfterDelete);

    processEvents();
    EXPECT_EQ(log, c.logAfterEvents);
}

// An object condition goes inactive at once and becomes invalid only after an event-loop turn.
// Property conditions turn invalid at once and keep their last active state.
const DestructionCase destructionCases[] = {
    {"ObjectCondition",
     [](Target* t) { return std::make_unique<Condition>(t); },
     "false,true",
     {"active(false)"},
     {"active(false)", "valid(false)"}},
    {"PropertyConditionActive",
     [](Target* t) { return std::make_unique<Condition>(t, "value", 5, QF::Equal); },
     "true,false",
     {"valid(false)"},
     {"valid(false)"}},
    {"PropertyConditionInactive",
     [](Target* t) { return std::make_unique<Condition>(t, "value", 4, QF::Equal); },
     "false,false",
     {"valid(false)"},
     {"valid(false)"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConditionDestruction, testing::ValuesIn(destructionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Condition, DestroyedBeforeItsDeferredInvalidation)
{
    auto* target = new Target;
    auto condition = std::make_unique<Condition>(target);
    delete target;
    condition.reset();
    processEvents(); // the posted invalidation must not reach the condition
}

TEST(Condition, PropertyNoLongerReadAfterTheObjectsEnd)
{
    auto* target = new Target(5);
    Condition condition(target, "value", 5, QF::Equal);
    delete target;
    EXPECT_TRUE(condition.isActive());
    // isActive keeps the last reading, while compare() returns false once the object is gone.
    EXPECT_FALSE(condition.compare());
}

TEST(Condition, SettersSignalOnlyChanges)
{
    Target target;
    Condition condition(&target);
    QStringList log;
    record(log, &condition, &Condition::isActiveChanged, "active");
    record(log, &condition, &Condition::isValidChanged, "valid");
    // The object condition already is active and valid, so these two calls signal nothing; each
    // switch to false signals once, and the repeat does not.
    condition.setIsActive(true);
    condition.setIsValid(true);
    condition.setIsActive(false);
    condition.setIsValid(false);
    condition.setIsValid(false);
    EXPECT_EQ(log, QStringList({"active(false)", "valid(false)"}));
}

} // namespace
