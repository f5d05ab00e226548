/*
 * Tests the text that device, OCA, DFU and field-update values append to a log record, and the
 * severity the record has afterwards. Each TextCase builds a record at severity before, streams
 * its values in through append, then checks the message and compares the severity with after.
 * Out-of-range enum values print "out-of-range" and lift an Info or Debug record to Warn, while an
 * Error record stays Error. BiquadDirect coefficients print only while a ProjectBuildInfo built
 * with false is alive during streaming. Otherwise they read "exact coeffs hidden".
 */
#include <L01-base-types/valuetexts.h>

#include <common/projectbuildinfo.h>

#include <gmock/gmock.h>

#include <functional>

namespace {

using Logging::Record;
using Logging::Severity;

// Every record has the same source position, so only the severity differs between cases.
Record newRecord(Severity severity)
{
    return Record::create(severity, 1, "/src/file.cpp", "file.cpp", "f");
}

// One value streamed into a record of the given severity, the text it
// appends and the severity the record has afterwards.
struct TextCase
{
    std::string name;
    // Takes the fresh record and returns it with the case's values streamed in; a lambda lets one
    // case stream several values or set up state first.
    std::function<Record(Record&&)> append;
    std::string text;
    // Severity of the fresh record; after is the severity expected once the values are streamed.
    Severity before = Logging::Info;
    Severity after = Logging::Info;

    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

template <typename T>
std::function<Record(Record&&)> value(T v)
{
    // Copies v into the lambda so the parameter table holds the streaming as data; Record(...)
    // turns the stream expression back into a record to return.
    return [v](Record&& record) { return Record(std::move(record) << v); };
}

class ValueTexts : public testing::TestWithParam<TextCase>
{};

TEST_P(ValueTexts, AppendTheirForm)
{
    const TextCase& c = GetParam();
    const Record record = c.append(newRecord(c.before));
    // The whole message must match, so any added separator or quote fails the case.
    EXPECT_EQ(std::string(record.messageView()), c.text);
    EXPECT_EQ(record.severity(), c.after);
}

lumo_oca::SignalDelay delay(int steps)
{
    // By the expected texts, 25 steps print as 2.5 ms and 100 as 10.0 ms, always with one decimal.
    return lumo_oca::SignalDelay(lumo_oca::SignalDelay::Duration(steps));
}

oca_dfu::DfuVersionResult version()
{
    // The version prints in decimal (305419896), and the UTC time prints as ISO text with
    // milliseconds and a trailing Z.
    return {0x12345678u, QDateTime(QDate(2024, 10, 31), QTime(13, 5, 9, 42), Qt::UTC)};
}

// Combined DFU reason flags print their total in decimal followed by the flag names joined with
// "|". An unknown bit prints "out-of-range" and raises the severity to Warn. Empty optionals print
// as "std::optional()".
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTexts,
    testing::Values(
        TextCase{"connected", value(oca::DeviceState::Connected), "State(2, Connected)"},
        TextCase{"disconnected", value(oca::DeviceState::Disconnected), "State(0, Disconnected)"},
        TextCase{"stateOutOfRangeRaisesInfo", value(oca::DeviceState(5)), "State(5, out-of-range)",
                 Logging::Info, Logging::Warn},
        TextCase{"stateOutOfRangeKeepsError", value(oca::DeviceState(5)), "State(5, out-of-range)",
                 Logging::Error, Logging::Error},
        TextCase{"inputGain", value(lumo_oca::InputGain(-3.5f)), "InputGain(-3.500000)"},
        TextCase{"inputGainMaximum", value(lumo_oca::InputGain(12.0f)), "InputGain(12.000000)"},
        TextCase{"signalDelayUnquoted", value(delay(25)), "SignalDelay(2.5 ms)"},
        TextCase{"signalDelayRestoresQuoting",
                 [](Record&& record) {
                     // SignalDelay prints unquoted, yet the string streamed after it is quoted
                     // again, so it leaves quoting as it found it.
                     return Record(std::move(record) << delay(100) << QStringLiteral("next"));
                 },
                 "SignalDelay(10.0 ms)\"next\""},
        TextCase{"signalDelayInUnquotedRecord",
                 [](Record&& record) {
                     // With noQuotes set on the record, the following string also stays unquoted.
                     return Record(std::move(record)
                                   << Logging::noQuotes << delay(0) << QStringLiteral("next"));
                 },
                 "SignalDelay(0.0 ms)next"},
        TextCase{"friendlyNameQuoted",
                 value(lumo_oca::DeviceFriendlyName(QStringLiteral("Desk L"))), "\"Desk L\""},
        TextCase{"serialNumberQuoted", value(oca::DeviceSerialNumber{QStringLiteral("K5C0001")}),
                 "\"K5C0001\""},
        TextCase{"modelDescription",
                 value(oca::ModelDescription{QStringLiteral("Velt"), QStringLiteral("Lumo 5"),
                                             QStringLiteral("1.2")}),
                 "ModelDescription(\"Velt\", \"Lumo 5\", \"1.2\")"},
        TextCase{
            "biquadMeta",
            value(lumo_oca::BiquadMeta{0, lumo_oca::BiquadType::Peaking, 1000.0f, 1.0f, -2.5f}),
            "BiquadMeta(0, BiquadType(7, Peaking), 1000.000000, 1.000000, -2.500000)"},
        TextCase{"biquadMetaTypeOutOfRange",
                 value(lumo_oca::BiquadMeta{5, lumo_oca::BiquadType(42), 50.0f, 0.5f, 0.0f}),
                 "BiquadMeta(5, BiquadType(42, out-of-range), 50.000000, 0.500000, 0.000000)",
                 Logging::Debug, Logging::Warn},
        TextCase{"biquadDirectHiddenWithoutBuildInfo",
                 value(lumo_oca::BiquadDirect{3, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}),
                 "BiquadDirect(3, exact coeffs hidden)"},
        TextCase{"biquadDirectHiddenInExternalBuild",
                 [](Record&& record) {
                     // A default ProjectBuildInfo alive while streaming still leaves the
                     // coefficients hidden.
                     ProjectBuildInfo buildInfo;
                     return Record(std::move(record)
                                   << lumo_oca::BiquadDirect{3, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
                 },
                 "BiquadDirect(3, exact coeffs hidden)"},
        TextCase{"biquadDirectShownInInternalBuild",
                 [](Record&& record) {
                     // Only this ProjectBuildInfo(false), alive while the value is streamed, lets
                     // the exact coefficients print.
                     ProjectBuildInfo buildInfo(false);
                     return Record(std::move(record) << lumo_oca::BiquadDirect{
                                       3, -1.5f, 0.5625f, 1.0f, -1.5f, 0.5625f});
                 },
                 "BiquadDirect(3, -1.500000, 0.562500, 1.000000, -1.500000, 0.562500)"},
        TextCase{"dfuResponse",
                 value(oca_dfu::DfuResponse{oca_dfu::DfuReadyForData, 1, 2, 4294967295u}),
                 "DfuResponse(DfuReason(4, DfuReadyForData), 1, 2, 4294967295)"},
        TextCase{"dfuReasonCombined",
                 value(oca_dfu::DfuReason(oca_dfu::DfuCmdComplete | oca_dfu::DfuSegUpdateDone)),
                 "DfuReason(2147491840, DfuSegUpdateDone|DfuCmdComplete)"},
        TextCase{"dfuReasonUnknownBit", value(oca_dfu::DfuReason(0x40000000)),
                 "DfuReason(1073741824, out-of-range)", Logging::Info, Logging::Warn},
        TextCase{"dfuVersionResult", value(version()),
                 "DfuVersionResult(305419896, \"2024-10-31T13:05:09.042Z\")"},
        TextCase{
            "dfuTaskResultWithThreeEmptyOptionals",
            value(oca_dfu::DfuTaskResult{oca_dfu::DfuTaskResultState::Cancelled, std::nullopt,
                                         std::nullopt, std::nullopt}),
            "DfuTaskResult(DfuTaskResultState(2, Cancelled), std::optional(), std::optional(), "
            "std::optional())"},
        TextCase{
            "dfuTaskResultFull",
            value(oca_dfu::DfuTaskResult{oca_dfu::DfuTaskResultState::Completed,
                                         oca_dfu::DfuReason(oca_dfu::DfuStatusOK),
                                         QStringLiteral("Invalid version number."), version()}),
            "DfuTaskResult(DfuTaskResultState(0, Completed), std::optional(DfuReason(0, "
            "DfuStatusOK)), std::optional(\"Invalid version number.\"), "
            "std::optional(DfuVersionResult(305419896, \"2024-10-31T13:05:09.042Z\")))"},
        TextCase{"fieldUpdateStatus",
                 value(oca_dfu_field_update::FieldUpdateStatus{
                     oca_dfu_field_update::FieldUpdateResponse::NothingToDo,
                     QStringLiteral("Nothing to do.")}),
                 "FieldUpdateStatus(FieldUpdateResponse(1, NothingToDo), std::optional(\"Nothing "
                 "to do.\"))"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

} // namespace
