#include "modetest.h"

#include <L05-device-controller/soundidmodesubcontroller.h>

using namespace mode_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Coefficients = QVector<lumo_oca::BiquadDirect>;
using fake_features::FakeReply;

const std::vector<std::string> module{"SoundIdModeSubcontroller"};

class SoundIdTest : public testing::Test
{
protected:
    explicit SoundIdTest(FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : device(kinds)
    {
        capturedLog().clear();
        soundId = std::make_unique<SoundIdModeSubcontroller>(crossModeOf(device), QJsonValue(),
                                                             device.pool, UidType());
        soundId->setFetchTimings(shortTimings());
    }

    ~SoundIdTest() override
    {
        soundId.reset();
        settle();
    }

    FakeReply<Coefficients>& coefficientsReply()
    {
        return device.biquadsSettings->reply<Coefficients>(
            QStringLiteral("getAllFiltersDirectCoeffs"));
    }

    QStringList calls() const { return device.log->calls(); }

    FakeFeatureSet device;
    std::unique_ptr<SoundIdModeSubcontroller> soundId;
};

TEST_F(SoundIdTest, WithoutFetchIsInitialisedAtOnceAndStaysDisabled)
{
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->initialaizeProperty(false);

    EXPECT_THAT(arguments(initialized), ElementsAre(QVariant(true)));
    EXPECT_FALSE(soundId->propertiesEnabled());
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_TRUE(soundId->isReady());
}

TEST_F(SoundIdTest, FetchEnablesAndCountsOnceTheCoefficientsAreRead)
{
    coefficientsReply().answerLater();
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->initialaizeProperty(true);

    EXPECT_TRUE(soundId->propertiesEnabled());
    EXPECT_EQ(calls(), QStringList{QStringLiteral("getAllFiltersDirectCoeffs()")});
    EXPECT_EQ(initialized.count(), 0);

    ASSERT_TRUE(coefficientsReply().finish(Coefficients(6)));
    settle();
    EXPECT_THAT(arguments(initialized), ElementsAre(QVariant(true)));
    EXPECT_THAT(linesOf(module),
                ElementsAre("D Fetching biquads directional coeffs...",
                            "D Biquads directional coeffs fetched"));
    EXPECT_TRUE(soundId->isReady());
}

TEST_F(SoundIdTest, AFetchThatKeepsFailingEndsInTheReadingError)
{
    coefficientsReply().answerCanceled();
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy readingError(soundId.get(), &SubcontrollerBase::readingErrorChanged);

    soundId->initialaizeProperty(true);

    ASSERT_TRUE(waitFor([&] { return readingError.count() == 1; }));
    settle();
    EXPECT_EQ(device.log->count(QStringLiteral("getAllFiltersDirectCoeffs")), 4);
    EXPECT_THAT(arguments(readingError), ElementsAre(QVariant(true)));
    EXPECT_EQ(initialized.count(), 0);
    EXPECT_THAT(errorsOf(module), ElementsAre("E Biquads directional coeffs fetch failed!"));
    EXPECT_FALSE(soundId->isReady());
}

TEST_F(SoundIdTest, PropertiesAreSwitchedWithoutSignals)
{
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->enableProperties();
    EXPECT_TRUE(soundId->propertiesEnabled());
    soundId->disableProperties();
    EXPECT_FALSE(soundId->propertiesEnabled());

    EXPECT_EQ(initialized.count(), 0);
    EXPECT_THAT(calls(), IsEmpty());
}

// No profile travels yet: nothing is stored, applied or sent.
TEST_F(SoundIdTest, KeepsNoRecordAndSendsNoProfile)
{
    soundId->enableProperties();
    soundId->scheduleProfile(SoundIdModeSubcontroller::ChannelProfile());

    EXPECT_TRUE(soundId->pack().isNull());

    const QFuture<QStringList> unpacked = soundId->unpack(QJsonObject{{"content", 1}});
    ASSERT_TRUE(unpacked.isFinished());
    ASSERT_FALSE(unpacked.isCanceled());
    EXPECT_THAT(unpacked.result(), IsEmpty());

    soundId->applyLastSettings(QJsonValue(QJsonValue::Undefined));

    const QFuture<bool> applied = soundId->applyCurrentProfile();
    EXPECT_TRUE(applied.isFinished());
    EXPECT_TRUE(applied.isCanceled());

    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(module), IsEmpty());
}

class SoundIdWithoutBiquadsTest : public SoundIdTest
{
protected:
    SoundIdWithoutBiquadsTest()
        : SoundIdTest(FakeFeatureSet::Kinds(FakeFeatureSet::All) &
                      ~FakeFeatureSet::Kinds(FakeFeatureSet::BiquadsSettings))
    {
    }
};

TEST_F(SoundIdWithoutBiquadsTest, FetchesNothing)
{
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->initialaizeProperty(true);

    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(module), IsEmpty());
    EXPECT_FALSE(soundId->propertiesEnabled());
    EXPECT_THAT(arguments(initialized), ElementsAre(QVariant(true)));
}

} // namespace
