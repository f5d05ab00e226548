/*
 * Wraps a device client around a DfuAgent member. For every new session it subscribes to the
 * transport's notifications and keeps only those that DfuNotification::decode accepts. Those are
 * re-emitted as dfuNotificationReceived, which reaches the agent through the event queue.
 * Disconnecting, or destroying the client, tells the agent first and only then runs the base
 * disconnect.
 */
#include <oca-dfu/ocadevicewithdfuimpl.h>

#include <oca/session.h>
#include <oca/unreliabletransportsession.h>

#include <QPointer>

using namespace std::chrono_literals;

namespace oca_dfu {

OcaDeviceWithDfuImpl::OcaDeviceWithDfuImpl(QObject* parent)
    : OcaDeviceImpl(parent)
    , m_agent(this, nullptr, 20000ms)
{
    // A queued connection copies its arguments through the meta-type system, so DfuReason must be
    // registered before the first notification is queued.
    qRegisterMetaType<oca_dfu::DfuReason>();
    // Queued: the agent never handles a notification inside the transport's
    // call chain, and still sees them in arrival order.
    connect(this, &OcaDeviceWithDfuImpl::dfuNotificationReceived, &m_agent,
            &DfuAgent::onDfuNotificationReceived, Qt::QueuedConnection);
    // Each new session brings a new transport object, so the notification link is made again for
    // every session.
    connect(this, &OcaDeviceImpl::newSessionStarted, this, [this] {
        if (oca::Session* const current = session()) {
            connect(current->session(), &UnreliableTransportSession::notificationReceived, this,
                    &OcaDeviceWithDfuImpl::onNotificationReceivedHandleDfu);
        }
    });
}

// The agent is told before the base class disconnects, so it never sees the connection go as a
// plain connection loss.
OcaDeviceWithDfuImpl::~OcaDeviceWithDfuImpl()
{
    m_agent.disconnectedFromDevice();
    OcaDeviceImpl::disconnectFromDevice();
    // The agent, a member, goes next and cancels whatever is still queued.
}

DfuAgent* OcaDeviceWithDfuImpl::agent()
{
    return &m_agent;
}

const DfuAgent* OcaDeviceWithDfuImpl::agent() const
{
    return &m_agent;
}

void OcaDeviceWithDfuImpl::disconnectFromDevice()
{
    // Telling the agent of the disconnect may lead to this object being destroyed; the guard skips
    // the base call in that case.
    const QPointer<OcaDeviceWithDfuImpl> alive(this);
    m_agent.disconnectedFromDevice();
    if (alive)
        OcaDeviceImpl::disconnectFromDevice();
}

void OcaDeviceWithDfuImpl::onNotificationReceivedHandleDfu(const OcaNotification& notification)
{
    // Notifications that decode rejects, such as those of other objects, stop here and never reach
    // the agent.
    const std::optional<DfuNotification> decoded = DfuNotification::decode(notification);
    if (decoded)
        Q_EMIT dfuNotificationReceived(decoded->property, decoded->reason, decoded->val,
                                       decoded->aux);
}

} // namespace oca_dfu
