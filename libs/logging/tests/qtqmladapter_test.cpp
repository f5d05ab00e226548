/*
 * Tests the adapter that takes over Qt's message handler and turns Qt and QML messages into
 * logging records. The fixture installs PreviousHandler as Qt's handler before any adapter is
 * built, so each adapter finds it as the handler to restore or forward to. The fixture also routes
 * the default logger synchronously into a RecordSink, so records can be inspected as soon as the
 * Qt call returns. The tests cover field and severity mapping, messages sent before the logger is
 * ready, forwarding, restoring the handler on destruction, and a fatal message in a death test.
 */
#include "testsupport.h"

#include <logging/qtqmladapter.h>

#include <QLoggingCategory>

#include <gmock/gmock.h>

using namespace Logging;
using Logging::Internal::DefaultLoggerHolder;
using LoggingTest::MemorySink;
using testing::ElementsAre;

namespace {

// Keeps whole copies of the records it writes.
class RecordSink : public MemorySink
{
public:
    // Lets MemorySink keep its usual message, module and severity lists, and also stores each
    // whole Record so tests can read file, line, function and flags.
    void write(const std::vector<unsigned char>& data, const Record& record) override
    {
        MemorySink::write(data, record);
        records.push_back(record);
    }
    std::vector<Record> records;
};

// The handler that was installed before the adapter.
struct PreviousHandler
{
    // Static because a QtMessageHandler is a plain function pointer with no object. Besides the
    // text and type, it notes how many messages the sink held at the moment of the call, which
    // shows whether the adapter wrote its record before forwarding.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        calls.push_back(text.toStdString());
        types.push_back(type);
        writtenBefore.push_back(sink ? sink->messages().size() : 0);
    }
    static inline std::vector<std::string> calls;
    static inline std::vector<QtMsgType> types;
    static inline std::vector<std::size_t> writtenBefore;
    // Set by the fixture and cleared on teardown; while null, writtenBefore records zero.
    static inline MemorySink* sink = nullptr;
};

class QtQmlAdapterTest : public testing::Test
{
protected:
    // The order matters: the previous handler must be installed before any adapter exists so the
    // adapter captures it. Synchronous mode makes each write reach the sink before the Qt call
    // returns. The reset drops whatever the holder's pipeline had before the sink is added.
    QtQmlAdapterTest()
    {
        PreviousHandler::calls.clear();
        PreviousHandler::types.clear();
        PreviousHandler::writtenBefore.clear();
        PreviousHandler::sink = sink.get();
        // Keeps the handler that was current before the test so the destructor can put it back.
        m_original = qInstallMessageHandler(&PreviousHandler::handle);
        holder.logger()->setMode(Logger::Synchronous);
        holder.logger()->pipeline().reset();
        holder.logger()->pipeline().sinks().add(sink);
    }

    // Puts the saved handler back and drops the raw sink pointer, since the sink member is
    // destroyed right after this body.
    ~QtQmlAdapterTest() override
    {
        qInstallMessageHandler(m_original);
        PreviousHandler::sink = nullptr;
    }

    std::shared_ptr<RecordSink> sink = std::make_shared<RecordSink>();
    // Declared after sink, so it is destroyed before the sink it writes to.
    DefaultLoggerHolder holder;

private:
    QtMessageHandler m_original = nullptr;
};

TEST_F(QtQmlAdapterTest, QmlWarningBecomesAFlushedRecordOfItsCategory)
{
    holder.setReady();
    QtQmlAdapter adapter(false);
    // The category "qml" becomes the module name, and fileName is the part after the last slash. A
    // warning is expected to carry the Flush flag and to flush the sink exactly once.
    QMessageLogger("qrc:/Widgets/Panel.qml", 12, "onClicked", "qml").warning("x \"quoted\"");

    ASSERT_EQ(sink->records.size(), 1u);
    const Record& record = sink->records.front();
    EXPECT_EQ(record.severity(), Warn);
    EXPECT_EQ(record.line(), 12);
    EXPECT_STREQ(record.file(), "qrc:/Widgets/Panel.qml");
    EXPECT_STREQ(record.fileName(), "Panel.qml");
    EXPECT_STREQ(record.function(), "onClicked");
    EXPECT_STREQ(record.moduleName(), "qml");
    // Quotes inside the text are kept as written, neither escaped nor wrapped.
    EXPECT_EQ(record.messageView(), "x \"quoted\"");
    EXPECT_TRUE(record.flags() & Record::Flush);
    EXPECT_EQ(sink->flushes(), 1);
}

TEST_F(QtQmlAdapterTest, MessageWithoutFileOrFunction)
{
    holder.setReady();
    QtQmlAdapter adapter(false);
    QMessageLogger(nullptr, 0, nullptr, "default").info("plain");
    // Back-slashes count as path separators when fileName is derived.
    QMessageLogger("C:\\work\\Panel.qml", 3, nullptr, "js").debug("back-slashes");

    ASSERT_EQ(sink->records.size(), 2u);
    const Record& bare = sink->records[0];
    EXPECT_STREQ(bare.file(), "");
    EXPECT_STREQ(bare.fileName(), "");
    EXPECT_STREQ(bare.function(), "");
    EXPECT_EQ(bare.line(), 0);
    EXPECT_EQ(bare.severity(), Info);
    EXPECT_STREQ(bare.moduleName(), "default");
    EXPECT_STREQ(sink->records[1].fileName(), "Panel.qml");
    EXPECT_EQ(sink->records[1].severity(), Debug);
}

TEST_F(QtQmlAdapterTest, CategoryOfALoggingCategory)
{
    holder.setReady();
    QtQmlAdapter adapter(false);
    // The name of a QLoggingCategory reaches the adapter as the category, so it becomes the module
    // name.
    const QLoggingCategory category("tessel.test");
    qCWarning(category) << "from category";
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_STREQ(sink->records.front().moduleName(), "tessel.test");
}

