#pragma once

// How GoogleTest prints the Qt types that tests compare: bytes as spaced
// hexadecimal, texts in quotes. Include it in every file of a test binary
// that compares them, so that all of them print alike.

#include <QByteArray>
#include <QString>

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

QT_END_NAMESPACE
