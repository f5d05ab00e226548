// Encode and parse rates of OCP.1 command and response datagrams, in
// datagrams per second.

#include <oca/ocp1.h>
#include <oca/ocp1parser.h>
#include <oca/ocp1protocol.h>

#include <benchmark/benchmark.h>

namespace {

// A typical setter: one OcaString parameter of a friendly name.
OcaCommand sampleCommand()
{
    QByteArray parameter;
    QDataStream stream(&parameter, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    stream << OcaString(QString::fromUtf8("Studio left \xc3\xa9"));
    return OcaCommand(0x03040033, {5, 2}, Ocp1::Parameters{1, parameter});
}

// A typical getter's answer: a model description.
Ocp1::Response sampleResponse()
{
    QByteArray parameter;
    QDataStream stream(&parameter, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    stream << OcaModelDescription{QStringLiteral("Velt"), QStringLiteral("Lumo 8"),
                                  QStringLiteral("1.2.3")};
    return Ocp1::Response{42, 0, Ocp1::Parameters{3, parameter}};
}

void encodeCommand(benchmark::State& state)
{
    Ocp1Protocol protocol;
    qint64 bytes = 0;
    QObject::connect(&protocol, &Ocp1Protocol::messageSent,
                     [&](const QByteArray& message) { bytes += message.size(); });
    const OcaCommand command = sampleCommand();
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol.sendCommand(command));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(encodeCommand);

void encodeResponse(benchmark::State& state)
{
    const Ocp1::Response response = sampleResponse();
    for (auto _ : state)
        benchmark::DoNotOptimize(Ocp1::encodeMessage(Ocp1::MessageType::Response, response));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(encodeResponse);

void parseCommand(benchmark::State& state)
{
    Ocp1Parser parser;
    OcaUint32 handles = 0;
    QObject::connect(&parser, &Ocp1Parser::commandReceived,
                     [&](const Ocp1::Command& command) { handles += command.handle; });
    const OcaCommand command = sampleCommand();
    const QByteArray datagram = Ocp1::encodeMessage(
        Ocp1::MessageType::CommandResponseRequired,
        Ocp1::Command{7, command.targetONo, command.methodId, command.parameters});
    for (auto _ : state)
        parser.parse(datagram);
    benchmark::DoNotOptimize(handles);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * datagram.size());
}
BENCHMARK(parseCommand);

void parseResponse(benchmark::State& state)
{
    Ocp1Protocol protocol;
    OcaUint32 handles = 0;
    QObject::connect(&protocol, &Ocp1Protocol::responseReceived,
                     [&](OcaUint32 handle, const OcaResponse&) { handles += handle; });
    const QByteArray datagram = Ocp1::encodeMessage(Ocp1::MessageType::Response, sampleResponse());
    for (auto _ : state)
        protocol.onMessagesReceived(datagram);
    benchmark::DoNotOptimize(handles);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * datagram.size());
}
BENCHMARK(parseResponse);

} // namespace
