// The record tables on a clock the test moves: expiry and renewal,
// goodbyes, primaries across interfaces, moved addresses, letter case, and
// the bounds that keep forged records from filling memory or staying.

#include "mdnstestsupport.h"

#include <fake_mdns_transport/fakemdnstransport.h>
#include <mdns-discover/recordtables.h>

#include <QSet>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace mdns_discover;
using namespace mdns_test;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const QHostAddress first(QStringLiteral("192.168.1.20"));
const QHostAddress second(QStringLiteral("192.168.1.30"));

// The clock lambda reads now on every call, so assigning now moves time for all three tables at
// once. The tests step it by hand to land just before or just after an expiry.
class RecordTables : public testing::Test
{
protected:
    Clock clock() const
    {
        return [this] { return now; };
    }

    TimePoint now = TimePoint() + 10h;
    const NetworkInterface if4 = FakeMdnsTransport::interface(4, QStringLiteral("eth4"),
                                                              {QStringLiteral("192.168.1.10/24")});
    const NetworkInterface if7 =
        FakeMdnsTransport::interface(7, QStringLiteral("eth7"), {QStringLiteral("10.0.0.5/24")});
    ServiceList services{clock()};
    ServiceToTarget targets{clock()};
    TargetToAddress addresses{clock()};
};

// Expiry is heard + 120 s, and a pass removes only entries whose expiry is earlier than now: at
// 120 s the entry stays, at 120.001 s it goes. Hearing it again at 60 s returns false but moves
// expiry to 180 s, so 179 s keeps it and 181 s drops it.
TEST_F(RecordTables, ptrOfTtl120LivesUntilItsExpiryAndIsRenewedWhenHeardAgain)
{
    const TimePoint heard = now;
    EXPECT_TRUE(services.addOrUpdate(type, instance, if4, 120));
    now = heard + 119900ms;
    EXPECT_THAT(services.checkTtl(), IsEmpty());
    now = heard + 120s; // expiry itself is not yet earlier than the pass
    EXPECT_THAT(services.checkTtl(), IsEmpty());
    EXPECT_TRUE(services.contains(instance));
    now = heard + 120001ms;
    EXPECT_THAT(services.checkTtl(), ElementsAre(key));
    EXPECT_FALSE(services.contains(instance));

    now = heard;
    EXPECT_TRUE(services.addOrUpdate(type, instance, if4, 120));
    now = heard + 60s;
    EXPECT_FALSE(services.addOrUpdate(type, instance, if4, 120));
    now = heard + 179s;
    EXPECT_THAT(services.checkTtl(), IsEmpty());
    now = heard + 181s;
    EXPECT_THAT(services.checkTtl(), ElementsAre(key));
}

TEST_F(RecordTables, ptrGoodbyeGoesAtTheNextPassAndSrvAndAGoodbyesASecondLater)
{
    services.addOrUpdate(type, instance, if4, 120);
    targets.addOrUpdate(instance, {instance, 50001, host}, if4, 120);
    addresses.addOrUpdate(host, first, if4, 120);

    // A TTL of 0 returns false and only reschedules. The PTR record now expires at the current
    // instant, so it goes at the first pass strictly later (1 ms). The SRV and A records get one
    // more second and go only at 1.001 s.
    EXPECT_FALSE(services.addOrUpdate(type, instance, if4, 0));
    EXPECT_FALSE(targets.addOrUpdate(instance, {instance, 50001, host}, if4, 0));
    EXPECT_FALSE(addresses.addOrUpdate(host, first, if4, 0));
    EXPECT_THAT(services.checkTtl(), IsEmpty()); // a pass at the same instant

    now += 1ms;
    EXPECT_THAT(services.checkTtl(), ElementsAre(key));
    EXPECT_THAT(targets.checkTtl(), IsEmpty());
    EXPECT_THAT(addresses.checkTtl(), IsEmpty());

    now += 1s;
    // Targets hand back the name as received; addresses hand back the lower-case host.
    EXPECT_THAT(targets.checkTtl(), ElementsAre(instance));
    EXPECT_THAT(addresses.checkTtl(), ElementsAre(host.toLower()));
    EXPECT_FALSE(targets.at(instance));
    EXPECT_TRUE(addresses.getPrimaryAddress(host).isNull());
}

TEST_F(RecordTables, goodbyeForAnUnknownRecordAddsNothing)
{
    EXPECT_FALSE(services.addOrUpdate(type, instance, if4, 0));
    EXPECT_FALSE(targets.addOrUpdate(instance, {instance, 50001, host}, if4, 0));
    EXPECT_FALSE(addresses.addOrUpdate(host, first, if4, 0));
    EXPECT_FALSE(services.contains(instance));
    EXPECT_FALSE(targets.at(instance));
    EXPECT_TRUE(addresses.getPrimaryAddress(host).isNull());

    // Nor on a second interface of a known instance.
    services.addOrUpdate(type, instance, if4, 120);
    services.addOrUpdate(type, instance, if7, 0);
    EXPECT_THAT(services.interfaceRemoved(4), ElementsAre(key));
    EXPECT_FALSE(services.contains(instance));
}

