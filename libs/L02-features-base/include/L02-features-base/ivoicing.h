/*
 * Interface of the loudspeaker's voicing: a getter and a setter of one of three options through
 * futures, with signals for a change and for a set.
 */
#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>

namespace DeviceFeatures {

// The loudspeaker's voicing.
class IVoicing : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    // SIZE counts the options and is no voicing.
    enum Option : qint32 {
        Pure = 0,
        Zel = 1,
        Ext = 2,
        SIZE = 3,
    };
    // Q_ENUM registers Option with Qt's meta-object system, so its values can be shown and
    // converted by name.
    Q_ENUM(Option)

    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IVoicing")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<Option> getVoicing() = 0;
    virtual QFuture<bool> setVoicing(Option option) = 0;

Q_SIGNALS:
    void voicingChanged(DeviceFeatures::IVoicing::Option option);
    void voicingSetterChanged(DeviceFeatures::IVoicing::Option option);
};

} // namespace DeviceFeatures
