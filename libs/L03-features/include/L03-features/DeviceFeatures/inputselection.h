#pragma once

#include <L02-features-base/iinputselection.h>

namespace DeviceFeatures {

// The input that feeds one loudspeaker. The loudspeaker numbers the two
// analogue inputs the other way round; every value crossing the feature is
// translated, and one without a counterpart is never passed on.
class InputSelection : public IInputSelection
{
    Q_OBJECT

public:
    InputSelection(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~InputSelection() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<Input> getSelectedInput() override;
    // true once the loudspeaker accepted it; never false. A number outside
    // the enumeration is logged, not sent, and cancels the future.
    QFuture<bool> selectInput(Input input) override;
};

} // namespace DeviceFeatures
