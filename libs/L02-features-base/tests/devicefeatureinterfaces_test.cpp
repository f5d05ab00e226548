/*
 * Checks the shared parts of the device feature interfaces without a device. Each of the ten
 * interfaces reports one name that matches its meta-object, and concrete test features list their
 * interface name before their own. The enumerations keep fixed numbers and keys, the output mode
 * prints a fixed text for every number, and a biquad band survives a JSON round trip. A feature
 * keeps its connection wrapper and uid and shares ownership of the wrapper; the fixture cases
 * settle after each case so deferred deletions run inside it.
 */
#include "testfeatures.h"

#include <L02-features-base/ibiquadssettings.h>
#include <L02-features-base/ibpeq.h>
#include <L02-features-base/idelay.h>
#include <L02-features-base/ideviceinfo.h>
#include <L02-features-base/ideviceservices.h>
#include <L02-features-base/iinputgain.h>
#include <L02-features-base/iinputselection.h>
#include <L02-features-base/ioutputmode.h>
#include <L02-features-base/isleep.h>
#include <L02-features-base/ivoicing.h>

#include <serialisation/structio.h>

#include <QHostAddress>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPointer>

#include <gmock/gmock.h>

using namespace DeviceFeatures;
using testing::ElementsAre;

namespace {

// One row of the parameterised check: the names the interface's GetNames gives, its static
// meta-object and the qualified class name expected from that meta-object.
struct InterfaceCase
{
    QStringList names;
    const QMetaObject* metaObject;
    const char* className;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing row is printed as its
// class name rather than as raw bytes.
void PrintTo(const InterfaceCase& c, std::ostream* out)
{
    *out << c.className;
}

class InterfaceNames : public testing::TestWithParam<InterfaceCase>
{};

TEST_P(InterfaceNames, OwnNameAloneAndOwnMetaObjectOverQObject)
{
    const InterfaceCase& c = GetParam();
    // An interface lists only its own name; implementations add their class name after it, as the
    // FeatureNames case checks.
    ASSERT_EQ(c.names.size(), 1);
    // The bare name with the namespace in front must equal the meta-object's class name, e.g.
    // "IDelay" becomes "DeviceFeatures::IDelay".
    EXPECT_EQ(QStringLiteral("DeviceFeatures::") + c.names.constFirst(),
              QString::fromLatin1(c.metaObject->className()));
    // The meta-object is also compared against the row's literal, so a change to GetNames and a
    // change to the meta-object cannot cancel each other out.
    EXPECT_STREQ(c.metaObject->className(), c.className);
    // The two bases carry no meta-object of their own.
    EXPECT_EQ(c.metaObject->superClass(), &QObject::staticMetaObject);
}

// One row per interface header included above, each printed under its own class name.
INSTANTIATE_TEST_SUITE_P(
    TheTenInterfaces, InterfaceNames,
    testing::Values(
        InterfaceCase{IBPEQ::GetNames(), &IBPEQ::staticMetaObject, "DeviceFeatures::IBPEQ"},
        InterfaceCase{IBiquadsSettings::GetNames(), &IBiquadsSettings::staticMetaObject,
                      "DeviceFeatures::IBiquadsSettings"},
        InterfaceCase{IDelay::GetNames(), &IDelay::staticMetaObject, "DeviceFeatures::IDelay"},
        InterfaceCase{IDeviceInfo::GetNames(), &IDeviceInfo::staticMetaObject,
                      "DeviceFeatures::IDeviceInfo"},
        InterfaceCase{IDeviceServices::GetNames(), &IDeviceServices::staticMetaObject,
                      "DeviceFeatures::IDeviceServices"},
        InterfaceCase{IInputGain::GetNames(), &IInputGain::staticMetaObject,
                      "DeviceFeatures::IInputGain"},
        InterfaceCase{IInputSelection::GetNames(), &IInputSelection::staticMetaObject,
                      "DeviceFeatures::IInputSelection"},
        InterfaceCase{IOutputMode::GetNames(), &IOutputMode::staticMetaObject,
                      "DeviceFeatures::IOutputMode"},
        InterfaceCase{ISleep::GetNames(), &ISleep::staticMetaObject, "DeviceFeatures::ISleep"},
        InterfaceCase{IVoicing::GetNames(), &IVoicing::staticMetaObject,
                      "DeviceFeatures::IVoicing"}));

TEST(FeatureNames, ClassListsInterfaceFirstThenItsOwnName)
{
    // An empty wrapper and uid are enough, since the stub feature answers nothing.
    const framework_test::Delay delay({}, {});
    // Calling through the base reference shows that names() dispatches to the class's override.
    const IDeviceFeature& asFeature = delay;
    EXPECT_EQ(asFeature.names(), (QStringList{QStringLiteral("IDelay"), QStringLiteral("Delay")}));
    // The interface's single name is the first entry, which is what lets a lookup by interface
    // name find the class.
    EXPECT_EQ(asFeature.names().constFirst(), IDelay::GetNames().constFirst());
}

TEST(FeatureEnumerations, NumbersAndKeys)
{
    // The reverse of the loudspeaker's own numbering.
    EXPECT_EQ(IInputSelection::XLR, 0);
    EXPECT_EQ(IInputSelection::RCA, 1);
    EXPECT_EQ(IInputSelection::AES3Sum, 4);

    // valueToKey gives nullptr for a number with no key, so 0 is no ProfileFlag while 1 and 2 are.
    const QMetaEnum flag = QMetaEnum::fromType<IBiquadsSettings::ProfileFlag>();
    EXPECT_STREQ(flag.valueToKey(1), "Advance");
    EXPECT_STREQ(flag.valueToKey(2), "SoundID");
    EXPECT_EQ(flag.valueToKey(0), nullptr);

    const QMetaEnum option = QMetaEnum::fromType<IVoicing::Option>();
    // SIZE is itself one of the four keys, at value 3.
    EXPECT_EQ(option.keyCount(), 4);
    EXPECT_STREQ(option.valueToKey(1), "Zel");
    EXPECT_STREQ(option.valueToKey(3), "SIZE");

    // Passes only if Mode is registered with Qt's meta-type system under its namespace-qualified
    // name.
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<IOutputMode::Mode>()),
                 "DeviceFeatures::IOutputMode::Mode");
    EXPECT_EQ(IDeviceServices::UpdatePending, 0);
    EXPECT_EQ(IDeviceServices::UpdateFailed, 3);
}

