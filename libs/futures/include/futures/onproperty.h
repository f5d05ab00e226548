#pragma once

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

namespace QtTools {

enum Comparison {
    Equal = 0,   // the handler runs while the property equals the expected value
    NotEqual = 1 // the handler runs while it differs from it
};

// Why a property wait ended without its handler having run.
enum CancelReason {
    ObjectDestroyed = 1,  // the watched object was destroyed
    ContextDestroyed = 2, // the context object was destroyed
};

namespace OnPropertyInternal {

// For callers that do not care why a wait was canceled.
void cancelStubHandler(QtTools::CancelReason reason);

class PropertyWatcherBase : public QObject
{
    Q_OBJECT

public:
    // Cancels the wait, and deletes the watcher, when object is destroyed.
    void addDependency(QObject* object, QtTools::CancelReason reason);

public Q_SLOTS:
    // Reads the property and emits triggered() when the comparison holds.
    virtual void check() = 0;
    virtual void cancel(QtTools::CancelReason reason) = 0;

Q_SIGNALS:
    void triggered();

protected:
    PropertyWatcherBase() = default;
};

template <typename T, typename Reader, typename CancelHandler>
class PropertyWatcher final : public PropertyWatcherBase
{
public:
    PropertyWatcher(Reader reader, const T& expected, Comparison comparison, bool once,
                    CancelHandler cancelHandler)
        : m_once(once)
        , m_reader(std::move(reader))
        , m_expected(expected)
        , m_comparison(comparison)
        , m_cancelHandler(std::move(cancelHandler))
    {
    }

    void check() override
    {
        if (m_canceled)
            return;
        const bool equal = m_reader() == m_expected;
        if (equal == (m_comparison == NotEqual))
            return;
        if (m_once && m_triggered)
            return;
        // Marked before the handler runs, so that a notification the handler
        // itself causes cannot run a once wait a second time.
        m_triggered = true;
        Q_EMIT triggered();
        if (m_once)
            deleteLater();
    }

    // A wait that has fired is never reported as canceled.
    void cancel(QtTools::CancelReason reason) override
    {
        if (m_triggered || m_canceled)
            return;
        m_canceled = true;
        m_cancelHandler(reason);
    }

private:
    const bool m_once;
    bool m_triggered = false;
    bool m_canceled = false;
    Reader m_reader;
    T m_expected;
    Comparison m_comparison;
    CancelHandler m_cancelHandler;
};

} // namespace OnPropertyInternal

// Runs handler, in context's thread, when object's property (read through
// getter, re-read at every notify signal) compares to expected as
// comparison says: the first time only when once is set, else at every
// notification while it holds. The property is read once at installation
// too, so a property that already holds runs the handler before this
// returns. When object or context is destroyed before that, cancelHandler
// learns why and handler never runs. The int argument has no effect; type
// governs the notify connection, the handler connection and the first read.
template <typename Object, typename Getter, typename Value, typename Sender, typename... Args,
          typename Handler, typename CancelHandler = void (*)(QtTools::CancelReason)>
void onProperty(Object* object, Value (Getter::*getter)() const, void (Sender::*notify)(Args...),
                const std::decay_t<Value>& expected, Comparison comparison, bool once,
                QObject* context, Handler handler, int = 0,
                CancelHandler cancelHandler = &OnPropertyInternal::cancelStubHandler,
                Qt::ConnectionType type = Qt::AutoConnection)
{
    static_assert(std::is_base_of_v<Getter, Object> && std::is_base_of_v<Sender, Object>,
                  "the getter and the notify signal must belong to the watched object");
    Q_ASSERT(object && context);

    using T = std::decay_t<Value>;
    auto reader = [object, getter]() -> T { return (object->*getter)(); };
    // Parentless; it deletes itself once fired (with once) or when object or
    // context is destroyed.
    auto* watcher = new OnPropertyInternal::PropertyWatcher<T, decltype(reader), CancelHandler>(
        std::move(reader), expected, comparison, once, std::move(cancelHandler));
    watcher->addDependency(object, ObjectDestroyed);
    watcher->addDependency(context, ContextDestroyed);

    QObject::connect(object, notify, watcher, &OnPropertyInternal::PropertyWatcherBase::check,
                     type);
    QObject::connect(watcher, &OnPropertyInternal::PropertyWatcherBase::triggered, context,
                     std::move(handler), type);
    QMetaObject::invokeMethod(
        watcher, [watcher] { watcher->check(); }, type);
}

} // namespace QtTools
