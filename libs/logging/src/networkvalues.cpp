/*
 * Streams a QHostAddress into a record as QHostAddress(...), with its text written unquoted and
 * without separators.
 */
#include <logging/networkvalues.h>

#include <QHostAddress>

namespace Logging {

Record&& operator<<(Record&& record, const QHostAddress& address)
{
    Internal::FlagsGuard guard(record);
    record.appendMessage("QHostAddress(");
    record.flagsOn(Record::SuspendSeparators | Record::NoQuotes);
    std::move(record) << address.toString();
    record.appendMessage(")");
    return std::move(record);
}

} // namespace Logging
