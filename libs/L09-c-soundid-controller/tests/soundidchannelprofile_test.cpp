/*
 * Tests SoundIdChannelProfile::forChannel, which turns one channel of a loaded profile into a
 * channel profile of 20 direct biquads. The channel's own filters come first, then each unused
 * index, cleared, in ascending order. Profiles are written to a temporary file and read through
 * SoundIdProfileFile::load. A parameterised test sends the result to an emulated loudspeaker whose
 * 20 filters were preset with non-zero coefficients. After the apply it checks that each filter
 * holds what soundid_test::appliedBank gives for the placement.
 */
#include "soundidtest.h"

#include <L09-c-soundid-controller/soundidchannelprofile.h>
#include <L09-c-soundid-controller/soundidprofilefile.h>

#include <L03-features/DeviceFeatures/biquadssettings.h>

#include <feature_device/featuretestdevice.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/printers.h>

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

using soundid_test::FilterPlacement;
using tessel_test::waitForFinished;
using ChannelProfile = SoundIdModeSubcontrollerData::ChannelProfile;

// The temporary folder is removed on return, after the profile is already in memory. A failed load
// is recorded as a test failure, and the default profile is still returned.
SoundIdProfile loaded(const QByteArray& document)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Room.velt"));
    EXPECT_TRUE(soundid_test::writeFile(path, document));
    SoundIdProfile profile;
    EXPECT_EQ(SoundIdProfileFile::load(path, profile), SoundIdController::Load_Success);
    return profile;
}

TEST(SoundIdChannelProfile, UnusedFiltersFollowInAscendingOrder)
{
    const SoundIdProfile profile = loaded(soundid_test::roomDocument());

    const ChannelProfile left = SoundIdChannelProfile::forChannel(profile, QStringLiteral("Left"));
    std::vector<quint32> indexes;
    for (const lumo_oca::BiquadDirect& biquad : left.biquads)
        indexes.push_back(biquad.index);
    // The three filters of Left come first with indexes 4, 0 and 19, then the 17 unused indexes
    // counting up.
    EXPECT_THAT(indexes,
                ::testing::ElementsAre(4, 0, 19, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                       17, 18));
    // From entry 3 on, each biquad holds only its index, with every coefficient at its default.
    for (int i = 3; i < left.biquads.size(); ++i) {
        const lumo_oca::BiquadDirect& cleared = left.biquads[i];
        EXPECT_EQ(cleared, lumo_oca::BiquadDirect{cleared.index}) << "entry " << i;
    }

    // Without filters every one is cleared, in index order.
    const ChannelProfile right =
        SoundIdChannelProfile::forChannel(profile, QStringLiteral("Right"));
    ASSERT_EQ(right.biquads.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(right.biquads[i], lumo_oca::BiquadDirect{quint32(i)});

    // An unknown channel name gives an empty name and no biquads, not 20 cleared ones.
    const ChannelProfile none = SoundIdChannelProfile::forChannel(profile, QStringLiteral("Rear"));
    EXPECT_TRUE(none.channelName.isEmpty());
    EXPECT_TRUE(none.biquads.isEmpty());
}

// A channel applied to a real loudspeaker's filter bank over the wire: every
// filter the channel uses holds its coefficients afterwards, every other one
// is cleared, whatever an earlier profile left there.
class SoundIdChannelOnALoudspeaker : public ::testing::TestWithParam<FilterPlacement>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.connect());
        // Every filter starts with the same non-zero set, so a filter the send leaves untouched
        // shows up as a mismatch.
        for (quint32 index = 0; index < 20; ++index) {
            device.lumo().setDirectRecord(FakeLumoObjects::sealed(
                FakeLumoObjects::DirectRecord{index, 0.125f, 0.0625f, 0.75f, 0.5f, 0.25f}));
        }
    }

    FeatureTestDevice device;
};

TEST_P(SoundIdChannelOnALoudspeaker, EachFilterHoldsItsOwnCoefficients)
{
    const FilterPlacement& placement = GetParam();
    const ChannelProfile channel = SoundIdChannelProfile::forChannel(
        loaded(soundid_test::placementDocument(placement)), QStringLiteral("C"));
    ASSERT_EQ(channel.biquads.size(), 20);

    {
        const auto bank =
            std::make_shared<DeviceFeatures::BiquadsSettings>(device.wrapper(), device.uid());
        // The coefficients are sent first and then applied with applySentCoeffsToDSP(0). Both
        // futures must finish without being canceled.
        QFuture<bool> sent = bank->setAllFiltersDirectCoeffs(channel.biquads);
        ASSERT_TRUE(waitForFinished(sent));
        ASSERT_FALSE(sent.isCanceled());
        QFuture<bool> applied = bank->applySentCoeffsToDSP(0);
        ASSERT_TRUE(waitForFinished(applied));
        ASSERT_FALSE(applied.isCanceled());
    }
    // The bank goes out of scope at the end of the block, before settle() and the read back.
    FeatureTestDevice::settle();

    const QVector<lumo_oca::BiquadDirect> expected = soundid_test::appliedBank(placement);
    for (quint32 index = 0; index < 20; ++index) {
        const FakeLumoObjects::DirectRecord held = device.lumo().directRecord(index);
        EXPECT_EQ((lumo_oca::BiquadDirect{held.index, held.a1, held.a2, held.b0, held.b1, held.b2}),
                  expected[int(index)])
            << "filter " << index;
    }
}

// Each instantiation is named after its placement's name field.
INSTANTIATE_TEST_SUITE_P(Placements, SoundIdChannelOnALoudspeaker,
                         ::testing::ValuesIn(soundid_test::filterPlacements),
                         [](const ::testing::TestParamInfo<FilterPlacement>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
