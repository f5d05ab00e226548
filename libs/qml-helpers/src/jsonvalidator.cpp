/*
 * Validates a QJsonValue against a tree of validator objects built with the factory functions at
 * the end. Each node checks the value it is given and then, through checkNested, runs its child
 * validators in order, stopping at the first failure. Object, Array and Field descend into the
 * value and extend the path, as in "/items[2]/id". Every node shares one Context map for the whole
 * run, so Ctx validators can record a value in one place and test it later, which makes sibling
 * order matter. Errors go to a Logger, while Or gives each alternative a proxy logger that keeps
 * only the latest error.
 */
#include <qml-helpers/jsonvalidator.h>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace QtTools {
namespace JsonValidator {

namespace {
Q_LOGGING_CATEGORY(lcJsonValidator, "JsonValidator")

using Context = QMap<QString, QVariant>;

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("Null");
    case QJsonValue::Bool:
        return QStringLiteral("Boolean");
    case QJsonValue::Double:
        return QStringLiteral("Number");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("Array");
    case QJsonValue::Object:
        return QStringLiteral("Object");
    case QJsonValue::Undefined:
        return QStringLiteral("Undefined");
    }
    // Reached only for a type value outside the listed enumerators.
    return {};
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The type test shared by String, Bool and Number.
bool checkType(Logger& logger, const QString& path, const QJsonValue& value, QJsonValue::Type type,
               const char* expected)
{
    if (value.type() == type)
        return true;
    logger.notifyError(path,
                       QStringLiteral("Expected value of \"%1\" type, but it's of type ")
                               .arg(QLatin1String(expected)) +
                           quoted(typeName(value)));
    return false;
}

bool isHexNumber(const QString& text)
{
    if (!text.startsWith(QLatin1String("0x")))
        return false;
    bool ok = false;
    // The text after "0x" must parse as base 16 into a 64-bit integer: "0x1F" passes, while "0x",
    // "0X1F" and a value too large for qlonglong fail.
    text.midRef(2).toLongLong(&ok, 16);
    return ok;
}

} // namespace

Logger::~Logger() = default;

void Logger::notifyError(const QString& path, const QString& message)
{
    // An empty path means the root and is logged as "/".
    qCCritical(lcJsonValidator).noquote()
        << QStringLiteral("Validation failed at path: ") + quoted(path.isEmpty() ? "/" : path);
    qCCritical(lcJsonValidator).noquote() << "Error: " << message;
    // Sticky: once set it stays set, so one logger used over several checks reports whether any of
    // them failed.
    failed = true;
}

bool Logger::hasErrors() const
{
    return failed;
}

Validator::Validator(List validators)
    : validators(std::move(validators))
{
}

Validator::~Validator() = default;

bool Validator::checkNested(Context& ctx, Logger& logger, const QString& path,
                            const QJsonValue& value) const
{
    // Children run in list order and the first failure ends the check, so later siblings neither
    // run nor log.
    for (const auto& validator : validators) {
        if (!validator->check(ctx, logger, path, value))
            return false;
    }
    return true;
}

namespace Internal {

QString valueToString(const QJsonValue& value)
{
    QJsonDocument document;
    // QJsonDocument holds only an array or an object, so a scalar is wrapped; the number 5 prints
    // as {"value":5}.
    if (value.isArray())
        document = QJsonDocument(value.toArray());
    else if (value.isObject())
        document = QJsonDocument(value.toObject());
    else
        document = QJsonDocument(QJsonObject{{QStringLiteral("value"), value}});
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// Only the last error is kept; each call overwrites the one before.
void OrProxyLogger::notifyError(const QString& errorPath, const QString& errorMessage)
{
    path = errorPath;
    message = errorMessage;
}

bool OrProxyLogger::hasErrors() const
{
    return !path.isEmpty() || !message.isEmpty();
}

bool RootValidator::check(Context& ctx, Logger& logger, const QString& path,
                          const QJsonValue& value) const
{
    return checkNested(ctx, logger, path, value);
}

bool RootValidator::check(Logger& logger, const QJsonValue& value) const
{
    // A fresh Context per top-level run, so records from one document never reach the next.
    Context ctx;
    return check(ctx, logger, QString(), value);
}

bool Object::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    if (!value.isObject()) {
        logger.notifyError(
            path, QStringLiteral("Object expected, but it's of type ") + quoted(typeName(value)));
        return false;
    }
    return checkNested(ctx, logger, path, value);
}

bool Array::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    if (!value.isArray()) {
        logger.notifyError(
            path, QStringLiteral("Array expected, but it's of type ") + quoted(typeName(value)));
        return false;
    }
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        // Each element is checked against the same child list with a path such as "/list[0]"; the
        // first failing element stops the loop.
        if (!checkNested(ctx, logger, path + QStringLiteral("[%1]").arg(i), array.at(i)))
            return false;
    }
    return true;
}

