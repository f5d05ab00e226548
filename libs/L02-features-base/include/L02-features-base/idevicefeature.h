#pragma once

#include <QObject>
#include <QStringList>

// The root of every device feature: one object per function and
// loudspeaker, seen by the rest of the application only through its
// interface and found by name.
//
// Deliberately without a meta-object of its own: the interfaces below it
// carry the signals.
class IDeviceFeature : public QObject
{
public:
    ~IDeviceFeature() override;

    // The interface's name first, then the class's own name: the names the
    // factory registers and the feature pool answers to.
    virtual QStringList names() const = 0;
};
