#pragma once

#include <L01-base-types/lowdeviceids.h>

#include <QList>
#include <QString>

class DeviceDetector;

namespace velt {

// Loudspeakers that exist only inside the application, for trying it
// without any: the environment variable lists catalogue code names
// separated by commas ("Wren,Heron").
namespace EmulatedLoudspeakers {

inline constexpr char variableName[] = "TESSEL_EMULATED_LOUDSPEAKERS";

// One id per listed name, in order: canonical name "EmulatedLumo-" + name +
// "-" + its position (from 1), a uid derived from that name so that its
// stored values are found again at the next start, address 127.0.0.1.
QList<LowEmulatedDeviceId> fromList(const QString& names);

// Injects the loudspeakers the environment variable lists; none when it is
// unset or empty. A name the catalogue of emulated loudspeakers does not
// know is left out with a warning.
void injectFromEnvironment(DeviceDetector& detector);

} // namespace EmulatedLoudspeakers
} // namespace velt