TEST(OutputModeLogForm, EveryNumberFromZeroToSeven)
{
    // The index is the number logged: the named modes 1 to 5 print their key, while 0, the SIZE
    // marker at 6, and 7 past it all carry "(invalid)" after the number or key.
    const std::vector<std::string> expected{
        "OutputMode::0(invalid)",    "OutputMode::Normal",          "OutputMode::Solo",
        "OutputMode::Dim",           "OutputMode::MuteWhiteDimmed", "OutputMode::Mute",
        "OutputMode::SIZE(invalid)", "OutputMode::7(invalid)"};
    for (int number = 0; number < 8; ++number) {
        // A fresh record for each number, so its message holds only that mode's text.
        Logging::Record record =
            Logging::Record::create(Logging::Verb, __LINE__, __FILE__, "test", __func__);
        // The stream operator takes the record as an rvalue, yet the case goes on reading the same
        // record's message and severity.
        std::move(record) << IOutputMode::Mode(number);
        EXPECT_EQ(std::string(record.messageView()), expected.at(std::size_t(number)));
        // The form is a text, not a verdict on the value.
        EXPECT_EQ(record.severity(), Logging::Verb);
    }
}

TEST(BandParameter, StoredUnderItsFieldNames)
{
    // Positional fields are index 3, enabled, type Peak, f, g and q, as the checks below read
    // back; f is 4000000000, above the largest 32-bit signed int, so the round trip shows the
    // frequency keeps its full unsigned range.
    const IBiquadsSettingsData::BandParameter band{3,           true,  IBiquadsSettingsData::Peak,
                                                   4000000000u, -2.5f, 0.5f};
    const QJsonObject object =
        StructIO::ssJsonSave(band, false).toObject().value(QStringLiteral("content")).toObject();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical, not in field order.
    EXPECT_EQ(object.keys(),
              (QStringList{QStringLiteral("enabled"), QStringLiteral("f"), QStringLiteral("g"),
                           QStringLiteral("index"), QStringLiteral("q"), QStringLiteral("type")}));
    EXPECT_EQ(object.value(QStringLiteral("index")).toInt(), 3);
    // -2.5 and 0.5 are exact in float, so exact equality after widening to double is sound.
    EXPECT_EQ(object.value(QStringLiteral("g")).toDouble(), -2.5);

    IBiquadsSettingsData::BandParameter loaded;
    // Loads from a fresh save rather than from object, so the whole saved form, wrapper included,
    // is read back.
    StructIO::ssJsonLoad(StructIO::ssJsonSave(band, false), loaded, false);
    EXPECT_EQ(loaded.f, 4000000000u);
    EXPECT_EQ(loaded.type, IBiquadsSettingsData::Peak);
    EXPECT_TRUE(loaded.enabled);
    EXPECT_EQ(loaded.q, 0.5f);
}

