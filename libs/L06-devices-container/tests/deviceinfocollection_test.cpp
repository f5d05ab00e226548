/*
 * Tests DeviceInfoCollection, a catalogue of device descriptions read from a JSON document. Each
 * test searches the catalogue and checks both the entry it returns and the Debug log lines the
 * search writes. The shipped document is probed with exact searches (canonical name, codename,
 * device type, firmware state) and with preliminary searches (canonical name, optionally a
 * codename). Documents the test writes itself show how groups, named feature arrays and config
 * tables are read, and that unreadable files leave the catalogue empty. Found flattens a
 * SearchResult so gmock can compare and print it. Tests build the catalogue first and clear the
 * shared log afterwards, so only the search's own lines are checked.
 */
#include <L06-devices-container/deviceinfocollection.h>

#include <tessel_test/logcapture.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Type = DeviceInfoCollection::DeviceType;
using Fw = DeviceInfoCollection::FwVersion;
using Result = std::optional<DeviceInfoCollection::SearchResult>;

// Feature list the shipped document gives up-to-date real entries. Outdated entries get only
// outdatedFeatures, and emulated entries get the same names with an "Em" prefix.
const QStringList realFeatures{"BiquadsSettings", "BPEQ",      "Delay",          "DeviceInfo",
                               "DeviceServices",  "InputGain", "InputSelection", "OutputMode",
                               "Sleep",           "Voicing"};
const QStringList outdatedFeatures{"DeviceInfo", "DeviceServices"};
const QStringList emulatedFeatures{
    "EmBiquadsSettings", "EmBPEQ",           "EmDelay",      "EmDeviceInfo", "EmDeviceServices",
    "EmInputGain",       "EmInputSelection", "EmOutputMode", "EmSleep",      "EmVoicing"};

// What a search gave, in one comparable form.
struct Found
{
    bool ambiguous = false;
    QString codename;
    QString displayName;
    QStringList features;
    QJsonValue config;
};

// Compares all five fields. A QJsonValue equals only the same value, so an entry without a
// "Config" key must be expected with a null QJsonValue().
bool operator==(const Found& a, const Found& b)
{
    return a.ambiguous == b.ambiguous && a.codename == b.codename &&
        a.displayName == b.displayName && a.features == b.features && a.config == b.config;
}

// Found through argument-dependent lookup so gmock failures show the fields. The config goes
// inside an object under "c" because QJsonDocument can only hold an object or an array, never a
// bare 3 or null.
void PrintTo(const Found& found, std::ostream* out)
{
    *out << "{ambiguous " << found.ambiguous << ", " << found.codename.toStdString() << ", "
         << found.displayName.toStdString() << ", [" << found.features.join(',').toStdString()
         << "], " << QJsonDocument(QJsonObject{{"c", found.config}}).toJson().toStdString() << "}";
}

// Maps an empty result to nullopt so "nothing found" compares directly against std::nullopt. Along
// the way it checks that a search never fills the per-device fields: uid, canonical name, address,
// firmware date and low device id.
std::optional<Found> found(const Result& result)
{
    if (!result)
        return std::nullopt;
    const DeviceControllerInfo& info = result->info;
    // Only the catalogue's four fields are ever filled.
    EXPECT_TRUE(info.uid.isEmpty());
    EXPECT_TRUE(info.canonicalName.isEmpty());
    EXPECT_TRUE(info.address.isNull());
    EXPECT_TRUE(info.fwDate.isNull());
    EXPECT_FALSE(info.lowDeviceId.has_value());
    return Found{result->isAmbiguous, info.codename, info.displayName, info.featuresList,
                 info.config};
}

// Config every shipped entry is expected to carry. Only needsFwUpdate differs: config(true) goes
// with Fw::Outdated entries such as Heron outdated.
QJsonValue config(bool needsFwUpdate)
{
    return QJsonObject{{"EQMinFreq", 20}, {"EQMaxFreq", 20000}, {"needsFwUpdate", needsFwUpdate}};
}

Found entry(const QString& name, const QStringList& features, const QJsonValue& configuration)
{
    return Found{false, name, name, features, configuration};
}

// An ambiguous result flattens to this, so the tests also require that it carries no codename,
// display name, features or config.
const Found ambiguous{true, {}, {}, {}, QJsonValue()};

