/*
 * Defines the records that make up a benchmark snapshot and builds one filled instance of them.
 * Each struct describes its members for StructIO through a static constexpr ssFields() that pairs
 * a key string with a member pointer. Snapshot holds Loudspeakers, and each Loudspeaker holds
 * Biquads and EqBands in vector fields, so one save or load walks three levels. Modes is a
 * Q_GADGET, which lets Q_ENUM register DeviceMode with Qt's meta-object system. makeSnapshot fills
 * 20 loudspeakers with values that vary with their index.
 */
#pragma once

// A stored snapshot of the size the application keeps: 20 loudspeakers with
// a few dozen settings each.

#include <serialisation/structio.h>

#include <QObject>

#include <optional>

namespace StructIOBench {

class Modes
{
    Q_GADGET
public:
    enum class DeviceMode : int { Invalid, Backplate, Advance, SoundId, Off };
    Q_ENUM(DeviceMode)
};

struct Biquad
{
    int index = 0;
    float a1 = 0;
    float a2 = 0;
    float b0 = 0;
    float b1 = 0;
    float b2 = 0;

    // Each key repeats its member's name, and the list holds every member of the struct.
    static constexpr auto ssFields()
    {
        using StructIO::field;
        return StructIO::fields(field("index", &Biquad::index), field("a1", &Biquad::a1),
                                field("a2", &Biquad::a2), field("b0", &Biquad::b0),
                                field("b1", &Biquad::b1), field("b2", &Biquad::b2));
    }
};

struct EqBand
{
    double frequency = 1000;
    double gain = 0;
    double q = 0.7;
    int type = 0;
    bool enabled = true;

    static constexpr auto ssFields()
    {
        using StructIO::field;
        return StructIO::fields(field("frequency", &EqBand::frequency),
                                field("gain", &EqBand::gain), field("q", &EqBand::q),
                                field("type", &EqBand::type), field("enabled", &EqBand::enabled));
    }
};

struct Loudspeaker
{
    QString uid;
    QString name;
    QString model;
    unsigned int serial = 0;
    QPoint position;
    QColor color;
    // Backplate is only the default; makeSnapshot sets Advance on each loudspeaker.
    Modes::DeviceMode mode = Modes::DeviceMode::Backplate;
    int input = 0;
    double inputGain = 0;
    double delay = 0;
    bool muted = false;
    int outputMode = 0;
    int voicing = 0;
    double bass = 0;
    double desk = 0;
    double presence = 0;
    double treble = 0;
    bool sleeping = false;
    bool identifying = false;
    QString firmware;
    QDate firmwareDate;
    QDateTime lastSeen;
    long long uptime = 0;
    QVector<Biquad> biquads;
    QVector<EqBand> bands;
    bool profileActive = false;
    // The optional is set only for even indices, so half of the loudspeakers store a name and half
    // store none.
    std::optional<QString> profileName;
    QList<QString> tags;

    static constexpr auto ssFields()
    {
        using L = Loudspeaker;
        using StructIO::field;
        return StructIO::fields(
            field("uid", &L::uid), field("name", &L::name), field("model", &L::model),
            field("serial", &L::serial), field("position", &L::position), field("color", &L::color),
            field("mode", &L::mode), field("input", &L::input), field("inputGain", &L::inputGain),
            field("delay", &L::delay), field("muted", &L::muted),
            field("outputMode", &L::outputMode), field("voicing", &L::voicing),
            field("bass", &L::bass), field("desk", &L::desk), field("presence", &L::presence),
            field("treble", &L::treble), field("sleeping", &L::sleeping),
            field("identifying", &L::identifying), field("firmware", &L::firmware),
            field("firmwareDate", &L::firmwareDate), field("lastSeen", &L::lastSeen),
            field("uptime", &L::uptime), field("biquads", &L::biquads), field("bands", &L::bands),
            field("profileActive", &L::profileActive), field("profileName", &L::profileName),
            field("tags", &L::tags));
    }
};

struct Snapshot
{
    QString name;
    QDateTime created;
    Modes::DeviceMode systemMode = Modes::DeviceMode::Advance;
    int voicing = 0;
    bool sleeping = false;
    QVector<Loudspeaker> loudspeakers;

    static constexpr auto ssFields()
    {
        using StructIO::field;
        return StructIO::fields(
            field("name", &Snapshot::name), field("created", &Snapshot::created),
            field("systemMode", &Snapshot::systemMode), field("voicing", &Snapshot::voicing),
            field("sleeping", &Snapshot::sleeping), field("loudspeakers", &Snapshot::loudspeakers));
    }
};

inline Snapshot makeSnapshot()
{
    Snapshot snapshot;
    snapshot.name = QStringLiteral("Mix room, evening");
    snapshot.created = QDateTime(QDate(2024, 3, 1), QTime(18, 30), Qt::UTC);
    for (int i = 0; i < 20; ++i) {
        Loudspeaker speaker;
        // The base value plus i is written in hex and left-padded with '0' to 32 characters, so
        // the uids differ only in their last digits.
        speaker.uid =
            QStringLiteral("%1").arg(0x1234567890abcdefULL + quint64(i), 32, 16, QLatin1Char('0'));
        speaker.name = QStringLiteral("Lumo %1").arg(i);
        speaker.model = QStringLiteral("Lumo 8");
        speaker.serial = 100000u + unsigned(i);
        // Five per row: i = 7 gives the position (2, 1), and the 20 loudspeakers fill four rows.
        speaker.position = QPoint(i % 5, i / 5);
        // Hue 18 * i runs from 0 to 342, within the 0 to 359 range.
        speaker.color = QColor::fromHsv(i * 18, 200, 220);
        speaker.mode = Modes::DeviceMode::Advance;
        speaker.input = i % 3;
        speaker.inputGain = -3.5 + i;
        speaker.delay = 0.25 * i;
        speaker.firmware = QStringLiteral("2.4.%1").arg(i);
        // Day 1 + i runs from 1 to 20, which is valid in any month.
        speaker.firmwareDate = QDate(2023, 11, 1 + i);
        // The minute is i, from 0 to 19.
        speaker.lastSeen = QDateTime(QDate(2024, 3, 1), QTime(18, i), Qt::UTC);
        speaker.uptime = 86400LL * 30 + i;
        // Six filters and six bands for each loudspeaker: b = 2 gives a band at 300 with gain 3.0
        // and type 2.
        for (int b = 0; b < 6; ++b) {
            speaker.biquads.append(Biquad{b, -1.9f, 0.9f, 1.0f, -1.8f, 0.8f});
            speaker.bands.append(EqBand{100.0 * (b + 1), 1.5 * b, 0.7, b % 3, true});
        }
        speaker.profileActive = i % 2 == 0;
        if (speaker.profileActive)
            speaker.profileName = QStringLiteral("Studio profile %1").arg(i);
        // The second tag groups by row: i = 12 gives row 2.
        speaker.tags = {QStringLiteral("nearfield"), QStringLiteral("row %1").arg(i / 5)};
        snapshot.loudspeakers.append(speaker);
    }
    return snapshot;
}

} // namespace StructIOBench
