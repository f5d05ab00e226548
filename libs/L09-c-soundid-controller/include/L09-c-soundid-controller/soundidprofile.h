#pragma once

// A room-calibration profile as a SoundID profile file describes it: for one
// sample rate, its output channels, each with a delay, a make-up gain and
// its filters as normalised direct-form biquad coefficients.

#include <QList>
#include <QString>

struct SoundIdProfile
{
    // One filter. The coefficients were read as single-precision numbers;
    // a1 and a2 are those of the denominator 1 + a1·z⁻¹ + a2·z⁻².
    struct Biquad
    {
        double a1 = 0;
        double a2 = 0;
        double b0 = 0;
        double b1 = 0;
        double b2 = 0;
        int idx = 0;
    };

    struct Channel
    {
        QString friendlyName;
        double delayMs = 0;
        double makeupGainDb = 0;
        QList<Biquad> filters;
    };

    int id = 0;
    QString type;
    int sampleRate = 0;
    QString friendlyName;
    int listeningSpotOptimization = 0;
    QList<Channel> channels;
};
