/*
 * Tests the log texts, equality and QVariant round trip of the two low-level device ids and of the
 * variant that holds either one. Records are built and read back through the helpers from
 * recordtext.h.
 */
#include "recordtext.h"

#include <L01-base-types/lowdeviceids.h>

#include <gmock/gmock.h>

namespace {

using base_types_test::message;
using base_types_test::newRecord;

LowEmulatedDeviceId emulated()
{
    // A default UidType with only lowValue set prints as 32 hex digits ending in 2a.
    UidType uid;
    uid.lowValue = 0x2a;
    return {QStringLiteral("Lumo 5 (1)"), QStringLiteral("KVS5"),
            QHostAddress(QStringLiteral("10.0.0.7")), uid};
}

LowZeroConfDeviceId discovered()
{
    // This id has no wrapper, and its text shows the name and the host address but not the port.
    return {QHostAddress(QStringLiteral("192.168.1.20")), 50000, QStringLiteral("Lumo-3F2A"),
            nullptr};
}

TEST(LowDeviceIds, LogTexts)
{
    EXPECT_EQ(message(newRecord() << emulated()),
              "LowVirtualDeviceId(modelId = KVS5; canonical name = Lumo 5 (1); IP = 10.0.0.7; "
              "UID = 0000000000000000000000000000002a)");
    EXPECT_EQ(message(newRecord() << discovered()),
              "LowZeroConfDeviceId(canonical name = Lumo-3F2A; host address = 192.168.1.20;)");

    EXPECT_EQ(message(newRecord() << SomeLowDeviceId(discovered())),
              "SomeLowDeviceId(LowZeroConfDeviceId(canonical name = Lumo-3F2A; host address = "
              "192.168.1.20;))");
    EXPECT_EQ(message(newRecord() << SomeLowDeviceId(emulated())),
              "SomeLowDeviceId(LowVirtualDeviceId(modelId = KVS5; canonical name = Lumo 5 (1); "
              "IP = 10.0.0.7; UID = 0000000000000000000000000000002a))");
}

TEST(LowDeviceIds, TextsKeepPlaceholdersOfTheValues)
{
    LowEmulatedDeviceId id = emulated();
    // The name is written as given, with %1 and %4 left in place, and a default UID prints as 32
    // zeros.
    id.canonicalName = QStringLiteral("%1 %4");
    id.uid = UidType();
    EXPECT_EQ(message(newRecord() << id),
              "LowVirtualDeviceId(modelId = KVS5; canonical name = %1 %4; IP = 10.0.0.7; "
              "UID = 00000000000000000000000000000000)");
}

// Two ids are equal only when they hold the same alternative and equal fields, including the port
// and the UID's isSyntheticId flag.
TEST(LowDeviceIds, EqualityNeedsTheSameAlternativeAndFields)
{
    EXPECT_EQ(SomeLowDeviceId(emulated()), SomeLowDeviceId(emulated()));
    EXPECT_EQ(SomeLowDeviceId(discovered()), SomeLowDeviceId(discovered()));
    EXPECT_NE(SomeLowDeviceId(emulated()), SomeLowDeviceId(discovered()));

    LowZeroConfDeviceId otherPort = discovered();
    otherPort.port = 50001;
    EXPECT_NE(SomeLowDeviceId(otherPort), SomeLowDeviceId(discovered()));

    LowEmulatedDeviceId synthetic = emulated();
    synthetic.uid.isSyntheticId = true;
    EXPECT_NE(SomeLowDeviceId(synthetic), SomeLowDeviceId(emulated()));
}

TEST(LowDeviceIds, TravelInVariants)
{
    const SomeLowDeviceId id = emulated();
    // QVariant::fromValue and value() need the type to be known to Qt's meta-type system. The
    // round trip must give back an equal id.
    const QVariant variant = QVariant::fromValue(id);
    EXPECT_EQ(variant.value<SomeLowDeviceId>(), id);
}

} // namespace
