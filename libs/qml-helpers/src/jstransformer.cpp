/*
 * Lets QML supply JavaScript functions that convert values on read and on write. A converter set
 * to a callable runs through the one engine held in s_jsEngine; otherwise the value passes through
 * unchanged.
 */
#include <qml-helpers/jstransformer.h>

#include <QJSEngine>
#include <QLoggingCategory>
#include <QtQml>

namespace {
Q_LOGGING_CATEGORY(lcJsTransformer, "JsTransformer")

QVariant callConverter(QJSValue function, const QJSValueList& arguments)
{
    const QJSValue result = function.call(arguments);
    if (result.isError())
        qCCritical(lcJsTransformer) << "Error in JS function" << result.toString();
    // An error is logged, but its value is still converted and returned, so the caller gets the
    // error object as a variant rather than the input.
    return result.toVariant();
}
} // namespace

// Shared by all instances; it must be set before any callable converter runs, which the converter
// methods assert.
QJSEngine* JsTransformer::s_jsEngine = nullptr;

struct JsTransformer::Private
{
    QJSValue onReadConverter;
    QJSValue onWriteConverter;
};

JsTransformer::JsTransformer(QObject* parent)
    : AbstractTransformer(parent)
    , d(std::make_unique<Private>())
{
}

JsTransformer::~JsTransformer() = default;

QVariant JsTransformer::readConverter(const QVariant& value) const
{
    if (!d->onReadConverter.isCallable())
        return value;
    Q_ASSERT(s_jsEngine);
    return callConverter(d->onReadConverter, {s_jsEngine->toScriptValue(value)});
}

QVariant JsTransformer::writeConverter(const QVariant& value, const QVariant& current) const
{
    if (!d->onWriteConverter.isCallable())
        return value;
    Q_ASSERT(s_jsEngine);
    // The write converter receives the new value and the current one, in that order.
    return callConverter(d->onWriteConverter,
                         {s_jsEngine->toScriptValue(value), s_jsEngine->toScriptValue(current)});
}

QJSValue JsTransformer::onReadConverter() const
{
    return d->onReadConverter;
}

QJSValue JsTransformer::onWriteConverter() const
{
    return d->onWriteConverter;
}

// Replacing a function rewrites no property: no before/after pair.
void JsTransformer::setOnReadConverter(QJSValue onReadConverter)
{
    d->onReadConverter = onReadConverter;
    emit onReadConverterChanged(d->onReadConverter);
}

void JsTransformer::setOnWriteConverter(QJSValue onWriteConverter)
{
    d->onWriteConverter = onWriteConverter;
    emit onWriteConverterChanged(d->onWriteConverter);
}

void JsTransformer::registerTypes()
{
    AbstractTransformer::registerTypes();
    // The base type is registered first, through its own registerTypes.
    qmlRegisterType<JsTransformer>("QtTools", 1, 0, "JsTransformer");
}
