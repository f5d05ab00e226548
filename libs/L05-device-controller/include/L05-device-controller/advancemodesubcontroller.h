#pragma once

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/subcontrollerbase.h>

#include <L01-base-types/uidtype.h>

#include <QAbstractListModel>
#include <QFuture>
#include <QVector>

#include <memory>

class EQBandParametersList;

// One loudspeaker's Advance mode: the six-band parametric equaliser of its
// biquad filter bank, shown and edited through the band list, the
// frequency scale along which the panel's frequency boxes step, and the
// "AdvanceEQ" record.
//
// Needs the biquad feature: without it there is no band list, nothing is
// sent and the record is that of no bands.
class AdvanceModeSubcontroller : public SubcontrollerBase, public CrossModeFuncContainer
{
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* bandsList READ bandsList CONSTANT)
    Q_PROPERTY(int minFreq READ minFreq CONSTANT)
    Q_PROPERTY(int maxFreq READ maxFreq CONSTANT)

public:
    // config: the device configuration, with "EQMinFreq" and "EQMaxFreq"
    // in Hz.
    AdvanceModeSubcontroller(
        const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
        const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool,
        const UidType& uid);
    ~AdvanceModeSubcontroller() override;

    // Null without the biquad feature.
    QAbstractListModel* bandsList() const;
    int minFreq() const;
    int maxFreq() const;

    // The neighbouring frequency of the scale; a frequency between two of
    // its entries snaps to the nearer one in the step's direction. -1
    // outside the scale, minFreq() without the biquad feature.
    Q_INVOKABLE int incrementFreq(int baseFreq) const;
    Q_INVOKABLE int decrementFreq(int baseFreq) const;

    // Writes the whole band set and applies it to the DSP: true once done,
    // canceled when any part failed or without the biquad feature.
    Q_INVOKABLE QFuture<bool> applyBands();
    // The six default bands, in the band list only.
    void resetAllCoeffs();

    // Whether band notifications reach the band list, and whether unpack()
    // sends a record (enabled) or only keeps it.
    void enableProperties();
    void disableProperties();

    // The protected record of the confirmed bands.
    QJsonValue pack() override;
    // Takes a record of exactly six bands, band i at index i. Enabled, it
    // is written as a band set: an empty list once done, or canceled.
    // Disabled, it is only kept for the next band set.
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    // Keeps a readable record for the next band set; sends nothing.
    void applyLastSettings(const QJsonValue& json) override;
    // With fetch, reads the six bands from the loudspeaker; without, is
    // initialised at once.
    void initialaizeProperty(bool fetch) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