// Two loudspeakers, each with its own wrapper and uid.
class FeatureOnTransport : public testing::Test
{
protected:
    // Runs deferred deletions, so a wrapper whose last owner went away during a case is deleted
    // within that case.
    void TearDown() override { framework_test::settle(); }

    std::shared_ptr<LumoWrapper> leftWrapper = LumoWrapper::create(QHostAddress::LocalHost, 50001);
    std::shared_ptr<LumoWrapper> rightWrapper = LumoWrapper::create(QHostAddress::LocalHost, 50002);
    // The expected device ids below match each uid split into two sixteen-digit halves, each with
    // its leading zeros dropped: "1" and "a0b0c" give "1a0b0c", and "2" and "d0e" give "2d0e".
    UidType leftUid = UidType::fromString(QStringLiteral("000000000000000100000000000a0b0c"));
    UidType rightUid = UidType::fromString(QStringLiteral("00000000000000020000000000000d0e"));
};

TEST_F(FeatureOnTransport, CallContextNamesStrippedUidFeatureAndWrapper)
{
    // Features on two separate wrappers show that each context comes from that feature's own
    // wrapper and uid.
    framework_test::Delay left(leftWrapper, leftUid);
    const framework_test::Delay right(rightWrapper, rightUid);

    // The context holds the shortened device id, the feature itself and a raw pointer to its
    // wrapper.
    const LoggedOcaCalls::Context context = left.loggedOcaCallsContext();
    EXPECT_EQ(context.deviceId, QStringLiteral("1a0b0c"));
    EXPECT_EQ(context.context, &left);
    EXPECT_EQ(context.device, leftWrapper.get());

    const LoggedOcaCalls::Context other = right.loggedOcaCallsContext();
    EXPECT_EQ(other.deviceId, QStringLiteral("2d0e"));
    EXPECT_EQ(other.context, &right);
    EXPECT_EQ(other.device, rightWrapper.get());
}

TEST_F(FeatureOnTransport, KeepsWrapperAndUid)
{
    framework_test::Delay feature(leftWrapper, leftUid);
    const framework_test::Delay& constFeature = feature;
    // The const and non-const transport() both return a reference to the same wrapper that
    // transportPtr() shares.
    EXPECT_EQ(&feature.transport(), leftWrapper.get());
    EXPECT_EQ(&constFeature.transport(), leftWrapper.get());
    EXPECT_EQ(feature.transportPtr(), leftWrapper);
    EXPECT_EQ(constFeature.uid(), leftUid);
    // Two owners: the fixture's pointer and the feature's copy.
    EXPECT_EQ(leftWrapper.use_count(), 2);
    // Features are made without a Qt parent; their lifetime follows the shared pointers that hold
    // them.
    EXPECT_EQ(feature.parent(), nullptr);
}

TEST_F(FeatureOnTransport, LastFeatureGoneReleasesTheWrapper)
{
    // QPointer clears itself when the QObject it watches is deleted, so it can watch the wrapper
    // without owning it.
    const QPointer<LumoWrapper> wrapper(leftWrapper.get());
    auto first = std::make_shared<framework_test::Delay>(leftWrapper, leftUid);
    auto second = std::make_shared<framework_test::DeviceInfo>(leftWrapper, leftUid);
    // Drops the fixture's reference, which leaves the two features as the only owners.
    leftWrapper.reset();

    first.reset();
    // The release may be deferred, so deferred deletions run before each check.
    framework_test::settle();
    // The second feature still holds the wrapper.
    EXPECT_FALSE(wrapper.isNull());

    second.reset();
    framework_test::settle();
    EXPECT_TRUE(wrapper.isNull());
}

} // namespace
