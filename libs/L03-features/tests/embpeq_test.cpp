/*
 * Exercises EmBPEQ, an emulated EQ with four integer levels: bass, desk, presence and treble.
 * make() builds it for a uid with no settings object and installs immediateDraw. Writes answer
 * through per-band setter-done signals, log each applied level and emit no change signals. The
 * four levels persist as one 16-byte record in bass, desk, presence, treble order, which a new
 * object loads and which load() reports through the change signals; any other stored value leaves
 * every level at 0.
 */
#include "emulatedtest.h"

#include <L03-features/emulated/embpeq.h>

using namespace emulated_test;
using namespace EmDeviceFeatures;
using testing::ElementsAre;

namespace {

class EmBPEQTest : public EmulatedTest
{
protected:
    std::shared_ptr<EmBPEQ> make(const UidType& id)
    {
        auto bands = std::make_shared<EmBPEQ>(nullptr, id, nullptr);
        bands->setRandomSource(&immediateDraw);
        return bands;
    }

    static std::vector<int> levels(EmBPEQ& bands)
    {
        // result() waits for each answer, and the values come back in bass, desk, presence, treble
        // order.
        return {bands.getBass().result(), bands.getDesk().result(), bands.getPresence().result(),
                bands.getTreble().result()};
    }

    // Every change signal as "band:level".
    void watch(EmBPEQ& bands)
    {
        // The band prefix is a string literal captured by pointer, so each slot appends, for
        // example, "bass:-2".
        const auto record = [this](const char* band) {
            return [this, band](int level) { changes.push_back(band + std::to_string(level)); };
        };
        QObject::connect(&bands, &EmBPEQ::bassChanged, &bands, record("bass:"));
        QObject::connect(&bands, &EmBPEQ::deskChanged, &bands, record("desk:"));
        QObject::connect(&bands, &EmBPEQ::presenceChanged, &bands, record("presence:"));
        QObject::connect(&bands, &EmBPEQ::trebleChanged, &bands, record("treble:"));
    }

    std::vector<std::string> changes;
};

TEST_F(EmBPEQTest, LevelsStoredAsBigEndianNumbers)
{
    {
        const auto bands = make(uid);
        watch(*bands);
        std::vector<std::string> done;
        QObject::connect(bands.get(), &EmBPEQ::trebleSetterDone, bands.get(),
                         [&](int level) { done.push_back(std::to_string(level)); });
        const QList<QFuture<bool>> writes{bands->setBass(-2), bands->setDesk(0),
                                          bands->setPresence(2), bands->setTreble(-2)};
        for (QFuture<bool> write : writes) {
            ASSERT_TRUE(waitForFinished(write));
            EXPECT_TRUE(write.result());
        }
        EXPECT_THAT(done, ElementsAre("-2"));
        EXPECT_THAT(levels(*bands), ElementsAre(-2, 0, 2, -2));
        // Setters report only through their setter-done signals; the change signals stay silent.
        EXPECT_TRUE(changes.empty());
        EXPECT_THAT(lines("DF_EmBaseEQ", Logging::Debug),
                    ElementsAre("Applied level: -2", "Applied level: 0", "Applied level: 2",
                                "Applied level: -2"));
    }
    // Each level is a big-endian 32-bit integer, so -2 is ff ff ff fe and 2 is 00 00 00 02, in
    // bass, desk, presence, treble order.
    EXPECT_EQ(stored(uid, QStringLiteral("EmBPEQ")).toByteArray().toHex(' '),
              QByteArray("ff ff ff fe 00 00 00 00 00 00 00 02 ff ff ff fe"));

    const auto again = make(uid);
    EXPECT_THAT(levels(*again), ElementsAre(-2, 0, 2, -2));
    // Loading reports the four levels.
    watch(*again);
    again->load();
    EXPECT_THAT(changes, ElementsAre("bass:-2", "desk:0", "presence:2", "treble:-2"));
}

TEST_F(EmBPEQTest, ALevelNoLoudspeakerHasIsKept)
{
    {
        const auto bands = make(uid);
        // Level 7 is stored and reloaded without any clamping.
        QFuture<bool> write = bands->setTreble(7);
        ASSERT_TRUE(waitForFinished(write));
        EXPECT_EQ(bands->getTreble().result(), 7);
    }
    EXPECT_EQ(make(uid)->getTreble().result(), 7);
}

TEST_F(EmBPEQTest, WritesToOneBandInCallOrder)
{
    const auto bands = make(uid);
    std::vector<int> done;
    QObject::connect(bands.get(), &EmBPEQ::bassSetterDone, bands.get(),
                     [&](int level) { done.push_back(level); });
    // Two writes to the same band are not awaited separately: the second finishes after the first,
    // and the final level is -4.
    QFuture<bool> first = bands->setBass(2);
    QFuture<bool> second = bands->setBass(-4);
    ASSERT_TRUE(waitForFinished(second));
    EXPECT_TRUE(first.isFinished());
    EXPECT_THAT(done, ElementsAre(2, -4));
    EXPECT_EQ(bands->getBass().result(), -4);
}

struct StoredBandsCase
{
    const char* name;
    QVariant stored;
};

// The case's name in the test's description.
void PrintTo(const StoredBandsCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmBPEQIgnores : public EmBPEQTest, public testing::WithParamInterface<StoredBandsCase>
{};

TEST_P(EmBPEQIgnores, AnythingButSixteenBytes)
{
    store(uid, QStringLiteral("EmBPEQ"), GetParam().stored);
    const auto bands = make(uid);
    watch(*bands);
    bands->load();
    EXPECT_THAT(levels(*bands), ElementsAre(0, 0, 0, 0));
    EXPECT_TRUE(changes.empty());
}

// The 15- and 17-byte cases bracket the accepted size. The string has sixteen characters, so
// length alone does not decide whether a value is accepted.
INSTANTIATE_TEST_SUITE_P(Stored, EmBPEQIgnores,
                         testing::Values(StoredBandsCase{"Nothing", QVariant()},
                                         StoredBandsCase{"FifteenBytes", QByteArray(15, '\x01')},
                                         StoredBandsCase{"SeventeenBytes", QByteArray(17, '\x01')},
                                         StoredBandsCase{"Text",
                                                         QStringLiteral("0123456789abcdef")}),
                         [](const testing::TestParamInfo<StoredBandsCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
