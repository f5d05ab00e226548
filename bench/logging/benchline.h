#pragma once

#include <QString>

#include <cstdint>

// The log statement that every benchmark writes: an OCA call line of the
// program, with the same header fields on every side.
namespace benchline {

constexpr const char* Module = "DF_Delay";
constexpr const char* Function = "writeRecords";
constexpr int Line = 57;
// 0: the statement's line as it stands (about 140 bytes).
constexpr int TypicalLength = 0;
// The largest call number a run reaches, for lines that must not outgrow
// their length.
constexpr std::uint32_t LongestCallId = 9999999;

inline QString deviceId()
{
    return QStringLiteral("2f1c0a9e");
}

} // namespace benchline
