#pragma once

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/subcontrollerbase.h>

#include <L01-base-types/uidtype.h>

#include <serialisation/record.h>

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <memory>

namespace BackplateModeSubcontrollerData {

// The voicing of Backplate mode; the numbers are the voicing feature's.
enum VoiceType : qint32 {
    Pure = 0,
    Zel = 1,
};

// The loudspeaker's Backplate settings: the voicing and the four tone
// bands in dB. Stored as the "Backplate" record under the field names.
struct Settings
{
    VoiceType voice = Pure;
    qint32 bass = 0;
    qint32 desk = 0;
    qint32 presence = 0;
    qint32 treble = 0;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("voice", &Settings::voice),
                                StructIO::field("bass", &Settings::bass),
                                StructIO::field("desk", &Settings::desk),
                                StructIO::field("presence", &Settings::presence),
                                StructIO::field("treble", &Settings::treble));
    }
};

} // namespace BackplateModeSubcontrollerData

Q_DECLARE_METATYPE(BackplateModeSubcontrollerData::VoiceType)

// The holder of the voicing's name in QML; it has no enumerators of its own.
// The qualified declaration makes BackplateModeSubcontroller its related
// meta-object, whose enumerations QML shows under the holder.
namespace BackplateModeSubcontrollerStatusNS {
Q_NAMESPACE
Q_ENUMS(BackplateModeSubcontroller::VoiceType)
} // namespace BackplateModeSubcontrollerStatusNS

// One loudspeaker's Backplate mode: its voicing and its four back-panel tone
// bands (bass, desk, presence, treble), fetched when initialised, sent on
// every change and followed through the loudspeaker's tone-band
// notifications. A value is stored only once the loudspeaker confirmed it;
// a refused one signals the stored value again, so that a control returns.
//
// Needs the voicing and the tone-band features: without either every
// property is invalid and every setter returns a canceled future.
class BackplateModeSubcontroller : public SubcontrollerBase, public CrossModeFuncContainer
{
    Q_OBJECT
    Q_PROPERTY(QVariant voice READ voice WRITE setVoice NOTIFY voiceChanged)
    Q_PROPERTY(QVariant bass READ bass WRITE setBass NOTIFY bassChanged)
    Q_PROPERTY(QVariant desk READ desk WRITE setDesk NOTIFY deskChanged)
    Q_PROPERTY(QVariant presence READ presence WRITE setPresence NOTIFY presenceChanged)
    Q_PROPERTY(QVariant treble READ treble WRITE setTreble NOTIFY trebleChanged)

public:
    using VoiceType = BackplateModeSubcontrollerData::VoiceType;

    BackplateModeSubcontroller(
        const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
        const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool,
        const UidType& uid);
    ~BackplateModeSubcontroller() override;

    // While voicing writes are on their way, the newest one asked for.
    QVariant voice() const;
    QVariant bass() const;
    QVariant desk() const;
    QVariant presence() const;
    QVariant treble() const;

    // A value that does not convert to a voicing sends Pure; numbers are
    // sent as they are.
    QFuture<bool> setVoice(const QVariant& value);
    QFuture<bool> setBass(const QVariant& value);
    QFuture<bool> setDesk(const QVariant& value);
    QFuture<bool> setPresence(const QVariant& value);
    QFuture<bool> setTreble(const QVariant& value);

    // Whether unpack() sends a record (enabled) or only keeps it.
    void enableProperties();
    void disableProperties();

    // Sends the stored tone bands again, in the order bass, desk, presence,
    // treble; empty without features. The voicing is the caller's to send.
    QList<QFuture<bool>> restoreImplValues();

    // The protected record of the confirmed values.
    QJsonValue pack() override;
    // Enabled: sends the record's values, and answers the texts of those the
    // loudspeaker refused, or canceled when a send failed. Disabled: only
    // keeps them.
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    // Sends the record's values, or the defaults when it cannot be read.
    void applyLastSettings(const QJsonValue& json) override;
    void initialaizeProperty(bool fetch) override;

public Q_SLOTS:
    // Levels the loudspeaker has already: stored, and signalled on change.
    void setBass_internal(int value);
    void setDesk_internal(int value);
    void setPresence_internal(int value);
    void setTreble_internal(int value);

Q_SIGNALS:
    void voiceChanged();
    void bassChanged();
    void deskChanged();
    void presenceChanged();
    void trebleChanged();

private:
    // band: 0 bass, 1 desk, 2 presence, 3 treble.
    QFuture<bool> sendLevel(int band, const QVariant& value);
    void storeLevel(int band, int value);
    void signalLevel(int band);

    class Private;
    const std::unique_ptr<Private> d;
};
