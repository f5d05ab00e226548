#pragma once

#include <QFlags>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// Checks a JSON value against a tree of validator nodes built once by the
// caller. A run stops at the first failure and reports it, with the path
// of the offending value, to its logger. A context map shared by the whole
// run lets nodes record what they saw and later nodes check against it.
namespace QtTools {
namespace JsonValidator {

// Receives the one error of a failed run and writes it to the log.
class Logger
{
public:
    virtual ~Logger();
    virtual void notifyError(const QString& path, const QString& message);
    virtual bool hasErrors() const;

private:
    bool failed = false;
};

class Validator
{
public:
    using List = std::vector<std::shared_ptr<Validator>>;

    explicit Validator(List validators = {});
    virtual ~Validator();
    virtual bool check(QMap<QString, QVariant>& ctx, Logger& logger, const QString& path,
                       const QJsonValue& value) const = 0;

    // The nested validators in order, up to the first that fails.
    bool checkNested(QMap<QString, QVariant>& ctx, Logger& logger, const QString& path,
                     const QJsonValue& value) const;

    const List validators;
};

namespace Internal {

QString valueToString(const QJsonValue& value);

// Keeps the last error of one alternative of an Or instead of logging it.
class OrProxyLogger : public Logger
{
public:
    void notifyError(const QString& path, const QString& message) override;
    bool hasErrors() const override;

    QString path;
    QString message;
};

#define TESSEL_JSON_NODE(Kind)                                                    \
    bool check(QMap<QString, QVariant>& ctx, Logger& logger, const QString& path, \
               const QJsonValue& value) const override;

class RootValidator : public Validator
{
public:
    using Validator::Validator;
    using Validator::check;
    TESSEL_JSON_NODE(RootValidator)
    // Runs the tree with a fresh context and the empty path.
    bool check(Logger& logger, const QJsonValue& value) const;
};

class Object : public Validator
{
public:
    using Validator::Validator;
    TESSEL_JSON_NODE(Object)
};

class Array : public Validator
{
public:
    using Validator::Validator;
    TESSEL_JSON_NODE(Array)
};

class Field : public Validator
{
public:
    Field(bool optional, const QString& name, List validators = {});
    TESSEL_JSON_NODE(Field)
    const bool optional;
    const QString name;
};

class Or : public Validator
{
public:
    explicit Or(bool exclusive, List validators = {});
    TESSEL_JSON_NODE(Or)
    const bool exclusive;
};

class And : public Validator
{
public:
    using Validator::Validator;
    TESSEL_JSON_NODE(And)
};

class String : public Validator
{
public:
    String(bool nonEmpty, bool hexNumber, List validators = {});
    TESSEL_JSON_NODE(String)
    const bool nonEmpty;
    const bool hexNumber;
};

class Bool : public Validator
{
public:
    using Validator::Validator;
    TESSEL_JSON_NODE(Bool)
};

class Number : public Validator
{
public:
    using Validator::Validator;
    TESSEL_JSON_NODE(Number)
};

class Exclude : public Validator
{
public:
    explicit Exclude(const QList<QJsonValue>& values);
    TESSEL_JSON_NODE(Exclude)
    const QList<QJsonValue> values;
};

class Include : public Validator
{
public:
    explicit Include(const QList<QJsonValue>& values);
    TESSEL_JSON_NODE(Include)
    const QList<QJsonValue> values;
};

// The context nodes: each works on the record under its key and never
// runs nested validators.
#define TESSEL_JSON_CTX_NODE(Kind)         \
    class Kind : public Validator          \
    {                                      \
    public:                                \
        explicit Kind(const QString& key); \
        TESSEL_JSON_NODE(Kind)             \
        const QString key;                 \
    };

TESSEL_JSON_CTX_NODE(CtxWriteArrayLength)
TESSEL_JSON_CTX_NODE(CtxCheckArrayLength)
TESSEL_JSON_CTX_NODE(CtxAppendToList)
TESSEL_JSON_CTX_NODE(CtxCheckInList)
TESSEL_JSON_CTX_NODE(CtxCheckNotInList)
TESSEL_JSON_CTX_NODE(CtxClearRecord)

#undef TESSEL_JSON_CTX_NODE
#undef TESSEL_JSON_NODE

} // namespace Internal

// Schema builders: one nested expression per schema, each call making one
// node whose children are its arguments, in order.

// Options of a String node.
enum StringFlag {
    NonEmpty = 0x1,
    HexNumber = 0x2,
};
Q_DECLARE_FLAGS(StringFlags, StringFlag)

template <typename... Nodes>
std::shared_ptr<Internal::RootValidator> Root(Nodes... nodes)
{
    static_assert(sizeof...(Nodes) > 0, "a root needs a node to run");
    return std::make_shared<Internal::RootValidator>(
        Validator::List{std::shared_ptr<Validator>(std::move(nodes))...});
}

template <typename... Nodes>
std::shared_ptr<Validator> Object(Nodes... nodes)
{
    static_assert(sizeof...(Nodes) > 0, "an object needs a node to run");
    return std::make_shared<Internal::Object>(
        Validator::List{std::shared_ptr<Validator>(std::move(nodes))...});
}

// A required member.
template <typename... Nodes>
std::shared_ptr<Validator> Field(const QString& key, Nodes... nodes)
{
    static_assert(sizeof...(Nodes) > 0, "a field needs a node to run");
    return std::make_shared<Internal::Field>(
        false, key, Validator::List{std::shared_ptr<Validator>(std::move(nodes))...});
}

std::shared_ptr<Validator> String(StringFlags flags = {});

std::shared_ptr<Validator> CtxWriteArrayLength(const QString& key);
std::shared_ptr<Validator> CtxCheckArrayLength(const QString& key);
std::shared_ptr<Validator> CtxAppendToList(const QString& key);
std::shared_ptr<Validator> CtxCheckInList(const QString& key);
std::shared_ptr<Validator> CtxCheckNotInList(const QString& key);
std::shared_ptr<Validator> CtxClearRecord(const QString& key);

} // namespace JsonValidator
} // namespace QtTools

Q_DECLARE_OPERATORS_FOR_FLAGS(QtTools::JsonValidator::StringFlags)
