#pragma once

#include <L02-features-base/ibiquadssettings.h>

#include <L01-base-types/uidtype.h>

#include <QAbstractListModel>
#include <QFuture>
#include <QVector>

#include <memory>

class CrossModeFunctionSubcontroller;
class TransportFeaturePool;

// The six bands of one loudspeaker's parametric equaliser, one row each.
//
// A row written by the view goes to the loudspeaker at once and is applied
// to its DSP; the stored band changes only once the loudspeaker confirmed
// both, so the view always shows the loudspeaker's bands. A refused write
// signals the row again, so that its editors return.
//
// Without the biquad feature every role is invalid and nothing is sent.
class EQBandParametersList : public QAbstractListModel
{
    Q_OBJECT

public:
    using BandParameter = IBiquadsSettingsData::BandParameter;

    enum Roles {
        EnabledBandRole = Qt::UserRole,
        FilterTypeRole,
        FrequencyRole,
        GainRole,
        QRole,
        // Gain and Q are editable: an enabled band of a type with a gain.
        GainEnabledRole,
        QEnabledRole,
    };

    static constexpr int BandCount = 6;

    EQBandParametersList(const std::shared_ptr<TransportFeaturePool>& pool,
                         const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
                         const UidType& uid);
    ~EQBandParametersList() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Sends the row's band with the role changed; true when it was sent.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // Stores a band the loudspeaker reported or confirmed at the row of its
    // own index, when it differs from the stored one. A band of an unnamed
    // type is stored as the default band of its index; a band whose index
    // is no row is ignored.
    void updateParam(const BandParameter& band);
    // Appends the six default bands.
    void fillBiquadsToDefault();
    // The six default bands, in the model only.
    void resetAllCoeffs();
    // The stored bands, row r holding band r.
    QVector<BandParameter>& getBands();
    const QVector<BandParameter>& getBands() const;

    // Clears the loudspeaker's filter bank, marks it as holding the
    // parametric bands, writes the six bands and applies them to the DSP.
    // True once all of it is done; canceled when any part failed.
    QFuture<bool> applyBands();

    // The default band of index: disabled, a peak at its default frequency.
    static BandParameter defaultBand(int index);

Q_SIGNALS:
    // The outcome of every band write and band-set write.
    void sendingWasSuccessful(bool ok);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
