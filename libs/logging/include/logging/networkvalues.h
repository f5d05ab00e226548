#pragma once

// The network values a record takes, in a target of their own
// (Tessel::logging-network) so that the logging core needs no network module.

#include <logging/record.h>

class QHostAddress;

namespace Logging {

// "QHostAddress(192.168.1.20)".
Record&& operator<<(Record&& record, const QHostAddress& address);

} // namespace Logging