TEST_F(RecordTables, firstInterfaceIsPrimaryUntilItIsRemoved)
{
    // The first interface heard becomes primary. A record from another interface is kept, but it
    // returns false and is not what at() shows.
    EXPECT_TRUE(targets.addOrUpdate(instance, {instance, 50001, host}, if4, 120));
    EXPECT_FALSE(targets.addOrUpdate(instance, {instance, 50002, host}, if7, 120));
    EXPECT_EQ(targets.at(instance)->port, 50001);
    EXPECT_EQ(targets.getNetworkInterface(instance)->index, 4);
    // A change on the primary interface is reported; letter case of the
    // name is no change, of the target it is.
    EXPECT_FALSE(targets.addOrUpdate(instance, {key, 50001, host}, if4, 120));
    EXPECT_TRUE(targets.addOrUpdate(instance, {instance, 50001, host.toLower()}, if4, 120));

    // The name as last received on the removed record.
    EXPECT_THAT(targets.interfaceRemoved(4), ElementsAre(instance));
    // After the removal, the if7 record, with its own port 50002, becomes primary.
    EXPECT_EQ(targets.at(instance)->port, 50002);
    EXPECT_EQ(targets.getNetworkInterface(instance)->index, 7);

    services.addOrUpdate(type, instance, if4, 120);
    services.addOrUpdate(type, instance, if7, 120);
    EXPECT_EQ(services.getNetworkInterface(instance)->index, 4);
    // ServiceList reports the key when the primary interface goes, even though the if7 record
    // keeps the instance; a second removal of interface 4 finds nothing.
    EXPECT_THAT(services.interfaceRemoved(4), ElementsAre(key));
    EXPECT_EQ(services.getNetworkInterface(instance)->index, 7);
    EXPECT_THAT(services.interfaceRemoved(4), IsEmpty());
    EXPECT_TRUE(services.contains(instance));
}

// The primary SRV record need not come first in the table: removing a
// record beside it must leave it the one primary.
TEST_F(RecordTables, removingASecondarySrvRecordKeepsThePrimary)
{
    const NetworkInterface if9 =
        FakeMdnsTransport::interface(9, QStringLiteral("eth9"), {QStringLiteral("10.0.9.5/24")});
    EXPECT_TRUE(targets.addOrUpdate(instance, {instance, 50007, host}, if7, 120));
    EXPECT_FALSE(targets.addOrUpdate(instance, {instance, 50004, host}, if4, 120));
    EXPECT_FALSE(targets.addOrUpdate(instance, {instance, 50009, host}, if9, 120));

    EXPECT_THAT(targets.interfaceRemoved(9), IsEmpty());
    EXPECT_EQ(targets.at(instance)->port, 50007);
    EXPECT_EQ(targets.getNetworkInterface(instance)->index, 7);
    // Data heard on the other interface still waits.
    EXPECT_FALSE(targets.addOrUpdate(instance, {instance, 50044, host}, if4, 120));
    EXPECT_TRUE(targets.addOrUpdate(instance, {instance, 50077, host}, if7, 120));

    // Only the primary's going hands the instance on, once.
    EXPECT_THAT(targets.interfaceRemoved(7), ElementsAre(instance));
    // The if4 record, updated to 50044 while it waited, takes over.
    EXPECT_EQ(targets.at(instance)->port, 50044);
    EXPECT_THAT(targets.interfaceRemoved(4), ElementsAre(instance));
    EXPECT_FALSE(targets.at(instance));
}

TEST_F(RecordTables, movedAddressStaysBehindTheOldPrimary)
{
    const TimePoint heard = now;
    // A second address on the same interface is a new record and reports true, but the first stays
    // primary until it expires at heard + 120 s. second, heard at +10 s, outlives it and then
    // becomes primary.
    EXPECT_TRUE(addresses.addOrUpdate(host, first, if4, 120));
    now += 10s;
    EXPECT_TRUE(addresses.addOrUpdate(host, second, if4, 120));
    EXPECT_EQ(addresses.getPrimaryAddress(host), first);
    now = heard + 121s;
    EXPECT_THAT(addresses.checkTtl(), ElementsAre(host.toLower()));
    EXPECT_EQ(addresses.getPrimaryAddress(host), second);
}

