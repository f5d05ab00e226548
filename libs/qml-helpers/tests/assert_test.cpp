/*
 * Tests that the QML Assert type logs its message as a critical message each time its condition
 * turns from true to false, and once at creation if it starts out false. Objects are built from
 * inline QML through the fixture's create, and criticals reduces a MessageLog to the texts of its
 * critical messages.
 */
#include "messagelog.h"
#include "modulefixture.h"

namespace {

class AssertTest : public ModuleFixture
{
protected:
    QStringList criticals(const MessageLog& log) const
    {
        QStringList texts;
        for (const auto& message : log.messages()) {
            // Messages at other levels are left out, so only Assert's reports are compared.
            if (message.type == QtCriticalMsg)
                texts << message.text;
        }
        return texts;
    }
};

TEST_F(AssertTest, ReportsEachTurnToFalse)
{
    MessageLog log;
    const auto object = create(R"(
        import QtQml 2.15
        import QtTools 1.0
        Assert {
            property int value: 1
            condition: value > 0
            message: "value must be positive"
        }
    )");
    ASSERT_TRUE(object);
    // A condition that starts true logs nothing.
    EXPECT_EQ(criticals(log), QStringList());

    object->setProperty("value", -1);
    EXPECT_EQ(criticals(log), QStringList({"value must be positive"}));
    object->setProperty("value", -2); // still false: nothing new
    EXPECT_EQ(criticals(log).size(), 1);
    // Turning true again logs nothing; the next turn to false is a new report.
    object->setProperty("value", 3);
    object->setProperty("value", 0);
    EXPECT_EQ(criticals(log), QStringList({"value must be positive", "value must be positive"}));
}

TEST_F(AssertTest, FalseFromTheStartIsReportedOnce)
{
    MessageLog log;
    // The condition is false when the object is built, with no change ever happening.
    const auto object = create(R"(
        import QtQml 2.15
        import QtTools 1.0
        Assert { condition: false; message: "broken from the start" }
    )");
    ASSERT_TRUE(object);
    EXPECT_EQ(criticals(log), QStringList({"broken from the start"}));
}

} // namespace
