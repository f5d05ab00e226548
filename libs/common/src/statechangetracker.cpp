/*
 * Tells whether the state has changes by comparing two JSON values that the two providers fetch
 * afresh on each call. The instance() singleton is registered for QML with C++ ownership, so no
 * QML engine deletes it.
 */
#include <common/statechangetracker.h>

#include <QQmlEngine>

namespace velt {

StateChangeTracker::StateChangeTracker(Provider storedState, Provider currentState)
    : m_storedState(std::move(storedState))
    , m_currentState(std::move(currentState))
{
}

StateChangeTracker::~StateChangeTracker() = default;

void StateChangeTracker::registerTypes(const char* uri)
{
    StateChangeTracker* tracker = instance();
    QQmlEngine::setObjectOwnership(tracker, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance(uri, 1, 0, "StateChangeTracker", tracker);
}

bool StateChangeTracker::hasStateChanges() const
{
    const QJsonValue stored = m_storedState();
    const QJsonValue current = m_currentState();
    return stored != current;
}

} // namespace velt
