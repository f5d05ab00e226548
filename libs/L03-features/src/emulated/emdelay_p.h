#pragma once

namespace EmDeviceFeatures {

// The delay of a read during the start-up phase, for a draw in [0, 1):
// 700 to 1499 ms.
inline int startupAnswerDelayMs(double unit)
{
    return 700 + int(800.0 * unit);
}

} // namespace EmDeviceFeatures