TEST_F(RecordTables, repeatedAddressRenewsAndASecondInterfaceAddsARecord)
{
    EXPECT_TRUE(addresses.addOrUpdate(host, first, if4, 120));
    // The same address on the same interface only renews; the same address on if7 is a record of
    // its own.
    EXPECT_FALSE(addresses.addOrUpdate(host, first, if4, 120));
    EXPECT_TRUE(addresses.addOrUpdate(host, first, if7, 120));
    EXPECT_TRUE(addresses.findEntry(host.toUpper(), first, if7));
    EXPECT_FALSE(addresses.findEntry(host, second, if7));
    EXPECT_FALSE(addresses.addOrUpdate(host, QHostAddress(), if4, 120));
    // One name per record removed.
    now += 121s;
    EXPECT_THAT(addresses.checkTtl(), ElementsAre(host.toLower(), host.toLower()));
}

TEST_F(RecordTables, lookupsIgnoreLetterCase)
{
    services.addOrUpdate(type, key, if4, 120);
    EXPECT_TRUE(services.contains(instance.toUpper()));
    EXPECT_FALSE(services.addOrUpdate(type.toUpper(), instance, if4, 120));

    targets.addOrUpdate(instance.toUpper(), {instance, 50001, host}, if4, 120);
    // Names match regardless of case, but targets keep the name as carried in the SRV data.
    // getServicesFromTarget returns one entry per record, so instance appears twice, once for if4
    // and once for if7.
    EXPECT_EQ(targets.at(key)->name, instance);
    targets.addOrUpdate(instance, {instance, 50001, host}, if7, 120);
    EXPECT_THAT(targets.getServicesFromTarget(host.toUpper()), ElementsAre(instance, instance));

    addresses.addOrUpdate(host.toUpper(), first, if4, 120);
    EXPECT_EQ(addresses.getPrimaryAddress(host.toLower()), first);

    now += 121s;
    EXPECT_THAT(services.checkTtl(), ElementsAre(key));
}

// TTLs of 4294967295, 4501 and 100000 s are all cut to 4500 s: at heard + 4500 s nothing has
// expired, and 1 ms later all three go.
TEST_F(RecordTables, longTtlsCountAs4500Seconds)
{
    const TimePoint heard = now;
    services.addOrUpdate(type, instance, if4, 4294967295u);
    targets.addOrUpdate(instance, {instance, 50001, host}, if4, 4501);
    addresses.addOrUpdate(host, first, if4, 100000);
    now = heard + 4500s;
    EXPECT_THAT(services.checkTtl(), IsEmpty());
    EXPECT_THAT(targets.checkTtl(), IsEmpty());
    EXPECT_THAT(addresses.checkTtl(), IsEmpty());
    now += 1ms;
    EXPECT_THAT(services.checkTtl(), ElementsAre(key));
    EXPECT_THAT(targets.checkTtl(), ElementsAre(instance));
    EXPECT_THAT(addresses.checkTtl(), ElementsAre(host.toLower()));
}

QString nth(int i)
{
    return QStringLiteral("Lumo-%1._oca._udp.local").arg(i);
}

