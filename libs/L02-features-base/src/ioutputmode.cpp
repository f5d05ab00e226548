/*
 * Writes an output mode into a log record by name, and any other number with an invalid mark.
 */
#include <L02-features-base/ioutputmode.h>

#include <logging/log.h>

LOG_MODULE("IOutputMode")

namespace Logging {

Record&& operator<<(Record&& record, DeviceFeatures::IOutputMode::Mode mode)
{
    using Mode = DeviceFeatures::IOutputMode::Mode;
    switch (mode) {
    case Mode::Normal:
        return std::move(record) << "OutputMode::Normal";
    case Mode::Solo:
        return std::move(record) << "OutputMode::Solo";
    case Mode::Dim:
        return std::move(record) << "OutputMode::Dim";
    case Mode::MuteWhileDimmed:
        return std::move(record) << "OutputMode::MuteWhiteDimmed";
    case Mode::Mute:
        return std::move(record) << "OutputMode::Mute";
    // SIZE counts the modes and is written as invalid.
    case Mode::SIZE:
        return std::move(record) << "OutputMode::SIZE(invalid)";
    }
    // Reached only by a value outside the named modes; for example, 0 gives
    // "OutputMode::0(invalid)".
    return std::move(record) << "OutputMode::" << qint32(mode) << "(invalid)";
}

} // namespace Logging
