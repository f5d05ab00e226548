#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>
#include <QMetaType>

namespace DeviceFeatures {

// The loudspeaker's selected input.
class IInputSelection : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    // XLR and RCA are numbered the other way round by the loudspeaker
    // itself; the feature translates.
    enum Input : qint32 {
        XLR = 0,
        RCA = 1,
        AES3Left = 2,
        AES3Right = 3,
        AES3Sum = 4,
    };

    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IInputSelection")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<Input> getSelectedInput() = 0;
    virtual QFuture<bool> selectInput(Input input) = 0;

Q_SIGNALS:
    void inputChanged(const DeviceFeatures::IInputSelection::Input& input);
    void inputSetterDone(const DeviceFeatures::IInputSelection::Input& input);
};

} // namespace DeviceFeatures

Q_DECLARE_METATYPE(DeviceFeatures::IInputSelection::Input)
