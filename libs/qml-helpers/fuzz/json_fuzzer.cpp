// Runs arbitrary JSON documents (or, when the input does not parse, the
// input as one string) through a schema that uses every node kind: any
// input gives a result and at most one reported error, never a crash.

#include <qml-helpers/jsonvalidator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace QtTools::JsonValidator;
namespace In = QtTools::JsonValidator::Internal;

// Counts the critical messages logged since the reset at the start of each run. The check after
// the run expects 0 of them after a pass and 2 after a failure.
int s_lines = 0;

// Installed as the Qt message handler for the whole process. It only counts critical messages.
// Every message, of any type, is swallowed rather than printed or passed on to the previous
// handler.
void countLines(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtCriticalMsg)
        ++s_lines;
}

// Element alternatives are a non-empty hex string whose value must not already be under "ids" and
// is then appended there, a number other than 0 or -1, a bool, or an object with a required
// numeric "id" and an optional "tag" that must already be under "ids".
std::shared_ptr<In::RootValidator> makeSchema()
{
    const auto number = std::make_shared<In::Number>();
    const auto element = std::make_shared<In::Or>(
        false,
        Validator::List{
            std::make_shared<In::String>(
                true, true, Validator::List{CtxCheckNotInList("ids"), CtxAppendToList("ids")}),
            std::make_shared<In::And>(
                Validator::List{number, std::make_shared<In::Exclude>(QList<QJsonValue>{0, -1})}),
            std::make_shared<In::Bool>(),
            std::make_shared<In::Object>(
                Validator::List{std::make_shared<In::Field>(false, "id", Validator::List{number}),
                                std::make_shared<In::Field>(
                                    true, "tag", Validator::List{CtxCheckInList("ids")})})});
    const auto items = std::make_shared<In::Array>(Validator::List{element});
    // The optional "items" writes its array length under "n" before the elements are checked. The
    // optional "more" is then checked against "n", and "x" is cleared after the items.
    const auto object = std::make_shared<In::Object>(Validator::List{
        std::make_shared<In::Field>(
            true, "items", Validator::List{CtxWriteArrayLength("n"), items, CtxClearRecord("x")}),
        std::make_shared<In::Field>(true, "more", Validator::List{CtxCheckArrayLength("n")}),
        std::make_shared<In::Field>(
            false, "kind",
            Validator::List{std::make_shared<In::Include>(QList<QJsonValue>{"a", "b", 1, true})}),
        std::make_shared<In::Field>(true, "name",
                                    Validator::List{std::make_shared<In::String>(false, false)})});
    // The root value must match one of three alternatives: this object, a bare array of elements,
    // or a hex string that may be empty.
    const auto either = std::make_shared<In::Or>(
        true,
        Validator::List{object, std::make_shared<In::Array>(Validator::List{element}),
                        std::make_shared<In::String>(false, true)});
    return std::make_shared<In::RootValidator>(Validator::List{either});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both are made only once per process. The handler stays installed for every later input.
    static const auto schema = makeSchema();
    static const QtMessageHandler previous = qInstallMessageHandler(countLines);
    Q_UNUSED(previous)

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    QJsonValue value;
    // Text that does not parse is still checked, as one JSON string, so the string alternatives
    // see arbitrary bytes.
    if (error.error != QJsonParseError::NoError)
        value = QString::fromUtf8(bytes);
    else if (document.isArray())
        value = document.array();
    else
        value = document.object();

    // Reset by each run, because the counter is global and outlives the run.
    s_lines = 0;
    Logger logger;
    // Pass and logged errors must disagree. A failure must produce exactly two critical lines, and
    // a pass none.
    const bool passed = schema->check(logger, value);
    // A failed run reports exactly one error: two lines.
    if (passed == logger.hasErrors() || s_lines != (passed ? 0 : 2))
        std::abort();
    // Called on every input, whatever the outcome, only to exercise its formatting of any value.
    In::valueToString(value);
    return 0;
}
