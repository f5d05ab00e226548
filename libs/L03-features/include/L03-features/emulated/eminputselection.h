#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/iinputselection.h>

namespace EmDeviceFeatures {

class EmSettings;

// The selected input of an emulated loudspeaker, XLR until one is written.
// Any number is taken and answered as it is.
class EmInputSelection : public DeviceFeatures::IInputSelection, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmInputSelection(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                     const std::shared_ptr<EmSettings>& settings);
    ~EmInputSelection() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<Input> getSelectedInput() override;
    QFuture<bool> selectInput(Input input) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