class CatalogueTest : public testing::Test
{
protected:
    // LogCapture is a process-wide instance, so lines from earlier tests would otherwise leak into
    // this one.
    void SetUp() override { log.clear(); }

    // The Debug lines of one exact search that found one entry or none.
    void expectSearchLines(const QString& canonicalName, const QString& codename, bool found)
    {
        // For "Lumo-1" and "Kite" the head reads: Finding device: canonicalName = "Lumo-1",
        // codeName = "Kite".
        const std::string head = "Finding device: canonicalName = \"" +
            canonicalName.toStdString() + "\", codeName = \"" + codename.toStdString() + "\"";
        if (found) {
            EXPECT_THAT(log.messages(),
                        ElementsAre(head, "Found 1 matching device", "Returning result"));
        } else {
            EXPECT_THAT(log.messages(), ElementsAre(head, "Nothing found"));
        }
        EXPECT_THAT(log.severities(), testing::Each(Logging::Debug));
        EXPECT_THAT(log.modules(), testing::Each(std::string("DeviceInfoCollection")));
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

// ---------------------------------------------------------------------------
// The shipped document.

struct ExactCase
{
    const char* name;
    QString canonicalName;
    QString codename;
    Type type;
    Fw fw;
    std::optional<Found> expected;
};

void PrintTo(const ExactCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShippedExactSearch : public CatalogueTest, public testing::WithParamInterface<ExactCase>
{};

TEST_P(ShippedExactSearch, FindsTheOneEntryOrNothing)
{
    const ExactCase& c = GetParam();
    const DeviceInfoCollection catalogue;
    // Drops the lines the constructor wrote while loading the shipped document.
    log.clear();

    EXPECT_EQ(found(catalogue.findDeviceInfo(c.canonicalName, c.codename, c.type, c.fw)),
              c.expected);
    expectSearchLines(c.canonicalName, c.codename, c.expected.has_value());
}

// The canonical name is matched against an anchored signature, so "MyLumo-1" fails. Codenames
// compare case-sensitively, so "heron" fails. Real and emulated groups never answer each other's
// type. Emulated entries exist only for up-to-date firmware. A VirtualLumo name reaches Wren but
// not Lark.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ShippedExactSearch,
    testing::Values(ExactCase{"OutdatedHeron", "Lumo-Heron-01", "Heron", Type::Real, Fw::Outdated,
                              entry("Heron", outdatedFeatures, config(true))},
                    ExactCase{"UpToDateHeron", "Lumo-Heron-01", "Heron", Type::Real, Fw::UpToDate,
                              entry("Heron", realFeatures, config(false))},
                    ExactCase{"PloverOnlyUnderLumo", "Lumo-7", "Plover", Type::Real, Fw::UpToDate,
                              entry("Plover", realFeatures, config(false))},
                    ExactCase{"VirtualHasNoLark", "VirtualLumo-3", "Lark", Type::Real, Fw::UpToDate,
                              std::nullopt},
                    ExactCase{"VirtualWren", "VirtualLumo-3", "Wren", Type::Real, Fw::UpToDate,
                              entry("Wren", realFeatures, config(false))},
                    ExactCase{"VirtualWrenOutdated", "VirtualLumo-3", "Wren", Type::Real,
                              Fw::Outdated, entry("Wren", outdatedFeatures, config(true))},
                    ExactCase{"CodeNameIsCaseSensitive", "Lumo-Heron-01", "heron", Type::Real,
                              Fw::UpToDate, std::nullopt},
                    ExactCase{"EmulatedNameSearchedAsReal", "EmulatedLumo-1", "Heron", Type::Real,
                              Fw::UpToDate, std::nullopt},
                    ExactCase{"RealNameSearchedAsEmulated", "Lumo-1", "Heron", Type::Emulated,
                              Fw::UpToDate, std::nullopt},
                    ExactCase{"Emulated", "EmulatedLumo-1", "Finch", Type::Emulated, Fw::UpToDate,
                              entry("Finch", emulatedFeatures, config(false))},
                    ExactCase{"EmulatedHasNoOutdatedEntry", "EmulatedLumo-1", "Finch",
                              Type::Emulated, Fw::Outdated, std::nullopt},
                    ExactCase{"SignatureIsAnchored", "MyLumo-1", "Heron", Type::Real, Fw::UpToDate,
                              std::nullopt},
                    ExactCase{"UnknownModel", "Lumo-1", "Kestrel", Type::Real, Fw::UpToDate,
                              std::nullopt}),
    [](const testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

// Each of the 18 entries is found on its own, under its own display name.
TEST_F(CatalogueTest, ShippedDocumentHoldsEighteenDistinctEntries)
{
    const DeviceInfoCollection catalogue;
    struct Group
    {
        QString canonicalName;
        QStringList codenames;
        Type type;
        QList<Fw> states;
    };
    const QList<Group> groups{
        {"EmulatedLumo-1", {"Lark", "Wren", "Finch", "Heron"}, Type::Emulated, {Fw::UpToDate}},
        {"VirtualLumo-1", {"Wren", "Heron"}, Type::Real, {Fw::UpToDate, Fw::Outdated}},
        {"Lumo-1",
         {"Finch", "Wren", "Lark", "Heron", "Plover"},
         Type::Real,
         {Fw::UpToDate, Fw::Outdated}},
    };
    // Every model and firmware pair must succeed once: 4×1 emulated + 2×2 virtual + 5×2 real = 18.
    int entries = 0;
    for (const Group& group : groups) {
        for (const QString& codename : group.codenames) {
            for (Fw fw : group.states) {
                log.clear();
                const Result result =
                    catalogue.findDeviceInfo(group.canonicalName, codename, group.type, fw);
                ASSERT_TRUE(result) << codename.toStdString();
                EXPECT_FALSE(result->isAmbiguous);
                EXPECT_EQ(result->info.displayName, codename);
                // Index 1 because index 0 is the "Finding device" head. Exactly one match shows
                // that no two of the 18 entries overlap.
                EXPECT_EQ(log.messages().at(1), "Found 1 matching device");
                ++entries;
            }
        }
    }
    EXPECT_EQ(entries, 18);
}

struct PreliminaryCase
{
    const char* name;
    QString canonicalName;
    std::optional<QString> codename;
    Type type;
    std::optional<Found> expected;
};

void PrintTo(const PreliminaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShippedPreliminarySearch : public CatalogueTest,
                                 public testing::WithParamInterface<PreliminaryCase>
{};

TEST_P(ShippedPreliminarySearch, AnswersWhetherTheNameCanBeKnown)
{
    const PreliminaryCase& c = GetParam();
    const DeviceInfoCollection catalogue;
    log.clear();

    // The overload with a codename narrows the search, and neither takes a firmware state. Both
    // write a single Debug line starting "Finding real device by CName", even for Type::Emulated.
    const Result result = c.codename
        ? catalogue.preliminarySearch(c.canonicalName, *c.codename, c.type)
        : catalogue.preliminarySearch(c.canonicalName, c.type);
    EXPECT_EQ(found(result), c.expected);
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Finding real device by CName: \"" + c.canonicalName.toStdString() + "\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug));
}

// A name matching several entries gives an ambiguous result rather than the first one. With
// codename "Lark", "Lumo-1" stays ambiguous because its up-to-date and outdated entries both
// match. The emulated "Lark" has one entry only, so it is found.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ShippedPreliminarySearch,
    testing::Values(
        PreliminaryCase{"RealNameIsAmbiguous", "Lumo-Heron-01", std::nullopt, Type::Real,
                        ambiguous},
        PreliminaryCase{"UnknownName", "Speaker-1", std::nullopt, Type::Real, std::nullopt},
        PreliminaryCase{"EmulatedNameAsReal", "EmulatedLumo-1", std::nullopt, Type::Real,
                        std::nullopt},
        PreliminaryCase{"EmulatedNameAsEmulated", "EmulatedLumo-1", std::nullopt, Type::Emulated,
                        ambiguous},
        PreliminaryCase{"EmulatedWithCodeName", "EmulatedLumo-1", QString("Lark"), Type::Emulated,
                        entry("Lark", emulatedFeatures, config(false))},
        // Both firmware states still match.
        PreliminaryCase{"RealWithCodeName", "Lumo-1", QString("Lark"), Type::Real, ambiguous},
        PreliminaryCase{"CodeNameOfNoEntry", "VirtualLumo-1", QString("Lark"), Type::Real,
                        std::nullopt}),
    [](const testing::TestParamInfo<PreliminaryCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Documents of the test's own.

class OwnDocumentTest : public CatalogueTest
{
protected:
    // A document with the two tables of the shipped one and the given
    // collection.
    QString write(const QByteArray& collection)
    {
        // "Few" holds a non-string 7, which reads back as an empty string. "Twice" is titled twice
        // and the later table wins. The "Scalar" config is a bare number kept as it is. The
        // collection text is spliced in raw, so a malformed collection makes the whole document
        // unreadable.
        return writeText(R"({"KnownArrays": [
                {"Title": "Few", "Value": ["DeviceInfo", 7, "Sleep"]},
                {"Title": "Twice", "Value": ["Delay"]},
                {"Title": "Twice", "Value": ["Voicing"]}],
            "DeviceConfigs": [
                {"Title": "Small", "Values": {"EQMinFreq": 40}},
                {"Title": "Scalar", "Values": 3}],
            "Collection": )" +
                         collection + "}");
    }

    QString writeText(const QByteArray& text)
    {
        // A new number per call keeps several documents in one test from overwriting each other.
        // QTemporaryDir removes them with the fixture.
        const QString path = folder.filePath(QString::number(++files) + ".json");
        QFile file(path);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QTemporaryDir folder;
    int files = 0;
};

struct DocumentCase
{
    const char* name;
    QByteArray collection;
    QString canonicalName;
    QString codename;
    Type type;
    Fw fw;
    std::optional<Found> expected;
};

void PrintTo(const DocumentCase& c, std::ostream* out)
{
    *out << c.name;
}

class OwnDocumentSearch : public OwnDocumentTest, public testing::WithParamInterface<DocumentCase>
{};

TEST_P(OwnDocumentSearch, ReadsTheGroups)
{
    const DocumentCase& c = GetParam();
    const DeviceInfoCollection catalogue(write(c.collection));
    log.clear();

    EXPECT_EQ(found(catalogue.findDeviceInfo(c.canonicalName, c.codename, c.type, c.fw)),
              c.expected);
    expectSearchLines(c.canonicalName, c.codename, c.expected.has_value());
}

// Codename and DisplayName may be arrays paired by index. "K3" has no third name, so its display
// name is empty, while "K2" keeps "Two". A non-string codename makes a group unmatched. A missing
// FwUpToDate or IsEmulated, or a non-boolean one like "yes" or 1, counts as false, which means
// outdated and real. A missing or empty signature matches every name, an unanchored one matches
// anywhere, and a malformed "(" matches nothing, not even "(". Unknown titles give no features and
// a null config.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, OwnDocumentSearch,
    testing::Values(
        DocumentCase{"SingleCodeName",
                     R"([{"CNameSignature": "^A", "Codename": "Kite", "DisplayName": "Red Kite",
                          "FeaturesList": "Few", "Config": "Small", "FwUpToDate": true,
                          "IsEmulated": false}])",
                     "A-1", "Kite", Type::Real, Fw::UpToDate,
                     Found{false,
                           "Kite",
                           "Red Kite",
                           {"DeviceInfo", "", "Sleep"},
                           QJsonObject{{"EQMinFreq", 40}}}},
        DocumentCase{"NoCodeName",
                     R"([{"CNameSignature": "^A", "DisplayName": "Kite", "FwUpToDate": true}])",
                     "A-1", "", Type::Real, Fw::UpToDate, std::nullopt},
        DocumentCase{"CodeNameOfAnotherType",
                     R"([{"CNameSignature": "^A", "Codename": 5, "FwUpToDate": true}])", "A-1", "",
                     Type::Real, Fw::UpToDate, std::nullopt},
        DocumentCase{"ThirdCodeNameWithoutDisplayName",
                     R"([{"CNameSignature": "^A", "Codename": ["K1", "K2", "K3"],
                          "DisplayName": ["One", "Two"], "FwUpToDate": true}])",
                     "A-1", "K3", Type::Real, Fw::UpToDate,
                     Found{false, "K3", "", {}, QJsonValue()}},
        DocumentCase{"SecondCodeNameKeepsItsDisplayName",
                     R"([{"CNameSignature": "^A", "Codename": ["K1", "K2", "K3"],
                          "DisplayName": ["One", "Two"], "FwUpToDate": true}])",
                     "A-1", "K2", Type::Real, Fw::UpToDate,
                     Found{false, "K2", "Two", {}, QJsonValue()}},
        DocumentCase{"MissingFlagsMeanOutdatedReal",
                     R"([{"CNameSignature": "^A", "Codename": "Kite"}])", "A-1", "Kite", Type::Real,
                     Fw::Outdated, Found{false, "Kite", "", {}, QJsonValue()}},
        DocumentCase{"MissingFlagsNeverUpToDate",
                     R"([{"CNameSignature": "^A", "Codename": "Kite"}])", "A-1", "Kite", Type::Real,
                     Fw::UpToDate, std::nullopt},
        DocumentCase{"FlagsOfAnotherTypeCountAsFalse",
                     R"([{"CNameSignature": "^A", "Codename": "Kite", "FwUpToDate": "yes",
                          "IsEmulated": 1}])",
                     "A-1", "Kite", Type::Real, Fw::Outdated,
                     Found{false, "Kite", "", {}, QJsonValue()}},
        DocumentCase{"MissingSignatureMatchesEveryName",
                     R"([{"Codename": "Kite", "FwUpToDate": true, "IsEmulated": true}])",
                     "anything at all", "Kite", Type::Emulated, Fw::UpToDate,
                     Found{false, "Kite", "", {}, QJsonValue()}},
        DocumentCase{"EmptySignatureMatchesEveryName",
                     R"([{"CNameSignature": "", "Codename": "Kite", "FwUpToDate": true}])", "",
                     "Kite", Type::Real, Fw::UpToDate, Found{false, "Kite", "", {}, QJsonValue()}},
        DocumentCase{"SignatureMatchesAnywhere",
                     R"([{"CNameSignature": "Lumo", "Codename": "Kite", "FwUpToDate": true}])",
                     "MyLumo-1", "Kite", Type::Real, Fw::UpToDate,
                     Found{false, "Kite", "", {}, QJsonValue()}},
        DocumentCase{"BrokenSignatureMatchesNothing",
                     R"([{"CNameSignature": "(", "Codename": "Kite", "FwUpToDate": true}])", "(",
                     "Kite", Type::Real, Fw::UpToDate, std::nullopt},
        DocumentCase{"UnknownTitlesGiveNoFeaturesAndNullConfig",
                     R"([{"Codename": "Kite", "FeaturesList": "None", "Config": "None",
                          "FwUpToDate": true}])",
                     "A-1", "Kite", Type::Real, Fw::UpToDate,
                     Found{false, "Kite", "", {}, QJsonValue()}},
        DocumentCase{"LaterTitleWinsAndValuesAreKeptAsTheyAre",
                     R"([{"Codename": "Kite", "FeaturesList": "Twice", "Config": "Scalar",
                          "FwUpToDate": true}])",
                     "A-1", "Kite", Type::Real, Fw::UpToDate,
                     Found{false, "Kite", "", {"Voicing"}, QJsonValue(3)}}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// "A-1" matches both ^A and ^A-, so the exact search reports two matches, logs an Error and
