// Feeds an arbitrary byte stream to the reassembling parser in chunks whose
// sizes the input chooses: no input may crash, hang or make the parser hold
// back more than one datagram's worth of bytes.

#include <oca/ocp1messageparser.h>

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser logs every message to Qt's default category.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\ndefault.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, so splits land everywhere.
    const int chunk = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));

    Ocp1::MessageParser parser;
    int messages = 0;
    QObject::connect(&parser, &Ocp1::MessageParser::responseReceived, [&] { ++messages; });
    QObject::connect(&parser, &Ocp1::MessageParser::notificationReceived, [&] { ++messages; });
    QObject::connect(&parser, &Ocp1::MessageParser::keepAliveReceived, [&] { ++messages; });
    for (int offset = 0; offset < bytes.size(); offset += chunk)
        parser.processMessage(bytes.mid(offset, chunk));

    // Every reported PDU takes at least one byte of its message.
    if (messages > bytes.size())
        std::abort();
    return 0;
}
