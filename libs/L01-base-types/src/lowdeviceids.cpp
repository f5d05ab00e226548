/*
 * Compares the two identifier kinds field by field and writes them into log records as Latin-1
 * text; the variant form wraps whichever alternative it holds.
 */
#include <L01-base-types/lowdeviceids.h>

namespace {

// The identifiers' texts keep their historic wording: the emulated one
// prints as "LowVirtualDeviceId", the discovered one ends in ";)".
void appendLatin1(Logging::Record& record, const QString& text)
{
    // toLatin1 turns characters outside Latin-1 into '?', so such names print only approximately.
    const QByteArray bytes = text.toLatin1();
    record.appendRaw(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

// Two copies of one discovery are equal. Two separate wrappers for the same name, address and port
// are not, because shared pointers compare by address.
bool operator==(const LowZeroConfDeviceId& a, const LowZeroConfDeviceId& b)
{
    return a.hostAddress == b.hostAddress && a.port == b.port &&
        a.canonicalName == b.canonicalName && a.wrapper == b.wrapper;
}

bool operator!=(const LowZeroConfDeviceId& a, const LowZeroConfDeviceId& b)
{
    return !(a == b);
}

// The uid comparison includes its synthetic flag.
bool operator==(const LowEmulatedDeviceId& a, const LowEmulatedDeviceId& b)
{
    return a.canonicalName == b.canonicalName && a.modelId == b.modelId && a.ip == b.ip &&
        a.uid == b.uid;
}

bool operator!=(const LowEmulatedDeviceId& a, const LowEmulatedDeviceId& b)
{
    return !(a == b);
}

namespace Logging {

Record&& operator<<(Record&& record, const LowZeroConfDeviceId& id)
{
    appendLatin1(record,
                 QStringLiteral("LowZeroConfDeviceId(canonical name = %1; host address = %2;)")
                     .arg(id.canonicalName, id.hostAddress.toString()));
    return std::move(record);
}

Record&& operator<<(Record&& record, const LowEmulatedDeviceId& id)
{
    appendLatin1(
        record,
        QStringLiteral("LowVirtualDeviceId(modelId = %1; canonical name = %2; IP = %3; UID = %4)")
            .arg(id.modelId, id.canonicalName, id.ip.toString(), id.uid.toString()));
    return std::move(record);
}

Record&& operator<<(Record&& record, const SomeLowDeviceId& id)
{
    // 16 is the length of the literal prefix, without its terminator.
    record.appendRaw("SomeLowDeviceId(", 16);
    // Each alternative's operator appends to the same record in place; its returned reference is
    // not needed.
    std::visit([&record](const auto& alternative) { std::move(record) << alternative; }, id);
    record.appendRaw(")", 1);
    return std::move(record);
}

} // namespace Logging