// A full table takes a new name in place of the one nearest to its expiry,
// a name the browser has not resolved before one it has; the bound stays.
TEST_F(RecordTables, fullTableDropsTheNameNearestToItsExpiryUnresolvedFirst)
{
    QSet<QString> resolved{nth(0).toLower(), nth(1).toLower()};
    // The lambda captures the set by reference and returns its current contents, so names inserted
    // later in the test change what the tables see.
    const ResolvedNames resolvedNames = [&] { return resolved; };
    ServiceList services(clock(), resolvedNames);
    ServiceToTarget targets(clock(), resolvedNames);
    TargetToAddress addresses(clock(), resolvedNames);
    // add uses &&, so a failing table stops the calls after it. addresses uses the instance name
    // as host, so one index names an entry in every table.
    const auto add = [&](int i) {
        return services.addOrUpdate(type, nth(i), if4, 120) &&
            targets.addOrUpdate(nth(i), {nth(i), 1, host}, if4, 120) &&
            addresses.addOrUpdate(nth(i), first, if4, 120);
    };
    const auto holds = [&](int i) {
        return services.contains(nth(i)) && targets.at(nth(i)) &&
            !addresses.getPrimaryAddress(nth(i)).isNull();
    };
    const auto holdsNone = [&](int i) {
        return !services.contains(nth(i)) && !targets.at(nth(i)) &&
            addresses.getPrimaryAddress(nth(i)).isNull();
    };
    const TimePoint start = now;
    // Name i is heard at start + i ms, so expiries are ordered by index and the table is full
    // after maxNamesPerTable names.
    for (int i = 0; i < maxNamesPerTable; ++i) {
        now = start + std::chrono::milliseconds(i);
        ASSERT_TRUE(add(i));
    }

    // The resolved names 0 and 1 expire first; the unresolved 2 goes, and
    // is handed back by no cleanup: nothing of it was reported.
    now += 1s;
    EXPECT_TRUE(add(256));
    EXPECT_TRUE(holds(256));
    EXPECT_TRUE(holds(0));
    EXPECT_TRUE(holds(1));
    EXPECT_TRUE(holdsNone(2));
    EXPECT_THAT(services.checkTtl(), IsEmpty());
    EXPECT_THAT(targets.checkTtl(), IsEmpty());
    EXPECT_THAT(addresses.checkTtl(), IsEmpty());

    // A name heard again expires later, on any of its interfaces; a goodbye
    // makes no room.
    services.addOrUpdate(type, nth(3), if7, 120);
    targets.addOrUpdate(nth(3), {nth(3), 1, host}, if7, 120);
    addresses.addOrUpdate(nth(3), second, if7, 120);
    EXPECT_FALSE(services.addOrUpdate(type, nth(300), if4, 0));
    EXPECT_FALSE(targets.addOrUpdate(nth(300), {nth(300), 1, host}, if4, 0));
    EXPECT_FALSE(addresses.addOrUpdate(nth(300), first, if4, 0));
    EXPECT_TRUE(add(257));
    EXPECT_TRUE(holds(3));
    EXPECT_TRUE(holdsNone(4));

    // Among resolved names the nearest to its expiry goes, whatever its
    // service type, and is handed back like an expired one.
    for (int i = 0; i < 260; ++i)
        resolved.insert(nth(i).toLower());
    EXPECT_TRUE(services.addOrUpdate(QStringLiteral("_other._udp.local"), nth(258), if4, 120));
    EXPECT_TRUE(targets.addOrUpdate(nth(258), {nth(258), 1, host}, if4, 120));
    EXPECT_TRUE(addresses.addOrUpdate(nth(258), first, if4, 120));
    EXPECT_TRUE(holdsNone(0));
    EXPECT_THAT(services.checkTtl(), ElementsAre(nth(0).toLower()));
    EXPECT_THAT(targets.checkTtl(), ElementsAre(nth(0)));
    EXPECT_THAT(addresses.checkTtl(), ElementsAre(nth(0).toLower()));

    // Still 256 names in each; name 3 goes twice, with its two records.
    now += 1h;
    // After an hour every entry expires. The count is the bound of names plus one more entry,
    // because name 3 holds records on both if4 and if7.
    EXPECT_EQ(services.checkTtl().size(), maxNamesPerTable + 1);
    EXPECT_EQ(targets.checkTtl().size(), maxNamesPerTable + 1);
    EXPECT_EQ(addresses.checkTtl().size(), maxNamesPerTable + 1);
}

TEST_F(RecordTables, hostKeepsAtMost16Addresses)
{
    // Sixteen addresses on if4 fill the host's quota, and a seventeenth is not stored. The same
    // address on if7 also reports false, although a new interface otherwise adds a record, so the
    // bound counts records across interfaces.
    for (quint32 i = 0; i < maxAddressesPerHost; ++i)
        ASSERT_TRUE(addresses.addOrUpdate(host, QHostAddress(0xc0a80100 + i), if4, 120));
    EXPECT_FALSE(addresses.addOrUpdate(host, QHostAddress(0xc0a801ff), if4, 120));
    EXPECT_FALSE(addresses.findEntry(host, QHostAddress(0xc0a801ff), if4));
    EXPECT_FALSE(addresses.addOrUpdate(host, QHostAddress(0xc0a80100), if7, 120));
    EXPECT_FALSE(addresses.addOrUpdate(host, QHostAddress(0xc0a80100), if4, 120));
}

TEST_F(RecordTables, interfaceRemovedTakesOnlyItsRecords)
{
    services.addOrUpdate(type, instance, if4, 120);
    targets.addOrUpdate(instance, {instance, 50001, host}, if4, 120);
    addresses.addOrUpdate(host, first, if4, 120);
    addresses.addOrUpdate(host, second, if7, 120);

    EXPECT_THAT(services.interfaceRemoved(7), IsEmpty());
    EXPECT_THAT(targets.interfaceRemoved(7), IsEmpty());
    // Only the if4 address goes, and the if7 address becomes primary. ServiceList and
    // ServiceToTarget report nothing for interface 7, where they hold no records.
    EXPECT_THAT(addresses.interfaceRemoved(4), ElementsAre(host.toLower()));
    EXPECT_EQ(addresses.getPrimaryAddress(host), second);
    EXPECT_THAT(services.interfaceRemoved(4), ElementsAre(key));
    EXPECT_THAT(targets.interfaceRemoved(4), ElementsAre(instance));
    EXPECT_FALSE(targets.at(instance));
}

} // namespace
