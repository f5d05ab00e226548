#pragma once

#include <futures/firstresult.h>

#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace QtTools {
namespace FutureConverterInternal {

// The stored form of a converter: From's first result (nothing for a void
// source) to an optional target value; an empty optional refuses the value.
template <typename From, typename To>
struct ConverterSignature
{
    using Type = std::function<std::optional<To>(const From&)>;
};

template <typename To>
struct ConverterSignature<void, To>
{
    using Type = std::function<std::optional<To>()>;
};

template <typename From, typename To>
using ConverterFunction = typename ConverterSignature<From, To>::Type;

template <typename From, typename Converter>
struct InvokeResult
{
    using Type = std::decay_t<std::invoke_result_t<Converter&, const From&>>;
};

template <typename Converter>
struct InvokeResult<void, Converter>
{
    using Type = std::decay_t<std::invoke_result_t<Converter&>>;
};

// How a converter's answer becomes the optional target value.
template <typename R>
struct ConverterResult
{
    using Type = R;
    // A converter answering a plain value can never refuse.
    static std::optional<R> wrap(R&& value) { return std::optional<R>(std::move(value)); }
};

template <typename X>
struct ConverterResult<std::optional<X>>
{
    using Type = X;
};

// Adapts any supported converter to ConverterFunction. Converters already
// answering std::optional<To> are stored as they are.
template <typename From, typename Converter>
auto fixConverterImpl(Converter converter)
{
    using Result = typename InvokeResult<From, Converter>::Type;
    using Adapter = ConverterResult<Result>;
    using To = typename Adapter::Type;
    using Function = ConverterFunction<From, To>;

    if constexpr (std::is_same_v<Result, std::optional<To>>) {
        return Function(std::move(converter));
    } else if constexpr (std::is_void_v<From>) {
        return Function(
            [converter = std::move(converter)]() mutable { return Adapter::wrap(converter()); });
    } else {
        return Function([converter = std::move(converter)](const From& value) mutable {
            return Adapter::wrap(converter(value));
        });
    }
}

// One conversion: mirrors the source's started and canceled states on the
// target, converts the source's first result once it finishes, and passes a
// cancel of the target back to the source. A child of the caller's context
// object, so that the caller's death cancels both ends.
template <typename From, typename To>
class Context : public QObject
{
public:
    Context(QObject* context, const QFuture<From>& source, ConverterFunction<From, To> converter)
        : QObject(context)
        , m_converter(std::move(converter))
    {
        if (source.isStarted())
            m_target.reportStarted();
        if (source.isCanceled())
            m_target.reportCanceled();

        connect(
            &m_targetWatcher, &QFutureWatcherBase::canceled, &m_targetWatcher,
            [this] { onTargetCanceled(); }, Qt::DirectConnection);
        m_targetWatcher.setFuture(m_target.future());

        if (!source.isFinished()) {
            connect(
                &m_sourceWatcher, &QFutureWatcherBase::started, &m_sourceWatcher,
                [this] { m_target.reportStarted(); }, Qt::DirectConnection);
            connect(
                &m_sourceWatcher, &QFutureWatcherBase::canceled, &m_sourceWatcher,
                [this] { m_target.reportCanceled(); }, Qt::DirectConnection);
            connect(
                &m_sourceWatcher, &QFutureWatcherBase::finished, &m_sourceWatcher,
                [this, source] { onSourceFinished(source); }, Qt::DirectConnection);
            m_sourceWatcher.setFuture(source);
            return;
        }
        onSourceFinished(source);
    }

    ~Context() override
    {
        if (!m_target.isFinished())
            cancelAll();
    }

    QFuture<To> future() { return m_target.future(); }

private:
    void onTargetCanceled()
    {
        QFuture<From> source = m_sourceWatcher.future();
        source.cancel();
    }

    void onSourceFinished(const QFuture<From>& source)
    {
        if (source.isCanceled() || !tryConvert(source))
            cancelAll();
        deleteLater();
    }

    bool tryConvert(const QFuture<From>& source)
    {
        std::optional<To> converted;
        if constexpr (std::is_void_v<From>) {
            Q_UNUSED(source)
            converted = m_converter();
        } else {
            // A source that finished without a result has nothing to convert.
            const std::optional<From> value = FutureResultInternal::firstResult(source);
            if (!value)
                return false;
            converted = m_converter(*value);
        }
        if (!converted)
            return false;
        m_target.reportResult(*converted);
        m_target.reportFinished();
        return true;
    }

    // When the source was already finished at construction the watcher still
    // holds Qt's default (canceled) future, and the source is left alone.
    void cancelAll()
    {
        QFuture<From> source = m_sourceWatcher.future();
        if (!source.isCanceled())
            source.cancel();
        if (!m_target.isCanceled())
            m_target.reportCanceled();
        m_target.reportFinished();
    }

    ConverterFunction<From, To> m_converter;
    QFutureInterface<To> m_target;
    QFutureWatcher<From> m_sourceWatcher;
    QFutureWatcher<To> m_targetWatcher;
};

} // namespace FutureConverterInternal

// Turns a QFuture<From> into a QFuture<To> through converter, a callable
// taking From's first result (nothing for a void source) and answering
// std::optional<To> (empty refuses the value and cancels the target) or a
// plain To, which may itself be a future. A canceled source, a refused value,
// a source finished without a result and the death of context all end the
// target canceled. Must be called in context's thread.
template <typename From, typename Converter>
auto convertFuture(QObject* context, const QFuture<From>& source, Converter&& converter)
{
    Q_ASSERT(context);
    auto function =
        FutureConverterInternal::fixConverterImpl<From>(std::forward<Converter>(converter));
    using To = typename decltype(function)::result_type::value_type;
    // Owned by context; deletes itself once the target has finished.
    auto* conversion =
        new FutureConverterInternal::Context<From, To>(context, source, std::move(function));
    return conversion->future();
}

} // namespace QtTools
