// Feeds arbitrary datagrams to the OCP.1 parser and the value readers: no
// input may crash, hang or allocate without bound.

#include <oca/ocp1.h>
#include <oca/ocp1protocol.h>

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs of stray bytes log warnings; the fuzzer would drown in them.
    QLoggingCategory::setFilterRules(QStringLiteral("ocaserver.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    Ocp1Protocol protocol;
    int messages = 0;
    QObject::connect(&protocol, &Ocp1Protocol::responseReceived, [&] { ++messages; });
    QObject::connect(&protocol, &Ocp1Protocol::notificationReceived, [&] { ++messages; });
    QObject::connect(&protocol, &Ocp1Protocol::keepAliveReceived, [&] { ++messages; });
    protocol.onMessagesReceived(bytes);

    // The same bytes behind a valid header of the type named by the first
    // byte, so that the PDU readers see them without waiting for the fuzzer
    // to find the sync byte and header.
    if (size > 0) {
        const auto type = Ocp1::MessageType(data[0] % 5);
        protocol.onMessagesReceived(Ocp1::frameMessage(type, bytes.mid(1)));
    }

    QDataStream stream(bytes);
    Ocp1::configureStream(stream);
    OcaString string;
    OcaBlob blob;
    OcaModelDescription description;
    stream >> string >> blob >> description;
    return 0;
}