// returns an ambiguous result. "AB" matches only ^A, giving the first group's "Few" features and a
// null config, since that group names no Config.
TEST_F(OwnDocumentTest, TwoMatchingGroupsMakeTheExactSearchAmbiguous)
{
    const DeviceInfoCollection catalogue(write(R"([
        {"CNameSignature": "^A", "Codename": "Kite", "FeaturesList": "Few", "FwUpToDate": true},
        {"CNameSignature": "^A-", "Codename": ["Kite"], "FwUpToDate": true}])"));
    log.clear();

    EXPECT_EQ(found(catalogue.findDeviceInfo("A-1", "Kite", Type::Real, Fw::UpToDate)), ambiguous);
    EXPECT_THAT(log.messages(),
                ElementsAre("Finding device: canonicalName = \"A-1\", codeName = \"Kite\"",
                            "Found 2 matching devices", "Unexpected ambiguous device info!",
                            "Returning result"));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Debug, Logging::Debug, Logging::Error, Logging::Debug));

    // Only one of them for another name.
    EXPECT_EQ(found(catalogue.findDeviceInfo("AB", "Kite", Type::Real, Fw::UpToDate)),
              (Found{false, "Kite", "", {"DeviceInfo", "", "Sleep"}, QJsonValue()}));
}

TEST_F(OwnDocumentTest, UnreadableDocumentsLeaveTheCatalogueEmpty)
{
    // A truncated file, a top-level array, an empty file, a path that does not exist, and a
    // Collection that is an object instead of an array.
    const QList<QString> documents{
        writeText("{\"Collection\": [{\"Codename\": \"Kite\", \"FwUpToDate\": true},"),
        writeText("[{\"Codename\": \"Kite\", \"FwUpToDate\": true}]"),
        writeText(""),
        folder.filePath("missing.json"),
        write("{\"Codename\": \"Kite\"}"),
    };
    for (const QString& document : documents) {
        const DeviceInfoCollection catalogue(document);
        log.clear();
        EXPECT_FALSE(catalogue.findDeviceInfo("A-1", "Kite", Type::Real, Fw::UpToDate));
        EXPECT_FALSE(catalogue.findDeviceInfo("A-1", "Kite", Type::Real, Fw::Outdated));
        EXPECT_FALSE(catalogue.preliminarySearch("A-1", Type::Real));
        EXPECT_FALSE(catalogue.preliminarySearch("A-1", Type::Emulated));
        // Contains, because the preliminary searches write their own head line instead.
        EXPECT_THAT(log.messages(), testing::Contains("Nothing found"));
    }
}

