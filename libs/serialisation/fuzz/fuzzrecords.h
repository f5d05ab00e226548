/*
 * Declares the record types the two fuzz targets load, built so that every kind of stored value is
 * reached. These are plain numbers, both kinds of enumeration, text, bytes, geometry, colour,
 * JSON, time values, an optional nested record, containers and a versioned type. Each struct lists
 * its fields in ssFields, pairing a stored name with a member pointer, which StructIO walks to
 * save and load. Common gathers the shared leaves, while JsonRecord adds a QChar, BinaryRecord
 * adds a QMap, and both nest a vector of Common.
 */
#pragma once

// Records that hold every kind of stored value, for the fuzz targets.

#include <serialisation/structio.h>

#include <QObject>

#include <optional>

namespace StructIOFuzz {

// Q_GADGET gives both enumerations metaobject data, which the JSON layer uses for value names and
// enumFromInteger uses to check Band's range.
class Kinds
{
    Q_GADGET
public:
    // With a fixed underlying type, any stored int converts to a defined value, so no range check
    // is made for Mode.
    enum class Mode : int { Invalid, Backplate, Advanced, SoundId, Off };
    Q_ENUM(Mode)

    // Without a fixed type: stored values outside 0 to 3 must be refused.
    enum Band { Bass, Desk, Presence, Treble };
    Q_ENUM(Band)
};

struct Filter
{
    int index = 0;
    float b0 = 0;
    double a1 = 0;

    // Each field's name is its stored key.
    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("index", &Filter::index),
                                StructIO::field("b0", &Filter::b0),
                                StructIO::field("a1", &Filter::a1));
    }
};

// Version 0 was a bare list of filters.
struct FilterBank
{
    QVector<Filter> filters;
    // A default bank is disabled, unlike one converted from version 0.
    bool enabled = false;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("filters", &FilterBank::filters),
                                StructIO::field("enabled", &FilterBank::enabled));
    }
    using ssHistory = StructIO::History<QVector<Filter>>;
    // A stored version-0 list of, say, two filters loads as a bank of those two filters with
    // enabled set to true.
    static FilterBank ssConvert(const QVector<Filter>& filters) { return {filters, true}; }
};

struct Common
{
    bool flag = false;
    int gain = 0;
    unsigned int serial = 0;
    long long uptime = 0;
    unsigned long long uid = 0;
    Kinds::Mode mode = Kinds::Mode::Invalid;
    Kinds::Band band = Kinds::Bass;
    QString name;
    std::string model;
    QByteArray blob;
    QPoint position;
    QColor color;
    QJsonValue extra;
    QTimeZone zone;
    QDate date;
    QTime time;
    QDateTime stamp;
    // An optional nested record, so loads reach both the absent and the present case.
    std::optional<FilterBank> bank;
    QList<QString> tags;

    static constexpr auto ssFields()
    {
        using StructIO::field;
        // All nineteen members are listed, so one Common reaches every leaf type at once.
        return StructIO::fields(field("flag", &Common::flag), field("gain", &Common::gain),
                                field("serial", &Common::serial), field("uptime", &Common::uptime),
                                field("uid", &Common::uid), field("mode", &Common::mode),
                                field("band", &Common::band), field("name", &Common::name),
                                field("model", &Common::model), field("blob", &Common::blob),
                                field("position", &Common::position),
                                field("color", &Common::color), field("extra", &Common::extra),
                                field("zone", &Common::zone), field("date", &Common::date),
                                field("time", &Common::time), field("stamp", &Common::stamp),
                                field("bank", &Common::bank), field("tags", &Common::tags));
    }
};

struct JsonRecord
{
    Common common;
    QChar initial;
    // A vector of Common repeats the whole leaf set one level down, adding container lengths
    // around nested records.
    QVector<Common> more;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("common", &JsonRecord::common),
                                StructIO::field("initial", &JsonRecord::initial),
                                StructIO::field("more", &JsonRecord::more));
    }
};

struct BinaryRecord
{
    Common common;
    // A string-keyed map, a container shape not present in Common.
    QMap<QString, int> levels;
    QVector<Common> more;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("common", &BinaryRecord::common),
                                StructIO::field("levels", &BinaryRecord::levels),
                                StructIO::field("more", &BinaryRecord::more));
    }
};

} // namespace StructIOFuzz
