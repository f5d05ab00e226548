#pragma once

// How GoogleTest prints the Qt types that tests compare: bytes as spaced
// hexadecimal, texts in quotes, variants with their type, host addresses as
// text. Include it in every file of a test binary that compares them, so
// that all of them print alike.

#include <QByteArray>
#include <QString>
#include <QVariant>

// Host addresses only where the binary links the network module.
#ifdef QT_NETWORK_LIB
#include <QHostAddress>
#endif

#include <ostream>

QT_BEGIN_NAMESPACE

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toHex(' ').toStdString() << '"';
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* os)
{
    *os << "QVariant(" << (value.typeName() ? value.typeName() : "invalid") << ", "
        << value.toString().toStdString() << ")";
}

#ifdef QT_NETWORK_LIB
inline void PrintTo(const QHostAddress& address, std::ostream* os)
{
    *os << address.toString().toStdString();
}
#endif

QT_END_NAMESPACE