// severityOf is static and can be checked without an adapter. QtSystemMsg has the same value as
// QtCriticalMsg, so both map to Error, and a value outside the listed types falls back to Debug.
TEST(QtQmlAdapterMapping, SeverityOfEachMessageType)
{
    EXPECT_EQ(QtQmlAdapter::severityOf(QtDebugMsg), Debug);
    EXPECT_EQ(QtQmlAdapter::severityOf(QtWarningMsg), Warn);
    EXPECT_EQ(QtQmlAdapter::severityOf(QtCriticalMsg), Error);
    EXPECT_EQ(QtQmlAdapter::severityOf(QtSystemMsg), Error);
    EXPECT_EQ(QtQmlAdapter::severityOf(QtFatalMsg), Critical);
    EXPECT_EQ(QtQmlAdapter::severityOf(QtInfoMsg), Info);
    EXPECT_EQ(QtQmlAdapter::severityOf(static_cast<QtMsgType>(7)), Debug);
}

TEST_F(QtQmlAdapterTest, MessagesBeforeTheLoggerIsReadyLeaveNotices)
{
    // Nothing is written before setReady. Each lost message later leaves one notice from module
    // QtQmlAdapter at Error, from function messageOutput, and the notices are written just before
    // the first message sent after the logger becomes ready.
    QtQmlAdapter adapter(false);
    qWarning("first");
    qCritical("second");
    EXPECT_TRUE(sink->records.empty());

    holder.setReady();
    qInfo("third");
    EXPECT_THAT(sink->messages(),
                ElementsAre("Can't send log message!", "Can't send log message!", "third"));
    EXPECT_THAT(sink->modules(), ElementsAre("QtQmlAdapter", "QtQmlAdapter", "default"));
    EXPECT_THAT(sink->severities(), ElementsAre(Error, Error, Info));
    EXPECT_STREQ(sink->records.front().function(), "messageOutput");

    // Notices already written are not repeated: two notices plus "third" plus "fourth" give 4
    // messages.
    qInfo("fourth");
    EXPECT_EQ(sink->messages().back(), "fourth");
    EXPECT_EQ(sink->messages().size(), 4u) << "the notices are sent once";
}

TEST_F(QtQmlAdapterTest, ForwardingOffNeverCallsThePreviousHandler)
{
    holder.setReady();
    {
        QtQmlAdapter adapter(false);
        // getBackHandler returns the handler that was current when the adapter was built, which
        // here is the one the fixture installed.
        EXPECT_EQ(adapter.getBackHandler(), &PreviousHandler::handle);
        qWarning("w");
    }
    EXPECT_TRUE(PreviousHandler::calls.empty());
}

TEST_F(QtQmlAdapterTest, ForwardingOnCallsThePreviousHandlerAfterTheRecord)
{
    holder.setReady();
    {
        QtQmlAdapter adapter(true);
        qWarning("w1");
        qDebug("d2");
    }
    EXPECT_THAT(PreviousHandler::calls, ElementsAre("w1", "d2"));
    EXPECT_THAT(PreviousHandler::types, ElementsAre(QtWarningMsg, QtDebugMsg));
    // Counts of 1 and then 2 show that each record was already in the sink when the previous
    // handler ran for the same message.
    EXPECT_THAT(PreviousHandler::writtenBefore, ElementsAre(1u, 2u));
}

TEST_F(QtQmlAdapterTest, ForwardingWithoutAReadyLoggerStillForwards)
{
    // Forwarding does not wait for the logger to be ready, even though the record itself is lost.
    QtQmlAdapter adapter(true);
    qWarning("dropped");
    EXPECT_THAT(PreviousHandler::calls, ElementsAre("dropped"));
}

TEST_F(QtQmlAdapterTest, DestructionRestoresThePreviousHandler)
{
    holder.setReady();
    {
        QtQmlAdapter adapter(false);
        EXPECT_EQ(QtQmlAdapter::instance(), &adapter);
        // Qt offers no getter for the current handler, so it is read by installing null and then
        // put back.
        const QtMessageHandler installed = qInstallMessageHandler(nullptr);
        EXPECT_EQ(installed, &QtQmlAdapter::messageOutput);
        qInstallMessageHandler(installed);
    }
    // Once the adapter is destroyed, instance() is null and the earlier handler is current again,
    // so a later message reaches only that handler.
    EXPECT_EQ(QtQmlAdapter::instance(), nullptr);
    qWarning("after");
    EXPECT_TRUE(sink->records.empty());
    EXPECT_THAT(PreviousHandler::calls, ElementsAre("after"));
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    EXPECT_EQ(installed, &PreviousHandler::handle);
    qInstallMessageHandler(installed);
}

// Runs in a child process because a fatal message ends the process. The regular expression matches
// stderr, so a pass shows the Critical record was formatted and printed before the process
// stopped; "qml {18}" means qml followed by 18 blanks of padding.
TEST(QtQmlAdapterDeathTest, FatalMessageIsWrittenBeforeQtStops)
{
    EXPECT_DEATH(
        {
            DefaultLoggerHolder holder;
            holder.logger()->setMode(Logger::Synchronous);
            holder.logger()->pipeline().sinks().set(
                std::make_shared<Sinks::Console>(Sinks::Console::Stderr));
            holder.setReady();
            QtQmlAdapter adapter(false);
            QMessageLogger("main.qml", 4, "load", "qml").fatal("cannot load");
        },
        R"(\[Critical\] \[qml {18}\] \[::load:4\]  cannot load)");
}

} // namespace
