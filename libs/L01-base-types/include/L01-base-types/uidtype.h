#pragma once

#include <logging/record.h>
#include <serialisation/record.h>

#include <QDataStream>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

// The lasting identity of one loudspeaker: 128 bits in two halves, derived
// from its serial number, and the key of everything kept per loudspeaker.
//
// The flag is carried along: it counts in equality, hashing, order and the
// stored forms, but not in emptiness.
class UidType
{
    Q_GADGET

public:
    quint64 lowValue = 0;
    quint64 highValue = 0;
    bool isSyntheticId = false;

    // Both halves as 16 lowercase hexadecimal digits each, high half first.
    Q_INVOKABLE QString toString() const;
    // Both halves in lowercase hexadecimal without leading zeros, run
    // together; for log lines only, it is not read back.
    QString toStrippedString() const;
    // Reads the text form or a serial number: an upper-case G counts as C,
    // a shorter text is padded with leading zeros to 32 characters, and
    // characters 0-15 and 16-31 give the halves. A half that does not read
    // as hexadecimal is 0; the flag is false.
    static UidType fromString(const QString& text);

    Q_INVOKABLE QVariant toVariant() const;
    // The uid a variant holds or converts to; the empty uid otherwise.
    static UidType fromVariant(const QVariant& variant);

    Q_INVOKABLE bool isEmpty() const { return lowValue == 0 && highValue == 0; }
    explicit operator bool() const { return !isEmpty(); }

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("lowValue", &UidType::lowValue),
                                StructIO::field("highValue", &UidType::highValue),
                                StructIO::field("isSyntheticId", &UidType::isSyntheticId));
    }
};

bool operator==(const UidType& a, const UidType& b);
bool operator!=(const UidType& a, const UidType& b);
// By value: high half, low half, then the flag.
bool operator<(const UidType& a, const UidType& b);

uint qHash(const UidType& uid, uint seed = 0) noexcept;

// High half, low half (64 bits each), then the flag as one byte.
QDataStream& operator<<(QDataStream& stream, const UidType& uid);
QDataStream& operator>>(QDataStream& stream, UidType& uid);

namespace Logging {
// "UidType(" + the full text form + ")", unquoted.
Record&& operator<<(Record&& record, const UidType& uid);
} // namespace Logging

Q_DECLARE_METATYPE(UidType)

namespace std {
template <>
struct hash<UidType>
{
    size_t operator()(const UidType& uid) const noexcept;
};
} // namespace std