Field::Field(bool optional, const QString& name, List validators)
    : Validator(std::move(validators))
    , optional(optional)
    , name(name)
{
}

bool Field::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    // A non-object yields an empty object here, so the field reads as missing: accepted if
    // optional, an error otherwise.
    const QJsonObject object = value.toObject();
    const auto member = object.constFind(name);
    if (member == object.constEnd()) {
        if (optional)
            return true;
        logger.notifyError(path,
                           QStringLiteral("Expected field ") + quoted(name) +
                               QStringLiteral(", but it's missing!"));
        return false;
    }
    // The field's own validators see the member's value, not the enclosing object.
    return checkNested(ctx, logger, path + QLatin1Char('/') + name, member.value());
}

Or::Or(bool exclusive, List validators)
    : Validator(std::move(validators))
    , exclusive(exclusive)
{
}

bool Or::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    OrProxyLogger proxy;
    int matches = 0;
    for (const auto& alternative : validators) {
        // Cleared before each try, so one alternative's error never carries over to the next.
        proxy.path.clear();
        proxy.message.clear();
        // Alternatives share the real Context, so records written by an alternative stay even when
        // it fails.
        if (alternative->check(ctx, proxy, path, value)) {
            // Non-exclusive: the first match wins and the rest aren't tried. Exclusive runs every
            // alternative to count matches.
            if (!exclusive)
                return true;
            ++matches;
        }
    }
    // Exclusive needs exactly one match: with three alternatives of which two pass, matches is 2
    // and the check fails below.
    if (exclusive && matches == 1)
        return true;
    if (exclusive && matches > 1) {
        logger.notifyError(
            path,
            QStringLiteral("Exclusive OR-condition expected, but several items are matching!"));
        return false;
    }
    // The error of the last alternative tried stands for all of them.
    logger.notifyError(proxy.path, proxy.message);
    return false;
}

bool And::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    // Every child must pass, in order, and no type test of its own comes first.
    return checkNested(ctx, logger, path, value);
}

String::String(bool nonEmpty, bool hexNumber, List validators)
    : Validator(std::move(validators))
    , nonEmpty(nonEmpty)
    , hexNumber(hexNumber)
{
}

bool String::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    // The type test runs first, so the empty and hex tests only ever see a string.
    if (!checkType(logger, path, value, QJsonValue::String, "String"))
        return false;
    const QString text = value.toString();
    if (nonEmpty && text.isEmpty()) {
        logger.notifyError(path, QStringLiteral("Expected non-empty string, but it's empty"));
        return false;
    }
    if (hexNumber && !isHexNumber(text)) {
        logger.notifyError(path, QStringLiteral("Expected HEX-number string, but isn't"));
        return false;
    }
    return checkNested(ctx, logger, path, value);
}

bool Bool::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    return checkType(logger, path, value, QJsonValue::Bool, "Boolean") &&
        checkNested(ctx, logger, path, value);
}

bool Number::check(Context& ctx, Logger& logger, const QString& path, const QJsonValue& value) const
{
    return checkType(logger, path, value, QJsonValue::Double, "Number") &&
        checkNested(ctx, logger, path, value);
}

Exclude::Exclude(const QList<QJsonValue>& values)
    : values(values)
{
}

bool Exclude::check(Context&, Logger& logger, const QString& path, const QJsonValue& value) const
{
    // Uses QJsonValue equality, so type matters as well as content: the string "1" doesn't match
    // the number 1.
    if (!values.contains(value))
        return true;
    logger.notifyError(path,
                       QStringLiteral("Value shouldn't be equal to: ") + valueToString(value));
    return false;
}

Include::Include(const QList<QJsonValue>& values)
    : values(values)
{
}

bool Include::check(Context&, Logger& logger, const QString& path, const QJsonValue& value) const
{
    if (values.contains(value))
        return true;
    logger.notifyError(path,
                       QStringLiteral("This value doesn't match to 'include' filter: ") +
                           valueToString(value));
    return false;
}

