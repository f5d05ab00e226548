/*
 * Holds the state behind AdvanceModeSubcontroller: the bands list, the configured frequency range
 * with its scale, and whether loudspeaker reports are taken.
 */
#pragma once

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/eqbandparameterslist.h>

class AdvanceModeSubcontroller::Private
{
public:
    // Null without the biquad feature.
    std::unique_ptr<EQBandParametersList> bandsList;
    int minFreq = 0;
    int maxFreq = 0;
    QVector<int> freqScale;
    bool propertiesEnabled = false;
};
