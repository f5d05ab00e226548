/*
 * Sets up the QmlAsync module for one QML engine: the constructor registers the module's types
 * with QML and adds a future creator for each listed result type. Afterwards Init tells which
 * QVariants hold supported futures or conditions. The registry maps a metatype id to a Creator
 * that wraps a future of that type in a FutureWrapper.
 */
#include <qml-helpers/qmlasync/qmlasync.h>

#include <QMap>
#include <QQmlEngine>

namespace QmlAsync {

class InitPrivate
{
public:
    // Receiver of Init's own connections.
    QObject context;
    QQmlEngine* engine = nullptr;
    // The order matters: QF goes before the script helper.
    ::QmlAsync::QmlAsync helper;
    QF qf;
    QMap<int, Init::Creator> registry;
};

Init::Init(QQmlEngine& engine)
    : d(std::make_unique<InitPrivate>())
{
    d->engine = &engine;
    // Once the engine has quit, engine() returns null.
    QObject::connect(&engine, &QQmlEngine::quit, &d->context, [this]() { d->engine = nullptr; });

    QF::registerTypes();
    QmlFutureWatcher::registerTypes();
    Condition::registerTypes();
    QmlCondition::registerTypes();
    Qml::init(engine);
    ::QmlAsync::QmlAsync::registerTypes();
    QmlPromise::registerTypes();

    registerType<QString>();
    registerType<int>();
    registerType<void>();
    registerType<bool>();
    registerType<float>();
    registerType<double>();
    registerType<QByteArray>();
    registerType<QVariant>();
    registerType<QVariantMap>();
    registerType<QSize>();
}

Init::~Init() = default;

QQmlEngine* Init::engine() const
{
    return d->engine;
}

std::shared_ptr<FutureWrapper> Init::createFutureWrapper(const QVariant& value) const
{
    // An unregistered type gives a default-constructed Creator, and so an empty pointer.
    const auto creator = d->registry.value(value.userType());
    if (!creator)
        return {};
    return creator(value);
}

bool Init::isSupportedFuture(const QVariant& value) const
{
    return d->registry.contains(value.userType());
}

bool Init::isCondition(const QVariant& value)
{
    Condition::registerTypes();
    return value.userType() == qMetaTypeId<ConditionPtr>();
}

// Both an invalid QVariant and one holding a null value count as null.
bool Init::isNull(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

void Init::registerType(int metaTypeId, const Creator& creator)
{
    d->registry.insert(metaTypeId, creator);
}

} // namespace QmlAsync
