#pragma once

#include <fake_loudspeaker/fakeloudspeaker.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The Lumo loudspeaker's own objects on the fake loudspeaker: its single
// values, texts, filter bank and triggers, served through the loudspeaker's
// object table. Every reply and notification is encoded here byte by byte,
// so that the tests compare the client's decoding with an independent one.
//
// Getters answer value, lowest and highest in the object's wire width;
// setters store the value and notify the object's subscribers, or answer
// status 7 (parameter out of range) for a value outside lowest..highest.
// The filter bank keeps one description and one direct-coefficient record
// per filter, each with its checksum; a record sent with a wrong checksum is
// refused with status 6 (parameter error). Triggers are recorded.
class FakeLumoObjects : public QObject
{
    Q_OBJECT

public:
    // Raw wire widths of the single values.
    enum class Width { Int8, UInt8, UInt16 };

    struct Scalar
    {
        OcaONo object = 0;
        OcaMethodID getter;
        OcaMethodID setter;
        Width width = Width::UInt16;
        qint64 value = 0;
        qint64 lowest = 0;
        qint64 highest = 0;
    };

    struct MetaRecord
    {
        quint32 index = 0;
        qint32 type = 0;
        float frequency = 0.0f;
        float q = 0.0f;
        float gain = 0.0f;
        quint32 checksum = 0;
    };

    struct DirectRecord
    {
        quint32 index = 0;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float b0 = 0.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        quint32 checksum = 0;
    };

    // A command that changes no value, as it arrived.
    struct Trigger
    {
        OcaONo object = 0;
        OcaMethodID method;
        QByteArray parameters;
    };

    static constexpr OcaStatus ParameterError = 6;
    static constexpr OcaStatus ParameterOutOfRange = 7;

    static constexpr OcaONo InputGain = 0x01010002;
    static constexpr OcaONo SelectedInput = 0x0101000B;
    static constexpr OcaONo OutputMode = 0x02010015;
    static constexpr OcaONo SignalDelay = 0x03010063;
    static constexpr OcaONo BassEqBand = 0x03010065;
    static constexpr OcaONo DeskEqBand = 0x03010066;
    static constexpr OcaONo PresenceEqBand = 0x03010067;
    static constexpr OcaONo TrebleEqBand = 0x03010068;
    static constexpr OcaONo Voicing = 0x03010069;
    static constexpr OcaONo Biquads = 0x0301006C;
    static constexpr OcaONo Sleep = 0x0303006C;
    static constexpr OcaONo FactoryDefaults = 0x03030077;
    static constexpr OcaONo FrontLedBrightness = 0x03030079;
    static constexpr OcaONo RearLedEnable = 0x0303007A;
    static constexpr OcaONo FrontLedMode = 0x0303007B;
    static constexpr OcaONo IdentifyTrigger = 0x0304000C;
    static constexpr OcaONo ReverseIdentify = 0x0304000D;
    static constexpr OcaONo FriendlyName = 0x03040033;
    static constexpr OcaONo SpeakerGroup = 0x0304006B;
    static constexpr OcaONo PairedControllerId = 0x03040077;

    // Registers the objects on loudspeaker, which must outlive this object.
    explicit FakeLumoObjects(FakeLoudspeaker* loudspeaker, QObject* parent = nullptr);
    ~FakeLumoObjects() override;

    // The loudspeaker's checksum of a record, over all members but the
    // checksum: little-endian bytes summed as 16-bit words modulo 65536.
    static quint32 checksum(const MetaRecord& record);
    static quint32 checksum(const DirectRecord& record);
    // The record with its checksum filled in.
    static MetaRecord sealed(MetaRecord record);
    static DirectRecord sealed(DirectRecord record);

    // Single values, stored without a notification.
    Scalar scalar(OcaONo object) const;
    qint64 value(OcaONo object) const;
    void setValue(OcaONo object, qint64 value);
    void setRange(OcaONo object, qint64 lowest, qint64 highest);
    // Texts: the friendly name and the paired controller id.
    QString text(OcaONo object) const;
    void setText(OcaONo object, const QString& text);
    // The filter bank.
    qint32 profileFlag() const;
    void setProfileFlag(qint32 flag);
    qint32 sampleRate() const;
    void setSampleRate(qint32 rate);
    MetaRecord metaRecord(quint32 filter) const;
    DirectRecord directRecord(quint32 filter) const;
    // Stored under the record's index, checksum as given.
    void setMetaRecord(const MetaRecord& record);
    void setDirectRecord(const DirectRecord& record);

    // Changes made on the loudspeaker itself (its knobs, its own app): the
    // value is stored and the object's subscribers are notified.
    void changeValue(OcaONo object, qint64 value);
    void changeText(OcaONo object, const QString& text);
    void changeProfileFlag(qint32 flag);
    void changeMetaRecord(const MetaRecord& record);
    void changeDirectRecord(const DirectRecord& record);

    // Switches.
    // Filter records go out with a checksum that does not match.
    void setWrongChecksum(bool wrong);
    // Getter replies keep only their first bytes; nothing keeps them whole.
    void setReplyLength(std::optional<int> bytes);
    // Appended to every getter reply.
    void setReplyTail(const QByteArray& tail);

    QList<Trigger> triggers() const;
    // Notifications sent, as emitter and property.
    QList<std::pair<OcaONo, OcaPropertyID>> notificationsSent() const;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
