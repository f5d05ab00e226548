#pragma once

#include <L05-device-controller/backplatemodesubcontroller.h>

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
};
