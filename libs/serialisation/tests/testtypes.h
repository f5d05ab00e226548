/*
 * Fixture types for the StructIO tests. A Q_GADGET holds enums whose Q_ENUM keys name their
 * values. Panel and Settings describe their fields with a constexpr ssFields that pairs each JSON
 * key with a member pointer. Devices adds a version history and a converter from its older layout.
 * Coefficients has no field list and instead supplies its own four save and load functions, which
 * are found by argument-dependent lookup. Each type defines operator== so that tests can compare
 * whole values.
 */
#pragma once

#include <serialisation/structio.h>

#include <QDate>
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVector>

#include <optional>

namespace StructIOTest {

class Enums
{
    Q_GADGET
public:
    enum class Output : int { Stereo = 0, Mono = 1, Off = 7, Wide = 42 };
    Q_ENUM(Output)

    // No fixed underlying type: only 0 to 3 fit it.
    enum Band { Bass, Desk, Presence, Treble };
    Q_ENUM(Band)
};

// An enumeration the meta-object system does not know.
enum class Plain : short { Zero = 0, Two = 2 };

struct Panel
{
    QString displayName;
    QPoint position;

    // Field order here is the binary order, and the names are the JSON keys.
    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("displayName", &Panel::displayName),
                                StructIO::field("position", &Panel::position));
    }

    friend bool operator==(const Panel& lhs, const Panel& rhs)
    {
        return lhs.displayName == rhs.displayName && lhs.position == rhs.position;
    }
};

struct Settings
{
    int gain = 0;
    QString name;
    double delay = 0;
    bool muted = false;
    Enums::Output output = Enums::Output::Stereo;
    QVector<Panel> panels;
    // Empty by default; the tests' sample sets it so the optional's present state also
    // round-trips.
    std::optional<QDate> since;

    // Reordering these entries changes the binary layout of stored Settings.
    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("gain", &Settings::gain), StructIO::field("name", &Settings::name),
            StructIO::field("delay", &Settings::delay), StructIO::field("muted", &Settings::muted),
            StructIO::field("output", &Settings::output),
            StructIO::field("panels", &Settings::panels),
            StructIO::field("since", &Settings::since));
    }

    friend bool operator==(const Settings& lhs, const Settings& rhs)
    {
        return lhs.gain == rhs.gain && lhs.name == rhs.name && lhs.delay == rhs.delay &&
            lhs.muted == rhs.muted && lhs.output == rhs.output && lhs.panels == rhs.panels &&
            lhs.since == rhs.since;
    }
};

// Version 0 of Devices was a bare list of names.
struct Devices
{
    QList<QString> names;
    // In version 1 this is stored on its own and need not match names.size(); the tests use 9 with
    // two names.
    int count = 0;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("names", &Devices::names),
                                StructIO::field("count", &Devices::count));
    }
    using ssHistory = StructIO::History<QList<QString>>;
    // Builds the current record from a version-0 list, taking count from its size: names "a" and
    // "b" give count 2.
    static Devices ssConvert(const QList<QString>& names)
    {
        return Devices{names, int(names.size())};
    }

    friend bool operator==(const Devices& lhs, const Devices& rhs)
    {
        return lhs.names == rhs.names && lhs.count == rhs.count;
    }
};

// A type with its own content forms, found by argument-dependent lookup.
struct Coefficients
{
    int index = 0;
    float b0 = 0;

    friend bool operator==(const Coefficients& lhs, const Coefficients& rhs)
    {
        return lhs.index == rhs.index && lhs.b0 == rhs.b0;
    }
};

// Returns only the content; the tests show the library adding the version wrapper around it.
inline QJsonValue ssJsonSaveImpl(const Coefficients& value)
{
    // b0 is widened to double for JSON; the values used in the tests (0.5 and -2) survive the trip
    // back to float exactly.
    return QJsonObject{{"index", value.index}, {"b0", double(value.b0)}};
}

inline void ssJsonLoadImpl(const QJsonValue& json, Coefficients& value)
{
    const QJsonObject object = json.toObject();
    value.index = object.value("index").toInt();
    value.b0 = float(object.value("b0").toDouble());
}

inline StructIO::Buffer ssSaveImpl(const Coefficients& value)
{
    StructIO::Buffer buffer;
    // The index is written as a fixed 32-bit value, so its width does not depend on the platform's
    // int.
    StructIO::Internal::writeRaw(buffer, qint32(value.index));
    StructIO::Internal::writeRaw(buffer, value.b0);
    return buffer;
}

inline void ssLoadImpl(StructIO::BufferReader& reader, Coefficients& value)
{
    // Reads in the same order and widths that ssSaveImpl writes.
    value.index = StructIO::Internal::readRaw<qint32>(reader);
    value.b0 = StructIO::Internal::readRaw<float>(reader);
}

} // namespace StructIOTest
