// The stored "SoundId" record of a loudspeaker's settings: one channel of a
// SoundID profile in the protected form, its exact text and hash, and what
// its reader accepts and refuses.

#include <L05-device-controller/soundidmodesubcontroller.h>

#include <serialisation/structio.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

using ChannelProfile = SoundIdModeSubcontrollerData::ChannelProfile;
using lumo_oca::BiquadDirect;

// Saves the profile in its protected form (the true flag) and renders it as compact JSON text, so
// a test can hold the whole stored record, keys in QJsonObject's sorted order, against one
// literal.
std::string stored(const ChannelProfile& profile)
{
    return QJsonDocument(StructIO::ssJsonSave(profile, true).toObject())
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// Gives the parsed text as an object; text that does not parse, or is not an object, comes back as
// an empty object, since QJsonDocument::object() returns one then.
QJsonValue parsed(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A record of fields (the text of the field object) with its matching hash.
QJsonValue protectedFields(const char* fields)
{
    // Wraps the fields in the same content/version layer, version 0, that the saver writes, so the
    // protected record has the saver's outer shape and a hash that matches whatever the fields
    // hold; a lenient case then tests only how the fields are read, never the hash check.
    const QJsonValue versioned =
        QJsonObject{{QStringLiteral("content"), parsed(fields)}, {QStringLiteral("version"), 0}};
    return StructIO::Internal::jsonProtect(versioned);
}

// One filter whose coefficients a single-precision float cannot hold exactly (-1.9f, 0.9f), so the
// stored text shows their widened double values.
ChannelProfile roomA()
{
    ChannelProfile profile;
    profile.profileName = QStringLiteral("Room A");
    profile.channelName = QStringLiteral("Left");
    profile.delay = 1.5;
    profile.gain = -2.0;
    profile.biquads = {BiquadDirect{0, -1.9f, 0.9f, 1.0f, -1.9f, 0.9f}};
    return profile;
}

// Compares the five fields one by one; read is what came out of the reader and expected what the
// case says it must give.
void expectSame(const ChannelProfile& read, const ChannelProfile& expected)
{
    EXPECT_EQ(read.profileName, expected.profileName);
    EXPECT_EQ(read.channelName, expected.channelName);
    EXPECT_EQ(read.delay, expected.delay);
    EXPECT_EQ(read.gain, expected.gain);
    EXPECT_TRUE(read.biquads == expected.biquads);
}

// Reads into a default-constructed profile, so any field the reader leaves untouched keeps its
// default value; the lenient cases rely on this for what a record lacks. The true flag matches the
// protected form that ssJsonSave(profile, true) writes.
ChannelProfile loaded(const QJsonValue& record)
{
    ChannelProfile profile;
    StructIO::ssJsonLoad(record, profile, true);
    return profile;
}

TEST(ChannelProfileRecord, EmptyProfile)
{
    // Three layers show here: the outer content with the hash, a versioned content at version 0,
    // and the fields, where the texts and the filter list each carry their own content/version
    // wrapper while delay and gain are bare numbers.
    EXPECT_EQ(stored(ChannelProfile()),
              R"({"content":{"content":{"biquads":{"content":[],"version":0},)"
              R"("channelName":{"content":"","version":0},"delay":0,"gain":0,)"
              R"("profileName":{"content":"","version":0}},"version":0},"hash":"3514681607"})");
    // The same empty profile round-trips through the saved value without passing through text.
    expectSame(loaded(StructIO::ssJsonSave(ChannelProfile(), true)), ChannelProfile());
}

TEST(ChannelProfileRecord, ChannelWithOneFilter)
{
    // Saved once and reused, so the literal check and the read-back both see the same text.
    const std::string text = stored(roomA());
    // -1.9f is written as -1.899999976158142 because the float is widened to double before it is
    // written; a double literal -1.9 would print differently.
    EXPECT_EQ(text,
              R"({"content":{"content":{"biquads":{"content":[{"content":{)"
              R"("a1":-1.899999976158142,"a2":0.8999999761581421,"b0":1,)"
              R"("b1":-1.899999976158142,"b2":0.8999999761581421,"index":0},"version":0}],)"
              R"("version":0},"channelName":{"content":"Left","version":0},"delay":1.5,)"
              R"("gain":-2,"profileName":{"content":"Room A","version":0}},"version":0},)"
              R"("hash":"4139715301"})");
    // Reading the text back gives roomA exactly, so float to double to float loses nothing for
    // these values.
    expectSame(loaded(parsed(text)), roomA());
}

// Single precision survives the way through double; a value it cannot hold
// comes back as its nearest one.
TEST(ChannelProfileRecord, CoefficientsReadBackInSinglePrecision)
{
    ChannelProfile profile = roomA();
    // Values at the edges of float: 1/3 and 1e-7 are inexact, max() is the largest finite float
    // and denorm_min() the smallest positive one; all must come back bit for bit.
    profile.biquads = {BiquadDirect{3, 0.1f, -0.3f, 1.0f / 3.0f, 1e-7f, -1.0f},
                       BiquadDirect{4, std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::denorm_min(), 0, 0, 0}};
    expectSame(loaded(StructIO::ssJsonSave(profile, true)), profile);

    // A hand-written record with only index, a1 and a2: 0.1 as a double rounds to the nearest
    // float, which equals 0.1f, while 1e300 lies beyond float range and becomes infinity.
    const ChannelProfile edited = loaded(protectedFields(
        R"({"biquads":{"content":[{"content":{"index":2,"a1":0.1,"a2":1e300},"version":0}]}})"));
    ASSERT_EQ(edited.biquads.size(), 1);
    EXPECT_EQ(edited.biquads.at(0).index, 2u);
    EXPECT_EQ(edited.biquads.at(0).a1, 0.1f);
    EXPECT_EQ(edited.biquads.at(0).a2, std::numeric_limits<float>::infinity());
}

// What a stored record may lack or hold otherwise, and still load.
struct LenientCase
{
    // Used as the test's name suffix and by PrintTo.
    const char* name;
    // The text of the field object, before protectedFields wraps and hashes it.
    const char* fields;
    // The profile the reader must produce from those fields.
    ChannelProfile read;
};

// Prints only the case name, so a failing case is shown by name instead of by the bytes of the
// struct.
void PrintTo(const LenientCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChannelProfileLenient : public testing::TestWithParam<LenientCase>
{};

TEST_P(ChannelProfileLenient, FillsWhatIsMissingFromTheEmptyProfile)
{
    // The hash always matches the fields here, so any mismatch comes from how the fields
    // themselves were read.
    expectSame(loaded(protectedFields(GetParam().fields)), GetParam().read);
}

// Profile with only the two names set; every other field stays default.
ChannelProfile named(const char* profile, const char* channel)
{
    ChannelProfile p;
    p.profileName = QString::fromUtf8(profile);
    p.channelName = QString::fromUtf8(channel);
    return p;
}

// Profile with only delay and gain set.
ChannelProfile timed(double delay, double gain)
{
    ChannelProfile p;
    p.delay = delay;
    p.gain = gain;
    return p;
}

// Profile with only the filter list set.
ChannelProfile filtered(QVector<BiquadDirect> biquads)
{
    ChannelProfile p;
    p.biquads = std::move(biquads);
    return p;
}

// A missing version is accepted (NamesOnly); a name whose content is not text, or that lacks its
// wrapper, reads as empty; delay and gain that are not numbers read as 0; a filter list that is
// not an array reads as empty, and an element that is not an object as a default filter; unknown
// keys such as mode, and a bare array in place of the wrapped list, are skipped.
INSTANTIATE_TEST_SUITE_P(
    Records, ChannelProfileLenient,
    testing::Values(
        LenientCase{"NoFields", "{}", ChannelProfile()},
        LenientCase{"NamesOnly",
                    R"({"profileName":{"content":"Room A"},"channelName":{"content":"Left"}})",
                    named("Room A", "Left")},
        LenientCase{"NamesNotTexts",
                    R"({"profileName":{"content":7,"version":0},"channelName":"Left"})",
                    named("", "")},
        LenientCase{"NumbersOnly", R"({"delay":2.5,"gain":-6})", timed(2.5, -6)},
        LenientCase{"NumbersAsTexts", R"({"delay":"2.5","gain":true})", timed(0, 0)},
        LenientCase{"VersionsIgnored",
                    R"({"profileName":{"content":"Room A","version":9},"delay":1,)"
                    R"("biquads":{"content":[{"content":{"index":1,"b0":1},"version":"x"}],)"
                    R"("version":[]}})",
                    [] {
                        // Only the fields the record holds are set: index 1 and b0 1, the rest 0,
                        // in BiquadDirect's order index, a1, a2, b0, b1, b2 as
                        // ChannelWithOneFilter's stored text shows.
                        ChannelProfile p = named("Room A", "");
                        p.delay = 1;
                        p.biquads = {BiquadDirect{1, 0, 0, 1, 0, 0}};
                        return p;
                    }()},
        LenientCase{"FiltersNotAList", R"({"biquads":{"content":{"index":1}}})", ChannelProfile()},
        LenientCase{"FilterOfNoObject", R"({"biquads":{"content":[5,{"content":[]}]}})",
                    filtered({BiquadDirect{}, BiquadDirect{}})},
        LenientCase{"OtherKeysIgnored", R"({"mode":3,"delay":0.5,"biquads":[1,2]})",
                    timed(0.5, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelProfileRecord, FieldsOfNoObjectReadAsTheEmptyProfile)
{
    // The versioned layer holds a number instead of a field object and has no version key; the
    // reader still accepts it and leaves every field at its default.
    const QJsonValue versioned = QJsonObject{{QStringLiteral("content"), QJsonValue(7)}};
    expectSame(loaded(StructIO::Internal::jsonProtect(versioned)), ChannelProfile());
}

// The hash, as text or as a whole number; anything else is refused whole.
TEST(ChannelProfileRecord, HashAsTextOrWholeNumber)
{
    // The record as saved, whose hash is stored as decimal text.
    QJsonObject record = StructIO::ssJsonSave(roomA(), true).toObject();
    ASSERT_EQ(record.value(QStringLiteral("hash")), QJsonValue(QStringLiteral("4139715301")));
    // The same hash stored as a JSON number (a double) is accepted, since it is whole and fits in
    // 32 bits.
    record.insert(QStringLiteral("hash"), 4139715301.0);
    expectSame(loaded(record), roomA());
}

struct RefusedCase
{
    const char* name;
    // Put in place of the record's correct hash.
    QJsonValue hash;
    // Selects the exception expected: std::out_of_range for a number outside the unsigned 32-bit
    // range, std::runtime_error for anything else.
    bool outOfRange;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChannelProfileRefused : public testing::TestWithParam<RefusedCase>
{};

TEST_P(ChannelProfileRefused, LeavesTheTargetAsItWas)
{
    // A valid record of roomA; only its hash is then replaced.
    QJsonObject record = StructIO::ssJsonSave(roomA(), true).toObject();
    record.insert(QStringLiteral("hash"), GetParam().hash);
    // The target starts with values that differ from both the default and roomA, so any field
    // written before the refusal would show.
    ChannelProfile target = named("Kept", "Right");
    target.biquads = {BiquadDirect{5, 1, 1, 1, 1, 1}};
    const ChannelProfile before = target;

    // std::out_of_range derives from std::logic_error, not std::runtime_error, so the two kinds
    // must be expected apart.
    if (GetParam().outOfRange)
        EXPECT_THROW(StructIO::ssJsonLoad(record, target, true), std::out_of_range);
    else
        EXPECT_THROW(StructIO::ssJsonLoad(record, target, true), std::runtime_error);
    expectSame(target, before);
}

// A hash one off from the true one, as text or number, a fraction, a bool, non-decimal text, null
// or an object give runtime_error; -1 and 4294967296, one past the largest 32-bit value, give
// out_of_range.
INSTANTIATE_TEST_SUITE_P(
    Hashes, ChannelProfileRefused,
    testing::Values(RefusedCase{"OtherText", QStringLiteral("4139715300"), false},
                    RefusedCase{"OtherNumber", 4139715300.0, false},
                    RefusedCase{"Fractional", 4139715301.5, false},
                    RefusedCase{"Bool", true, false},
                    RefusedCase{"NotDecimal", QStringLiteral("Room A"), false},
                    RefusedCase{"Null", QJsonValue(), false},
                    RefusedCase{"Object", QJsonObject(), false}, RefusedCase{"Negative", -1, true},
                    RefusedCase{"Beyond32Bits", 4294967296.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelProfileRecord, AChangedFieldNoLongerMatchesItsHash)
{
    QJsonObject record = StructIO::ssJsonSave(roomA(), true).toObject();
    // Opens the record's two content layers so one field can be changed while the saved hash stays
    // as it was.
    QJsonObject versioned = record.value(QStringLiteral("content")).toObject();
    QJsonObject fields = versioned.value(QStringLiteral("content")).toObject();
    // gain goes from -2 to -1; the hash no longer matches the fields.
    fields.insert(QStringLiteral("gain"), -1.0);
    versioned.insert(QStringLiteral("content"), fields);
    record.insert(QStringLiteral("content"), versioned);
    ChannelProfile target;
    // Reading must throw std::runtime_error and write nothing, so the target stays the empty
    // profile.
    EXPECT_THROW(StructIO::ssJsonLoad(record, target, true), std::runtime_error);
    expectSame(target, ChannelProfile());
}

TEST(ChannelProfileRecord, NotAnObjectIsRefused)
{
    // Null, a number, a string and undefined: none is a record object, so each is refused with
    // some exception.
    for (const QJsonValue& record : {QJsonValue(), QJsonValue(7), QJsonValue(QStringLiteral("x")),
                                     QJsonValue(QJsonValue::Undefined)}) {
        // Starts each round from roomA, so a refusal that wrote anything would show.
        ChannelProfile target = roomA();
        EXPECT_ANY_THROW(StructIO::ssJsonLoad(record, target, true));
        expectSame(target, roomA());
    }
}

} // namespace
