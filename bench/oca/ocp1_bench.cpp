// Encode and parse rates of OCP.1 command and response datagrams, in
// datagrams per second, and of a whole call: a command encoded and framed,
// its response parsed and decoded, with the heap allocations that takes.

#include "allocationcounter.h"

#include <oca/objectmodel.h>
#include <oca/ocp1.h>
#include <oca/ocp1messageparser.h>
#include <oca/ocp1parser.h>
#include <oca/ocp1protocol.h>

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

namespace {

// A typical setter: one OcaString parameter of a friendly name.
OcaCommand sampleCommand()
{
    QByteArray parameter;
    QDataStream stream(&parameter, QIODevice::WriteOnly);
    // The string is written with the stream settings that Ocp1::configureStream applies, and the
    // parameter count of 1 is passed next to those bytes.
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
    // Handle 42, status 0, and a parameter count of 3, one for each string of the description.
    return Ocp1::Response{42, 0, Ocp1::Parameters{3, parameter}};
}

void encodeCommand(benchmark::State& state)
{
    Ocp1Protocol protocol;
    qint64 bytes = 0;
    // Bytes are summed from messageSent, so the byte rate counts the framed datagrams actually
    // emitted rather than the command object.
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
    // The handles are summed in the slot and passed to DoNotOptimize after the loop, so the work
    // done for each parsed command cannot be dropped.
    QObject::connect(&parser, &Ocp1Parser::commandReceived,
                     [&](const Ocp1::Command& command) { handles += command.handle; });
    const OcaCommand command = sampleCommand();
    // The datagram is framed once, with handle 7, outside the loop, so the loop times parsing
    // alone.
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
    // The same response datagram is fed on every iteration, so each pass parses it and emits
    // responseReceived again.
    for (auto _ : state)
        protocol.onMessagesReceived(datagram);
    benchmark::DoNotOptimize(handles);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * datagram.size());
}
BENCHMARK(parseResponse);

} // namespace

namespace {

// A call with a few arguments, as the device client makes it: the arguments
// of a subscription, answered by a count, a level and a name.
using PairArguments = std::tuple<OcaEvent, OcaMethod, OcaBlob, OcaUint8, OcaBlob>;
using PairReturns = std::tuple<OcaUint32, float, OcaString>;

// Times one full round trip per iteration: the arguments are encoded into a command, the command
// is framed and sent, and the canned answer is parsed and its three return values are decoded in
// the slot.
void commandResponsePair(benchmark::State& state)
{
    const PairArguments arguments{OcaEvent{0x10000021, {1, 1}}, OcaMethod{0x1000, {3, 1}},
                                  OcaBlob{}, 1, OcaBlob{}};
    // The answer is framed once before the loop, with handle 1 and status 0, so only its parsing
    // and decoding fall inside the timing.
    const QByteArray answer = Ocp1::encodeMessage(
        Ocp1::MessageType::Response,
        Ocp1::Response{1, 0,
                       oca::encodeParameters(PairReturns{
                           3, -6.5f, OcaString(QString::fromUtf8("Studio left \xc3\xa9"))})});

    Ocp1Protocol protocol;
    qint64 sent = 0;
    OcaUint32 decoded = 0;
    QObject::connect(&protocol, &Ocp1Protocol::messageSent,
                     [&](const QByteArray& message) { sent += message.size(); });
    QObject::connect(
        &protocol, &Ocp1Protocol::responseReceived, [&](OcaUint32, const OcaResponse& response) {
            const PairReturns values = oca::decodeReturns<PairReturns>(response.parameters);
            // The decoded count and the string length are summed, so the decode cannot be skipped
            // as unused.
            decoded += std::get<0>(values) + OcaUint32(std::get<2>(values).value.size());
        });

    // The counter is read just before and just after the loop, so allocations made while building
    // the protocol and the answer are left out.
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        // The command is built inside the loop, so encoding the arguments is part of each pair's
        // cost and of its allocations.
        const OcaCommand command(0x00000004, {3, 1}, oca::encodeParameters(arguments));
        benchmark::DoNotOptimize(protocol.sendCommand(command));
        protocol.onMessagesReceived(answer);
    }
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;
    benchmark::DoNotOptimize(decoded);
    state.SetItemsProcessed(state.iterations());
    // Bytes sent are taken from the signal, and bytes received are the answer's size times the
    // iterations.
    state.SetBytesProcessed(sent + state.iterations() * answer.size());
    // Under the sanitizer both readings are zero, so no per-pair figure is reported rather than a
    // misleading zero.
    if (allocation_counter::enabled())
        state.counters["allocs/pair"] =
            benchmark::Counter(double(allocations) / double(state.iterations()));
}
BENCHMARK(commandResponsePair);

} // namespace

namespace {

// The reassembling parser on a stream of responses cut into small chunks:
// the cost per chunk must not grow with what is held back.
void reassembleSmallChunks(benchmark::State& state)
{
    // The argument gives the chunk size: 7 bytes cuts each response into many pieces, 1500 bytes
    // takes several responses per chunk.
    const int chunkSize = int(state.range(0));
    QByteArray stream;
    // Twenty responses with handles 1 to 20 are concatenated into one stream.
    for (OcaUint32 handle = 1; handle <= 20; ++handle)
        stream += Ocp1::encodeMessage(Ocp1::MessageType::Response,
                                      Ocp1::Response{handle, 0, sampleResponse().parameters});
    QList<QByteArray> chunks;
    for (int offset = 0; offset < stream.size(); offset += chunkSize)
        chunks.append(stream.mid(offset, chunkSize));

    // Info output of the default category is switched off for the run, so logging is not part of
    // the timing, and the rules are cleared again at the end.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    Ocp1::MessageParser parser;
    OcaUint32 handles = 0;
    QObject::connect(
        &parser, &Ocp1::MessageParser::responseReceived,
        [&](const Ocp1::Response& response, OcaStatus) { handles += response.handle; });
    for (auto _ : state) {
        for (const QByteArray& chunk : chunks)
            parser.processMessage(chunk);
    }
    benchmark::DoNotOptimize(handles);
    // Every pass over the chunks delivers all twenty responses, hence twenty items per iteration.
    state.SetItemsProcessed(state.iterations() * 20);
    state.SetBytesProcessed(state.iterations() * stream.size());
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(reassembleSmallChunks)->Arg(7)->Arg(1500);

} // namespace
