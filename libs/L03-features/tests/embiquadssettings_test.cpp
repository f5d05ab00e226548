/*
 * Exercises EmBiquadsSettings, an emulated bank of six parametric EQ bands, a profile flag and a
 * list of 20 direct coefficient sets, through its future-returning getters, setters and store,
 * restore and reset commands. make() builds each feature for the fixture's uid and installs
 * immediateDraw before any call; PositionalReads and DestroyedWithPendingWrites switch to
 * delayedDraw so that answers stay pending. watch() records the band indexes and flags that the
 * feature reports, and tests compare them with what each command or load() should emit.
 * Persistence is checked through stored() and store() on the same uid: the record holds content
 * and a hash, and a versioned object inside holds the bands, direct sets and flag. keep() collects
 * commands whose answers the tests ignore, so TearDown can wait for them before the base teardown
 * runs.
 */
#include "emulatedtest.h"

#include <L03-features/emulated/embiquadssettings.h>

#include <futures/readyfuture.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace emulated_test;
using namespace EmDeviceFeatures;
using testing::ElementsAre;

namespace {

using BandParameter = IBiquadsSettingsData::BandParameter;
using DirectList = QVector<lumo_oca::BiquadDirect>;

// Renders every field as "index enabled type f g q", with enabled and type as integers, so a
// failed comparison shows all six values at once; for example, a disabled default band prints as
// "3 0 1 400 0 4".
std::string text(const BandParameter& band)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(band.index)
        .arg(band.enabled)
        .arg(int(band.type))
        .arg(band.f)
        .arg(double(band.g))
        .arg(double(band.q))
        .toStdString();
}

// Builds an enabled Peak band; tests compare it only through text(), so any field the feature
// alters shows up in the failure.
BandParameter band(int index, quint32 f, float g, float q)
{
    BandParameter made;
    made.index = index;
    made.enabled = true;
    made.type = IBiquadsSettingsData::Peak;
    made.f = f;
    made.g = g;
    made.q = q;
    return made;
}

// Set i gets index i and i as its last coefficient, so sets at different positions differ; a1
// marks which write a set came from.
DirectList directList(int count, float a1)
{
    DirectList sets;
    for (int i = 0; i < count; ++i)
        sets.append({quint32(i), a1, 0.5f, 1.0f, -0.25f, float(i)});
    return sets;
}

// The default bank after sets were written to the filters their indexes name.
DirectList bankWith(const DirectList& sets)
{
    // Sets are placed by their index field, not by their position in the list, matching what
    // DirectSetsStoredByTheirIndex expects; callers pass only indexes below the bank's 20 entries.
    DirectList bank = EmBiquadsSettings::defaultDirectCoeffs();
    for (const lumo_oca::BiquadDirect& set : sets)
        bank[int(set.index)] = set;
    return bank;
}

QJsonObject protect(const QJsonObject& body)
{
    // Uses the same layout and the same hash (qHash with seed 0 over the body, as a decimal
    // string) that WrittenRecord checks, so a rewritten record still passes the hash check unless
    // a test damages it on purpose.
    return {{"content", body}, {"hash", QString::number(qHash(QJsonValue(body), 0))}};
}

class EmBiquadsSettingsTest : public EmulatedTest
{
protected:
    // Without an argument the settings pointer is empty; tests that count saves pass a
    // CountingSettings. The random source is set before any command, so every answer the test
    // waits on follows immediateDraw.
    std::shared_ptr<EmBiquadsSettings> make(const std::shared_ptr<EmSettings>& settings = {})
    {
        auto bank = std::make_shared<EmBiquadsSettings>(nullptr, uid, settings);
        bank->setRandomSource(&immediateDraw);
        return bank;
    }

    // Only the index of each changed band is kept, so tests check which bands were reported and in
    // what order. Setter answers go through filterMetaCoeffsSetterDone, which this does not
    // record.
    void watch(EmBiquadsSettings& bank)
    {
        QObject::connect(&bank, &EmBiquadsSettings::filterMetaCoeffsChanged, &bank,
                         [this](const BandParameter& band) { changed.push_back(band.index); });
        QObject::connect(&bank, &EmBiquadsSettings::filterProfileFlagChanged, &bank,
                         [this](EmBiquadsSettings::ProfileFlag flag) { flags.push_back(flag); });
    }

