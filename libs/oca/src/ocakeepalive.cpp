/*
 * Supplies the keep-alive base type's QObject constructor and defaulted destructor.
 */
#include <oca/ocakeepalive.h>

OcaKeepAlive::OcaKeepAlive(QObject* parent)
    : QObject(parent)
{
}

OcaKeepAlive::~OcaKeepAlive() = default;
