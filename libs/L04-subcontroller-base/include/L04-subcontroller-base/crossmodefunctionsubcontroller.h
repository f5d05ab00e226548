#pragma once

#include <L04-subcontroller-base/subcontrollerbase.h>

#include <L02-features-base/iinputselection.h>

#include <QVariant>

// The settings of one loudspeaker that hold whatever its mode: input, input
// gain, delay and output mode, whose mute component is the loudspeaker's
// mute. Also applies written filter coefficients to the loudspeaker's DSP
// for the equaliser modes.
//
// Needs the output-mode, delay, input-gain and input-selection features;
// without any of them every property is invalid and every setter returns a
// canceled future. A setter returns the feature's own future: true once
// the loudspeaker took the value, canceled when it did not.
class CrossModeFunctionSubcontroller : public SubcontrollerBase
{
    Q_OBJECT
    Q_PROPERTY(QVariant mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(QVariant delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(QVariant gain READ gain WRITE setGain NOTIFY gainChanged)
    Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QVariant needUpdateBiquads READ needUpdateBiquads NOTIFY needUpdateBiquadsChanged)

public:
    CrossModeFunctionSubcontroller(const QJsonValue& config,
                                   const std::shared_ptr<TransportFeaturePool>& pool);
    ~CrossModeFunctionSubcontroller() override;

    QVariant mute() const;
    QVariant delay() const;
    QVariant gain() const;
    QVariant input() const;
    QVariant needUpdateBiquads() const;

    QFuture<bool> setInput(const QVariant& value);
    QFuture<bool> setGain(const QVariant& value);
    QFuture<bool> setDelay(const QVariant& value);
    QFuture<bool> setOutputMode(const QVariant& value);
    // Sends the output mode with the mute component added or removed, also
    // when it is the stored one.
    QFuture<bool> setMute(const QVariant& value);

    // Emits also when the flag does not change; nothing without features.
    void setNeedUpdateBiquads(bool flag);

    // Once sent (a filter-coefficient write just started) has ended true,
    // asks the loudspeaker to apply the written coefficients, passing index
    // on. Canceled when the write or the apply failed, and at once without
    // the biquad feature.
    QFuture<bool> applySentCoeffsToDSP(QFuture<bool>& sent, int index);

    // The protected record of input, gain, delay and output mode.
    QJsonValue pack() override;
    // Sends a packed record; the texts of the values the loudspeaker
    // refused, or canceled when a send failed.
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    // Sends a packed record, or the defaults when it cannot be read.
    void applyLastSettings(const QJsonValue& json) override;
    void initialaizeProperty(bool fetch) override;

public Q_SLOTS:
    // Values the loudspeaker has already: stored, and signalled on change.
    void setInput_internal(DeviceFeatures::IInputSelection::Input input);
    void setGain_internal(double gain);
    void setDelay_internal(double delay);
    void setOutputMode_internal(const QVariant& mode);

Q_SIGNALS:
    void muteChanged(const QVariant& mute);
    void delayChanged(const QVariant& delay);
    void gainChanged(const QVariant& gain);
    void inputChanged(const QVariant& input);
    void needUpdateBiquadsChanged(const QVariant& flag);

private:
    class Private;
    const std::unique_ptr<Private> d;
};

// The second base of the mode subcontrollers: the loudspeaker's one
// cross-mode subcontroller, shared among them.
class CrossModeFuncContainer
{
public:
    explicit CrossModeFuncContainer(
        const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions);
    virtual ~CrossModeFuncContainer();

    CrossModeFunctionSubcontroller* crossModeFunctions();
    const CrossModeFunctionSubcontroller* crossModeFunctions() const;

private:
    std::shared_ptr<CrossModeFunctionSubcontroller> m_crossModeFunctions;
};
