#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <logging/record.h>

#include <QFuture>
#include <QMetaType>

namespace DeviceFeatures {

// The loudspeaker's output mode.
class IOutputMode : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    // The loudspeaker's own numbers; there is no 0, and SIZE is no mode.
    enum Mode : qint32 {
        Normal = 1,
        Solo = 2,
        Dim = 3,
        MuteWhileDimmed = 4,
        Mute = 5,
        SIZE = 6,
    };

    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IOutputMode")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<Mode> getOutputMode() = 0;
    virtual QFuture<bool> setOutputMode(Mode mode) = 0;

Q_SIGNALS:
    void outputModeChanged(DeviceFeatures::IOutputMode::Mode mode);
    void outputModeSetterDone(DeviceFeatures::IOutputMode::Mode mode);
};

} // namespace DeviceFeatures

Q_DECLARE_METATYPE(DeviceFeatures::IOutputMode::Mode)

namespace Logging {
// "OutputMode::Normal" and so on; a number outside the modes as
// "OutputMode::" + the number + "(invalid)", SIZE as "OutputMode::SIZE(invalid)".
Record&& operator<<(Record&& record, DeviceFeatures::IOutputMode::Mode mode);
} // namespace Logging
