#pragma once

#include <common/singleton.h>

#include <QJsonValue>
#include <QObject>

#include <functional>

namespace velt {

// Tells whether the loudspeakers' set-up differs from the one stored last,
// so that closing the window can offer to save first. It knows no snapshot
// itself: both states come from providers and are produced anew on every
// question.
class StateChangeTracker : public QObject, public Singleton<StateChangeTracker>
{
    Q_OBJECT

public:
    using Provider = std::function<QJsonValue()>;

    // Both providers must be set.
    StateChangeTracker(Provider storedState, Provider currentState);
    ~StateChangeTracker() override;

    // The existing instance as the QML singleton "StateChangeTracker" 1.0
    // under uri; QML never owns it.
    static void registerTypes(const char* uri);

    // True when the stored state and the current one differ; the members
    // of objects are compared by name, whatever their order.
    Q_INVOKABLE bool hasStateChanges() const;

private:
    Provider m_storedState;
    Provider m_currentState;
};

} // namespace velt
