/*
 * Base connection whose withdraw() does nothing unless a subclass overrides it.
 */
#include <oca/ocaconnection.h>

OcaConnection::OcaConnection(QObject* parent)
    : QObject(parent)
{
}

OcaConnection::~OcaConnection() = default;

void OcaConnection::withdraw(const QByteArray&) {}