    // Returns "canceled" instead of calling result() on a refused read, so a refusal shows as a
    // readable mismatch rather than a failure inside result().
    static std::string bandText(EmBiquadsSettings& bank, int position)
    {
        QFuture<BandParameter> future = bank.getFilterMetaCoeffs(position);
        EXPECT_TRUE(waitForFinished(future));
        return future.isCanceled() ? std::string("canceled") : text(future.result());
    }

    // Calls result() directly, so it is used only where the read is expected to succeed.
    static DirectList direct(EmBiquadsSettings& bank)
    {
        QFuture<DirectList> future = bank.getAllFiltersDirectCoeffs();
        EXPECT_TRUE(waitForFinished(future));
        return future.result();
    }

    QJsonObject storedRecord() const
    {
        // A stored value that is not a JSON object, such as plain text, comes back as an empty
        // object.
        return stored(uid, QStringLiteral("EmBiquadsSettings")).toJsonValue().toObject();
    }

    // A command whose answer the test does not look at; its timer outlives
    // the feature, so the test waits for it before it ends.
    void keep(const QFuture<bool>& command) { commands.push_back(command); }

    void TearDown() override
    {
        // An unfinished command shows up as a failed expectation here, not as a timer that fires
        // after the fixture is gone.
        for (const QFuture<bool>& command : commands)
            EXPECT_TRUE(waitForFinished(command));
        EmulatedTest::TearDown();
    }

    // Band indexes from filterMetaCoeffsChanged, in emission order; tests clear it between phases.
    std::vector<int> changed;
    std::vector<EmBiquadsSettings::ProfileFlag> flags;
    std::vector<QFuture<bool>> commands;
};

// With no stored record, the bank starts with the Advance flag, disabled bands at 50 to 1600 Hz
// that double at each step, and 20 direct sets that differ only in index. Reading alone writes no
// record.
TEST_F(EmBiquadsSettingsTest, Defaults)
{
    const auto bank = make();
    EXPECT_EQ(bank->names(), QStringList({"IBiquadsSettings", "EmBiquadsSettings"}));
    EXPECT_EQ(bank->getFilterProfileFlag().result(), EmBiquadsSettings::Advance);
    EXPECT_EQ(bandText(*bank, 3), "3 0 1 400 0 4");
    const std::vector<quint32> frequencies{50, 100, 200, 400, 800, 1600};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bank->getFilterMetaCoeffs(i).result().f, frequencies.at(std::size_t(i)));

    const DirectList sets = direct(*bank);
    ASSERT_EQ(sets.size(), 20);
    for (int i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets.at(i).index, quint32(i));
        EXPECT_EQ(sets.at(i),
                  (lumo_oca::BiquadDirect{quint32(i), 0.123f, 0.234f, 0.654f, 1.234f, 0.002f}));
    }
    EXPECT_FALSE(stored(uid, QStringLiteral("EmBiquadsSettings")).isValid());
}

// With immediateDraw, a band write finishes before the call returns. It logs the applied values,
// answers through the setter-done signal but not the change signal, leaves the direct list alone
// and saves once.
TEST_F(EmBiquadsSettingsTest, BandAppliedAtOnce)
{
    const auto settings = std::make_shared<CountingSettings>();
    const auto bank = make(settings);
    watch(*bank);
    std::vector<std::string> done;
    QObject::connect(bank.get(), &EmBiquadsSettings::filterMetaCoeffsSetterDone, bank.get(),
                     [&](const BandParameter& band) { done.push_back(text(band)); });

    QFuture<bool> set = bank->setFilterMetaCoeffs(band(2, 200, -3.5f, 0.707f));
    ASSERT_TRUE(set.isFinished());
    EXPECT_TRUE(set.result());
    // The gain and Q are printed with six decimals, so -3.5 appears as -3.500000.
    EXPECT_THAT(lines("DF_EmRoomAdaptionEQ", Logging::Debug),
                ElementsAre("Applied EQ band 2: f - 200; G - -3.500000; Q - 0.707000"));
    EXPECT_THAT(done, ElementsAre(text(band(2, 200, -3.5f, 0.707f))));
    EXPECT_EQ(bandText(*bank, 2), text(band(2, 200, -3.5f, 0.707f)));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(direct(*bank), EmBiquadsSettings::defaultDirectCoeffs());
    EXPECT_EQ(settings->saved.size(), 1u);
}

