#pragma once

#include <L05-device-controller/backplatemodesubcontroller.h>

#include <L02-features-base/ivoicing.h>

class BackplateModeSubcontroller::Private
{
public:
    explicit Private(const UidType& uid)
        : uid(uid)
    {
    }

    // Voicings sent whose answer has not been handled, oldest first.
    QList<VoiceType> pendingVoices;
    // Fetched, confirmed or unpacked while disabled.
    BackplateModeSubcontrollerData::Settings settings;
    bool propertiesEnabled = false;
    const UidType uid;

    // A voicing read from the loudspeaker; whether the voice changed. Ext is
    // no voicing of Backplate mode: the voice stays.
    bool takeReadVoicing(DeviceFeatures::IVoicing::Option option)
    {
        if (option != DeviceFeatures::IVoicing::Pure && option != DeviceFeatures::IVoicing::Zel)
            return false;
        const VoiceType voice = VoiceType(option);
        if (settings.voice == voice)
            return false;
        settings.voice = voice;
        return true;
    }
};