// Expands to a constructor that only stores the Context key; six validator kinds share this shape.
#define TESSEL_JSON_CTX_CONSTRUCTOR(Kind) \
    Kind::Kind(const QString& key)        \
        : key(key)                        \
    {                                     \
    }

TESSEL_JSON_CTX_CONSTRUCTOR(CtxWriteArrayLength)
TESSEL_JSON_CTX_CONSTRUCTOR(CtxCheckArrayLength)
TESSEL_JSON_CTX_CONSTRUCTOR(CtxAppendToList)
TESSEL_JSON_CTX_CONSTRUCTOR(CtxCheckInList)
TESSEL_JSON_CTX_CONSTRUCTOR(CtxCheckNotInList)
TESSEL_JSON_CTX_CONSTRUCTOR(CtxClearRecord)

#undef TESSEL_JSON_CTX_CONSTRUCTOR

bool CtxWriteArrayLength::check(Context& ctx, Logger&, const QString&,
                                const QJsonValue& value) const
{
    // A non-array counts as length 0, since toArray then gives an empty array.
    ctx.insert(key, value.toArray().size());
    return true;
}

bool CtxCheckArrayLength::check(Context& ctx, Logger& logger, const QString& path,
                                const QJsonValue& value) const
{
    const int actual = value.toArray().size();
    // A key never written reads as 0, so the check then passes only for an empty or non-array
    // value.
    const int expected = ctx.value(key).toInt();
    if (actual == expected)
        return true;
    // Arguments fill %1, %2, %3 in order: expected 3 and actual 1 read "Expected 3 items in array,
    // but there is 1".
    logger.notifyError(path,
                       QStringLiteral("Expected %1 items in array, but there %3 %2")
                           .arg(expected)
                           .arg(actual)
                           .arg(actual < 2 ? QLatin1String("is") : QLatin1String("are")));
    return false;
}

bool CtxAppendToList::check(Context& ctx, Logger&, const QString&, const QJsonValue& value) const
{
    // A missing key starts an empty list; ctx.value returns a copy, so the list is extended and
    // written back.
    QList<QVariant> list = ctx.value(key).toList();
    list.append(QVariant::fromValue(value));
    ctx.insert(key, list);
    return true;
}

bool CtxCheckInList::check(Context& ctx, Logger& logger, const QString& path,
                           const QJsonValue& value) const
{
    // Membership uses QVariant equality of the wrapped QJsonValue, so a value must match one
    // recorded by CtxAppendToList.
    if (ctx.value(key).toList().contains(QVariant::fromValue(value)))
        return true;
    logger.notifyError(
        path, QStringLiteral("This value failed in-list check: %1").arg(valueToString(value)));
    return false;
}

bool CtxCheckNotInList::check(Context& ctx, Logger& logger, const QString& path,
                              const QJsonValue& value) const
{
    if (!ctx.value(key).toList().contains(QVariant::fromValue(value)))
        return true;
    logger.notifyError(
        path, QStringLiteral("This value failed not-in-list check: %1").arg(valueToString(value)));
    return false;
}

bool CtxClearRecord::check(Context& ctx, Logger&, const QString&, const QJsonValue&) const
{
    // After removal, a later append starts a new list and a later length check reads 0.
    ctx.remove(key);
    return true;
}

} // namespace Internal

std::shared_ptr<Validator> String(StringFlags flags)
{
    // Each flag maps to one constructor argument; with no flags any string passes, empty included.
    return std::make_shared<Internal::String>(flags.testFlag(NonEmpty), flags.testFlag(HexNumber));
}

std::shared_ptr<Validator> CtxWriteArrayLength(const QString& key)
{
    return std::make_shared<Internal::CtxWriteArrayLength>(key);
}

std::shared_ptr<Validator> CtxCheckArrayLength(const QString& key)
{
    return std::make_shared<Internal::CtxCheckArrayLength>(key);
}

std::shared_ptr<Validator> CtxAppendToList(const QString& key)
{
    return std::make_shared<Internal::CtxAppendToList>(key);
}

std::shared_ptr<Validator> CtxCheckInList(const QString& key)
{
    return std::make_shared<Internal::CtxCheckInList>(key);
}

std::shared_ptr<Validator> CtxCheckNotInList(const QString& key)
{
    return std::make_shared<Internal::CtxCheckNotInList>(key);
}

std::shared_ptr<Validator> CtxClearRecord(const QString& key)
{
    return std::make_shared<Internal::CtxClearRecord>(key);
}

} // namespace JsonValidator
} // namespace QtTools
