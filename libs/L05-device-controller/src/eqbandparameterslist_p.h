/*
 * Holds the private state of EQBandParametersList: the cross-mode subcontroller and uid, both
 * fixed at construction, plus the bands, a feature flag and the pool.
 */
#pragma once

#include <L05-device-controller/eqbandparameterslist.h>

class EQBandParametersList::Private
{
public:
    Private(const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
            const UidType& uid)
        : crossModeFunctions(crossModeFunctions)
        , uid(uid)
    {
    }

    // Set only when the pool holds the biquad feature.
    std::shared_ptr<TransportFeaturePool> pool;
    const std::shared_ptr<CrossModeFunctionSubcontroller> crossModeFunctions;
    QVector<BandParameter> bands;
    bool featuresAvailable = false;
    const UidType uid;
};