TEST_F(OwnDocumentTest, LoadingWritesNothingAndStartsAfresh)
{
    log.clear();
    // Construction writes only an entry record: an empty message from the DeviceInfoCollection
    // function.
    DeviceInfoCollection catalogue(
        write(R"([{"Codename": "Kite", "FwUpToDate": true, "IsEmulated": true}])"));
    // Only the constructor's entry record.
    EXPECT_THAT(log.messages(), ElementsAre(""));
    EXPECT_THAT(log.functions(), ElementsAre("DeviceInfoCollection"));

    // Loads the same file again. If the entries were appended, the emulated "Kite" would match
    // twice and come back ambiguous. "E" matches because the group has no signature.
    catalogue.loadInformation();
    log.clear();
    // Loaded twice, still one entry.
    EXPECT_FALSE(catalogue.findDeviceInfo("E", "Kite", Type::Emulated, Fw::UpToDate)->isAmbiguous);
}

TEST_F(OwnDocumentTest, RegisteredDeviceIsSearchedAfterTheLoadedOnes)
{
    // "[]" loads no entries, so the registered description is the only one the search can reach.
    DeviceInfoCollection catalogue(write("[]"));
    DeviceInfoCollection::DeviceDescription description;
    description.cnameSignature = "^Z";
    description.codename = "Tern";
    description.displayName = "Arctic Tern";
    description.deviceType = Type::Real;
    log.clear();

    // Registration logs at Verb. The description sets no features or config, so the result has an
    // empty list and a null config.
    catalogue.registerDevice(description);
    EXPECT_THAT(log.messages(), ElementsAre("Registering device: \"Tern\", \"Arctic Tern\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Verb));
    EXPECT_EQ(found(catalogue.findDeviceInfo("Z1", "Tern", Type::Real, Fw::UpToDate)),
              (Found{false, "Tern", "Arctic Tern", {}, QJsonValue()}));
}

TEST_F(CatalogueTest, DefaultDescriptionAndSingletonLifetime)
{
    // A default description is an up-to-date emulated entry with empty signature, codename and
    // features.
    const DeviceInfoCollection::DeviceDescription description;
    EXPECT_TRUE(description.cnameSignature.isEmpty());
    EXPECT_TRUE(description.codename.isEmpty());
    EXPECT_TRUE(description.featuresList.isEmpty());
    EXPECT_EQ(description.fwVersion, Fw::UpToDate);
    EXPECT_EQ(description.deviceType, Type::Emulated);
    EXPECT_TRUE(description.config.isNull());

    // instance() points at a catalogue only while one is alive: null before construction and null
    // again after the block ends.
    EXPECT_EQ(DeviceInfoCollection::instance(), nullptr);
    {
        const DeviceInfoCollection catalogue;
        EXPECT_EQ(DeviceInfoCollection::instance(), &catalogue);
    }
    EXPECT_EQ(DeviceInfoCollection::instance(), nullptr);
}

} // namespace
