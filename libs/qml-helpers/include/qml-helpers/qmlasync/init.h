#pragma once

#include <qml-helpers/qmlasync/futuremetatypes.h>
#include <qml-helpers/qmlasync/futurewrapper.h>
#include <qml-helpers/qmlasync/singleton.h>

#include <QMetaType>
#include <QVariant>

#include <functional>
#include <memory>

class QQmlEngine;

namespace QmlAsync {

class InitPrivate;

// Sets up the QML module "QmlAsync" 1.0 on an engine and keeps the registry
// that turns a QFuture held in a QVariant into a FutureWrapper. One per
// application, made after the engine and destroyed before it.
class Init : public Internal::Singleton<Init>
{
public:
    using Creator = std::function<std::shared_ptr<FutureWrapper>(const QVariant&)>;

    explicit Init(QQmlEngine& engine);
    ~Init();

    // The engine, or null once it has quit.
    QQmlEngine* engine() const;

    // A new wrapper watching the future held in value, or an empty pointer
    // when value holds no supported future.
    std::shared_ptr<FutureWrapper> createFutureWrapper(const QVariant& value) const;
    bool isSupportedFuture(const QVariant& value) const;

    static bool isCondition(const QVariant& value);
    static bool isNull(const QVariant& value);

    void registerType(int metaTypeId, const Creator& creator);

    // Supports QFuture<T>, declared a metatype by the caller, its results
    // seen through converter.
    template <typename T>
    void registerType(const std::function<QVariant(const T&)>& converter)
    {
        const int id = registerFutureMetaType<T>();
        registerType(id, [converter](const QVariant& value) -> std::shared_ptr<FutureWrapper> {
            return std::make_shared<FutureWrapperT<T>>(value, converter);
        });
    }

    template <typename T>
    void registerType()
    {
        if constexpr (std::is_void_v<T>) {
            const int id = registerFutureMetaType<void>();
            registerType(id, [](const QVariant& value) -> std::shared_ptr<FutureWrapper> {
                return std::make_shared<FutureWrapperT<void>>(value);
            });
        } else {
            registerType<T>(std::function<QVariant(const T&)>([](const T& result) {
                if constexpr (std::is_same_v<T, QVariant>)
                    return result;
                else
                    return QVariant::fromValue(result);
            }));
        }
    }

private:
    // Two QVariants holding copies of one future compare equal.
    template <typename T>
    static int registerFutureMetaType()
    {
        const int id = qMetaTypeId<QFuture<T>>();
        if (!QMetaType::hasRegisteredComparators(id))
            QMetaType::registerEqualsComparator<QFuture<T>>();
        return id;
    }

    std::unique_ptr<InitPrivate> d;
};

} // namespace QmlAsync