TEST_F(EmBiquadsSettingsTest, StoreChangeRestoreAndReset)
{
    const auto bank = make();
    watch(*bank);
    const BandParameter stored1 = band(1, 120, 2.0f, 1.5f);
    const BandParameter stored4 = band(4, 900, -6.0f, 2.0f);
    // Band writes are not waited on; the store that follows snapshots the working bands 1 and 4.
    bank->setFilterMetaCoeffs(stored1);
    bank->setFilterMetaCoeffs(stored4);
    QFuture<bool> store = bank->storeFiltersCoeffs();

    bank->setFilterMetaCoeffs(band(1, 60, 1.0f, 1.0f));
    bank->setFilterMetaCoeffs(band(4, 1000, 1.0f, 1.0f));
    QFuture<bool> restore = bank->restoreFiltersCoeffs();
    EXPECT_EQ(bandText(*bank, 1), text(stored1));
    EXPECT_EQ(bandText(*bank, 4), text(stored4));
    // Restore reports all six bands, 0 to 5, not only the two that differed from the stored copy.
    EXPECT_THAT(changed, ElementsAre(0, 1, 2, 3, 4, 5));

    changed.clear();
    QFuture<bool> reset = bank->resetFiltersCoeffs();
    EXPECT_EQ(bandText(*bank, 1), text(EmBiquadsSettings::defaultBand(1)));
    EXPECT_EQ(bandText(*bank, 4), "4 0 1 800 0 4");
    // Reset also reports all six bands and leaves the flag at Advance.
    EXPECT_THAT(changed, ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_EQ(bank->getFilterProfileFlag().result(), EmBiquadsSettings::Advance);

    // A restore after reset still finds the copy stored earlier, so reset changes only the working
    // bands.
    keep(bank->restoreFiltersCoeffs());
    EXPECT_EQ(bandText(*bank, 4), text(stored4));

    QFuture<bool> apply = bank->applySentCoeffsToDSP(3);
    // Each command's future finishes later, and all of them succeed.
    for (QFuture<bool> command : {store, restore, reset, apply}) {
        ASSERT_TRUE(waitForFinished(command));
        EXPECT_TRUE(command.result());
    }
    // The verbose lines follow call order, including the kept restore, and applySentCoeffsToDSP
    // logs "Filter changed done".
    EXPECT_THAT(lines("DF_EmRoomAdaptionEQ", Logging::Verb),
                ElementsAre("Command: Store filter coeffs", "Command: Restore filter coeffs",
                            "Command: Reset filter coeffs", "Command: Restore filter coeffs",
                            "Command: Filter changed done"));
    // None of store, restore, reset or apply reports the flag.
    EXPECT_TRUE(flags.empty());

    // All of it survives the object.
    const auto again = make();
    EXPECT_EQ(bandText(*again, 4), text(stored4));
    // Running reset and then restore on the new object shows that the stored copy was persisted as
    // well, not only the working bands.
    keep(again->resetFiltersCoeffs());
    keep(again->restoreFiltersCoeffs());
    EXPECT_EQ(bandText(*again, 1), text(stored1));
}

TEST_F(EmBiquadsSettingsTest, DirectListWriteAppliedLaterAndNotStored)
{
    {
        const auto settings = std::make_shared<CountingSettings>();
        const auto bank = make(settings);
        // Even under immediateDraw, a direct-list write is still pending when the call returns.
        QFuture<bool> write = bank->setAllFiltersDirectCoeffs(directList(6, 0.1f));
        EXPECT_FALSE(write.isFinished());
        // Not applied yet: the persisted copy takes the list working before.
        keep(bank->storeFiltersCoeffs());
        ASSERT_TRUE(waitForFinished(write));
        EXPECT_TRUE(write.result());
        EXPECT_EQ(direct(*bank), bankWith(directList(6, 0.1f)));
        // This counts exactly one save by the time the write has finished.
        EXPECT_EQ(settings->saved.size(), 1u);

        keep(bank->restoreFiltersCoeffs());
        EXPECT_EQ(direct(*bank), EmBiquadsSettings::defaultDirectCoeffs());

        QFuture<bool> again = bank->setAllFiltersDirectCoeffs(directList(3, 0.2f));
        ASSERT_TRUE(waitForFinished(again));
        // Only the store and restore command lines appear: the direct-list writes log nothing.
        EXPECT_TRUE(log.messages().size() == 2u); // the two command lines only
    }
    // The next run loads what was stored last, not the list written after.
    EXPECT_EQ(direct(*make()), EmBiquadsSettings::defaultDirectCoeffs());
}

// getFilterDirectCoeffs reads by position in the list. A read issued while a write is pending
// answers after that write, so it sees the new set.
TEST_F(EmBiquadsSettingsTest, PositionalReads)
{
    const auto bank = make();
    QFuture<bool> write = bank->setAllFiltersDirectCoeffs(directList(3, 0.3f));
    ASSERT_TRUE(waitForFinished(write));
    QFuture<lumo_oca::BiquadDirect> third = bank->getFilterDirectCoeffs(2);
    ASSERT_TRUE(waitForFinished(third));
    EXPECT_EQ(third.result(), directList(3, 0.3f).at(2));

    // From here on, answers arrive after a drawn delay instead of at once.
    bank->setRandomSource(&delayedDraw);
    QFuture<lumo_oca::BiquadDirect> delayed = bank->getFilterDirectCoeffs(2);
    ASSERT_TRUE(waitForFinished(delayed));
    EXPECT_EQ(delayed.result(), directList(3, 0.3f).at(2));

    // The filter is written again before the delayed answer is due.
    write = bank->setAllFiltersDirectCoeffs(directList(3, 0.4f));
    QFuture<lumo_oca::BiquadDirect> later = bank->getFilterDirectCoeffs(2);
    ASSERT_TRUE(waitForFinished(later));
    // The write is already finished when the later read answers, so the read returns the 0.4 set
    // and not the 0.3 one.
    EXPECT_TRUE(write.isFinished());
    EXPECT_EQ(later.result(), directList(3, 0.4f).at(2));
}

// A loudspeaker keeps one set per filter: a written set lands on the filter
// its index names, whatever its place in the list, and the others stay.
TEST_F(EmBiquadsSettingsTest, DirectSetsStoredByTheirIndex)
{
    const auto bank = make();
    const DirectList sets{{9, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                          {4, -0.1f, -0.2f, 1.0f, 0.0f, 0.0f},
                          {15, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    QFuture<bool> write = bank->setAllFiltersDirectCoeffs(sets);
    ASSERT_TRUE(waitForFinished(write));
    EXPECT_TRUE(write.result());
    EXPECT_EQ(direct(*bank), bankWith(sets));

    // The last of two sets for one filter stays.
    write = bank->setAllFiltersDirectCoeffs({{4, 0.7f, 0, 0, 0, 0}, {4, 0.8f, 0, 0, 0, 0}});
    ASSERT_TRUE(waitForFinished(write));
    EXPECT_EQ(direct(*bank).at(4).a1, 0.8f);

    // A filter the bank lacks refuses the whole list.
    const DirectList before = direct(*bank);
    // Index 20 is one past the last filter, 19, so the valid set for filter 1 is dropped too and
    // the write future is canceled.
    write = bank->setAllFiltersDirectCoeffs({{1, 0.5f, 0, 0, 0, 0}, {20, 0.5f, 0, 0, 0, 0}});
    ASSERT_TRUE(waitForFinished(write));
    EXPECT_TRUE(write.isCanceled());
    EXPECT_EQ(direct(*bank), before);
}

// name becomes the test's suffix. call issues one request, and a canceled bool future marks it as
// refused.
struct RefusedCase
{
    const char* name;
    std::function<QFuture<bool>(EmBiquadsSettings&)> call;
};

// The case's name in the test's description.
void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmBiquadsSettingsRefuses : public EmBiquadsSettingsTest,
                                 public testing::WithParamInterface<RefusedCase>
{};

// Positions outside the bank change, store and report nothing.
TEST_P(EmBiquadsSettingsRefuses, PositionsOutsideTheBank)
{
    // CountingSettings records each save, so an empty list shows that nothing reached storage.
    const auto settings = std::make_shared<CountingSettings>();
    const auto bank = make(settings);
    watch(*bank);
    int done = 0;
    QObject::connect(bank.get(), &EmBiquadsSettings::filterMetaCoeffsSetterDone, bank.get(),
                     [&] { ++done; });

    QFuture<bool> refused = GetParam().call(*bank);
    ASSERT_TRUE(waitForFinished(refused));
    EXPECT_TRUE(refused.isCanceled());
    EXPECT_TRUE(settings->saved.empty());
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(changed.empty());
    // All six bands still read back as their defaults, so a refused request left no partial
    // change.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bandText(*bank, i), text(EmBiquadsSettings::defaultBand(i)));
}

// Waits for the read before returning and turns it into a bool future: canceled if the read was
// refused, otherwise ready with true. Reads and writes then share one check.
template <typename T>
QFuture<bool> asBool(QFuture<T> future)
{
    waitForFinished(future);
    return future.isCanceled() ? QtTools::createCanceledFuture<bool>()
                               : QtTools::createReadyFuture(true);
}

// Positions 6 and -1 lie just outside bands 0 to 5, and 20 lies just past direct sets 0 to 19.
INSTANTIATE_TEST_SUITE_P(
    Positions, EmBiquadsSettingsRefuses,
    testing::Values(
        RefusedCase{"SetBandSix", [](auto& b) { return b.setFilterMetaCoeffs(band(6, 1, 0, 1)); }},
        RefusedCase{"SetBandMinusOne",
                    [](auto& b) { return b.setFilterMetaCoeffs(band(-1, 1, 0, 1)); }},
        RefusedCase{"GetBandSix", [](auto& b) { return asBool(b.getFilterMetaCoeffs(6)); }},
        RefusedCase{"GetBandMinusOne", [](auto& b) { return asBool(b.getFilterMetaCoeffs(-1)); }},
        RefusedCase{"GetDirectPastTheList",
                    [](auto& b) { return asBool(b.getFilterDirectCoeffs(20)); }},
        RefusedCase{"GetDirectMinusOne",
                    [](auto& b) { return asBool(b.getFilterDirectCoeffs(-1)); }}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(EmBiquadsSettingsTest, WrittenRecord)
{
    {
        const auto bank = make();
        // Under immediateDraw the flag write is still pending when the call returns, unlike a band
        // write.
        QFuture<bool> flag = bank->setFilterProfileFlag(EmBiquadsSettings::SoundID);
        EXPECT_FALSE(flag.isFinished());
        ASSERT_TRUE(waitForFinished(flag));
        EXPECT_TRUE(flag.result());
        EXPECT_EQ(bank->getFilterProfileFlag().result(), EmBiquadsSettings::SoundID);
        bank->setFilterProfileFlag(EmBiquadsSettings::Advance);
        // Two flag writes are issued back to back; only the last one is waited on, and its value,
        // Advance, is what ends up stored.
        QFuture<bool> last = bank->setFilterProfileFlag(EmBiquadsSettings::Advance);
        ASSERT_TRUE(waitForFinished(last));
    }
    const QJsonObject record = storedRecord();
    const QJsonObject versioned = record.value("content").toObject();
    // The outer hash covers the whole versioned object, so changing its version alone breaks the
    // hash.
    EXPECT_EQ(record.value("hash").toString(), QString::number(qHash(QJsonValue(versioned), 0)));
    EXPECT_EQ(versioned.value("version").toInt(), 1);
    const QJsonObject fields = versioned.value("content").toObject();
    EXPECT_EQ(fields.value("flag").toString(), QStringLiteral("Advance"));
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order of writing.
    EXPECT_EQ(
        fields.keys(),
        QStringList({"bands", "bandsPersist", "directCoeffs", "directCoeffsPersist", "flag"}));
    const QJsonObject bands = fields.value("bands").toObject();
    EXPECT_EQ(bands.value("version").toInt(), 0);
    EXPECT_EQ(bands.value("content").toObject().keys(),
              QStringList({"band1", "band2", "band3", "band4", "band5", "band6"}));
    const QJsonObject list = fields.value("directCoeffs").toObject();
    EXPECT_EQ(list.value("version").toInt(), 0);
    const QJsonArray sets = list.value("content").toArray();
    ASSERT_EQ(sets.size(), 20);
    const QJsonObject set = sets.at(19).toObject();
    EXPECT_EQ(set.value("version").toInt(), 0);
    EXPECT_EQ(set.value("content").toObject().value("index"), QJsonValue(19));
    // b2 is compared with double(0.002f), the float widened to double, not with the literal 0.002,
    // because the stored value comes from a float.
    EXPECT_EQ(set.value("content").toObject().value("b2").toDouble(), double(0.002f));
}

TEST_F(EmBiquadsSettingsTest, StoredFlagAndBandsReportedOnLoad)
{
    {
        const auto bank = make();
        bank->setFilterMetaCoeffs(band(5, 5000, 3.0f, 0.5f));
        QFuture<bool> flag = bank->setFilterProfileFlag(EmBiquadsSettings::SoundID);
        ASSERT_TRUE(waitForFinished(flag));
    }
    const auto bank = make();
    // The stored flag and bands are in place right after construction, before load() is called.
    EXPECT_EQ(bank->getFilterProfileFlag().result(), EmBiquadsSettings::SoundID);
    EXPECT_EQ(bandText(*bank, 5), text(band(5, 5000, 3.0f, 0.5f)));
    watch(*bank);
    // load() reports the stored flag once and all six bands, even though only band 5 differs from
    // its default.
    bank->load();
    EXPECT_THAT(flags, ElementsAre(EmBiquadsSettings::SoundID));
    EXPECT_THAT(changed, ElementsAre(0, 1, 2, 3, 4, 5));
}

TEST_F(EmBiquadsSettingsTest, VersionZeroRecordPersistsItsWorkingSet)
{
    const BandParameter saved = band(2, 250, -1.0f, 3.0f);
    {
        const auto bank = make();
        bank->setFilterMetaCoeffs(saved);
        QFuture<bool> write = bank->setAllFiltersDirectCoeffs(directList(4, 0.7f));
        ASSERT_TRUE(waitForFinished(write));
        bank->setFilterMetaCoeffs(saved); // stores the list as well
    }
    // Strips the outer wrapper and the versioned object to reach the fields.
    QJsonObject fields = storedRecord().value("content").toObject().value("content").toObject();
    // A version-0 record has no persisted copy. After the two fields are removed, the record is
    // rewrapped with a fresh hash so that only its version and its missing fields differ.
    fields.remove("bandsPersist");
    fields.remove("directCoeffsPersist");
    store(uid, QStringLiteral("EmBiquadsSettings"),
          QVariant(QJsonValue(protect({{"content", fields}, {"version", 0}}))));

    const auto bank = make();
    EXPECT_EQ(bandText(*bank, 2), text(saved));
    // Reset and restore show that the version-0 working bands and direct list also served as the
    // stored copy.
    keep(bank->resetFiltersCoeffs());
    EXPECT_EQ(direct(*bank), EmBiquadsSettings::defaultDirectCoeffs());
    keep(bank->restoreFiltersCoeffs());
    EXPECT_EQ(bandText(*bank, 2), text(saved));
    EXPECT_EQ(direct(*bank), bankWith(directList(4, 0.7f)));
}

TEST_F(EmBiquadsSettingsTest, LaterVersionReadsAsDefaults)
{
    {
        const auto bank = make();
        bank->setFilterMetaCoeffs(band(0, 70, 1.0f, 1.0f));
    }
    const QJsonObject fields =
        storedRecord().value("content").toObject().value("content").toObject();
    // The hash is recomputed, so only version 2, above the 1 the feature writes, leads to the
    // record being read as defaults.
    store(uid, QStringLiteral("EmBiquadsSettings"),
          QVariant(QJsonValue(protect({{"content", fields}, {"version", 2}}))));

    const auto bank = make();
    EXPECT_EQ(bandText(*bank, 0), text(EmBiquadsSettings::defaultBand(0)));
    watch(*bank);
    bank->load();
    // Unlike a damaged record, a later-version record still makes load() report the default flag
    // and all six bands.
    EXPECT_THAT(flags, ElementsAre(EmBiquadsSettings::Advance));
    EXPECT_THAT(changed, ElementsAre(0, 1, 2, 3, 4, 5));
}

struct DamagedCase
{
    const char* name;
    // The record written by a feature, damaged.
    std::function<QVariant(QJsonObject)> damage;
};

// The case's name in the test's description.
void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmBiquadsSettingsDamaged : public EmBiquadsSettingsTest,
                                 public testing::WithParamInterface<DamagedCase>
{};

// A damaged record is logged and left alone: the bank starts from its
// defaults, and the record stays until the next save.
TEST_P(EmBiquadsSettingsDamaged, DefaultsKept)
{
    {
        const auto bank = make();
        bank->setFilterMetaCoeffs(band(3, 333, 1.0f, 1.0f));
    }
    // The record damaged here is the one that the band-3 write saved.
    const QVariant damaged = GetParam().damage(storedRecord());
    store(uid, QStringLiteral("EmBiquadsSettings"), damaged);
    // Clearing the log ensures that the single error line counted below comes from construction.
    log.clear();

    std::shared_ptr<EmBiquadsSettings> bank;
    ASSERT_NO_THROW(bank = make());
    EXPECT_EQ(lines("DF_EmRoomAdaptionEQ", Logging::Error).size(), 1u);
    EXPECT_EQ(bandText(*bank, 3), text(EmBiquadsSettings::defaultBand(3)));
    watch(*bank);
    bank->load();
    // A rejected record makes load() report nothing, neither bands nor flag.
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(flags.empty());
    // The damaged value stays in storage untouched until the feature saves again.
    EXPECT_EQ(stored(uid, QStringLiteral("EmBiquadsSettings")), damaged);

    // An explicit store replaces it with a properly hashed record.
    keep(bank->storeFiltersCoeffs());
    EXPECT_TRUE(storedRecord().contains("hash"));
}

INSTANTIATE_TEST_SUITE_P(
    Records, EmBiquadsSettingsDamaged,
    testing::Values(
        DamagedCase{"HashAltered",
                    [](QJsonObject record) {
                        // Flips the lowest bit of the stored hash, so a hash such as "10" becomes
                        // "11" and no longer matches the content.
                        record.insert(
                            "hash", QString::number(record.value("hash").toString().toUInt() ^ 1));
                        return QVariant(QJsonValue(record));
                    }},
        DamagedCase{"ContentAltered",
                    [](QJsonObject record) {
                        QJsonObject versioned = record.value("content").toObject();
                        // The version goes from 1 to 0 while the hash is left as it was, so the
                        // content no longer matches its hash.
                        versioned.insert("version", 0);
                        record.insert("content", versioned);
                        return QVariant(QJsonValue(record));
                    }},
        DamagedCase{"Text", [](QJsonObject) { return QVariant(QStringLiteral("bank")); }},
        DamagedCase{"Array",
                    [](QJsonObject record) { return QVariant(QJsonValue(QJsonArray{record})); }},
        DamagedCase{"BandWithoutIndex",
                    [](QJsonObject record) {
                        QJsonObject versioned = record.value("content").toObject();
                        QJsonObject fields = versioned.value("content").toObject();
                        QJsonObject bands = fields.value("bands").toObject();
                        QJsonObject content = bands.value("content").toObject();
                        // band1 keeps a version but loses its content. protect() recomputes the
                        // hash, so only the missing band data causes the rejection.
                        content.insert("band1", QJsonObject{{"version", 0}});
                        bands.insert("content", content);
                        fields.insert("bands", bands);
                        versioned.insert("content", fields);
                        return QVariant(QJsonValue(protect(versioned)));
                    }}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Under delayedDraw, destroying the bank cancels the pending flag write, list write and band read,
// and saves nothing, while applySentCoeffsToDSP still finishes with true.
TEST_F(EmBiquadsSettingsTest, DestroyedWithPendingWrites)
{
    const auto settings = std::make_shared<CountingSettings>();
    auto bank = make(settings);
    bank->setRandomSource(&delayedDraw);
    QFuture<bool> flag = bank->setFilterProfileFlag(EmBiquadsSettings::SoundID);
    QFuture<bool> list = bank->setAllFiltersDirectCoeffs(directList(2, 0.0f));
    QFuture<BandParameter> read = bank->getFilterMetaCoeffs(0);
    QFuture<bool> apply = bank->applySentCoeffsToDSP(0);
    bank.reset();
    for (QFuture<bool> pending : {flag, list}) {
        ASSERT_TRUE(waitForFinished(pending));
        EXPECT_TRUE(pending.isCanceled());
    }
    ASSERT_TRUE(waitForFinished(read));
    EXPECT_TRUE(read.isCanceled());
    ASSERT_TRUE(waitForFinished(apply));
    EXPECT_TRUE(apply.result());
    EXPECT_TRUE(settings->saved.empty());
}

} // namespace
