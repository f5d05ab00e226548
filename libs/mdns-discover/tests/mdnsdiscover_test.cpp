// The browser through its seam: interfaces and received datagrams given by
// the test, sent datagrams read back, expiry on a clock the test moves and
// timers shortened on the event loop.

#include "mdnstestsupport.h"

#include <fake_mdns_transport/fakemdnstransport.h>
#include <mdns-discover/mdnsdiscover.h>
#include <tessel_test/eventloop.h>

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace mdns_discover;
using namespace mdns_test;
using namespace std::chrono_literals;
using tessel_test::waitFor;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

namespace {

const QString peer = QStringLiteral("192.168.1.20");
// The exact bytes each periodic query must carry; the schedule and Bursts tests tell these queries
// apart from follow-up questions by comparing sent datagrams with it.
const QByteArray browseQuery = hex("00 00 00 00 00 01 00 00 00 00 00 00"
                                   "04 5F 6F 63 61 04 5F 75 64 70 05 6C 6F 63 61 6C 00"
                                   "00 0C 00 01");

// Interface indexes handed to FakeMdnsTransport::interface, to deliver() and to sentOn(); they
// match the order of the list built in SetUp.
constexpr int lo = 1;
constexpr int eth = 2;
constexpr int wlan = 3;

// "SRV name" for a message of one question.
QString questionOf(const QByteArray& message)
{
    // A question ends with its two-byte type followed by its two-byte class, so the type sits four
    // bytes from the end; the helper assumes exactly one question and no records after it.
    const quint16 questionType = qFromBigEndian<quint16>(message.constData() + message.size() - 4);
    // Types other than SRV and A are shown as their number, so a mismatch still gives a readable
    // expectation failure.
    const QString typeText = questionType == typeSrv ? QStringLiteral("SRV")
        : questionType == typeA                      ? QStringLiteral("A")
                                                     : QString::number(questionType);
    // Offset 12 skips the fixed DNS header, so readName starts at the question's owner name.
    return typeText + QLatin1Char(' ') + readName(message, 12);
}

// Fixture that owns the browser and keeps a raw pointer to its fake transport, so every test can
// feed datagrams in and read back what was sent.
class Browser : public testing::Test
{
protected:
    // Six interfaces are set up. lo, eth0 and wlan0 are up and can multicast; v6only has no IPv4
    // address; down and p2p each lose one flag. Each test in this file therefore checks which of
    // the six get joins and queries.
    void SetUp() override
    {
        // QSignalSpy can only record arguments of registered metatypes; serviceUpdate carries a
        // QHostAddress.
        qRegisterMetaType<QHostAddress>("QHostAddress");
        // Ownership passes to MdnsDiscover below, so transport stays valid only while browser
        // lives; it is declared after transport so it is destroyed first.
        auto owned = std::make_unique<FakeMdnsTransport>();
        transport = owned.get();
        NetworkInterface v6Only = FakeMdnsTransport::interface(4, QStringLiteral("v6only"),
                                                               {QStringLiteral("fe80::2/64")});
        NetworkInterface down = FakeMdnsTransport::interface(5, QStringLiteral("down"),
                                                             {QStringLiteral("172.16.0.1/16")});
        // Clearing IsUp alone keeps the interface otherwise usable, so any query or join that
        // shows up on index 5 can only come from ignoring the flag.
        down.flags &= ~QNetworkInterface::InterfaceFlags(QNetworkInterface::IsUp);
        NetworkInterface noMulticast = FakeMdnsTransport::interface(
            6, QStringLiteral("p2p"), {QStringLiteral("172.17.0.1/16")});
        // Same idea with CanMulticast: index 6 is up and has IPv4, and only the missing flag
        // should keep it out.
        noMulticast.flags &= ~QNetworkInterface::InterfaceFlags(QNetworkInterface::CanMulticast);
        transport->interfaceList = {
            FakeMdnsTransport::interface(lo, QStringLiteral("lo"), {QStringLiteral("127.0.0.1/8")},
                                         true),
            FakeMdnsTransport::interface(eth, QStringLiteral("eth0"),
                                         {QStringLiteral("fe80::1/64"),
                                          QStringLiteral("192.168.1.10/24"),
                                          QStringLiteral("192.168.1.11/24")}),
            FakeMdnsTransport::interface(wlan, QStringLiteral("wlan0"),
                                         {QStringLiteral("10.0.0.5/24")}),
            v6Only,
            down,
            noMulticast,
        };
        // The clock lambda returns the fixture's now, so tests move time by adding to now; nothing
        // here depends on the wall clock.
        browser = std::make_unique<MdnsDiscover>(QStringList{type}, std::move(owned),
                                                 [this] { return now; });
        // Passes only where a test asks for them.
        browser->setExpiryInterval(1h);
    }

    // Defaults model an on-link peer on eth0 answering from the mDNS port; the parameterised
    // Senders cases override each argument in turn.
    void deliver(const QByteArray& message, int interfaceIndex = eth, const QString& sender = peer,
                 quint16 senderPort = 5353)
    {
        transport->receive(message, QHostAddress(sender), interfaceIndex, senderPort);
    }

    // Gives the three records a service needs in one message: the PTR names the instance, the SRV
    // gives port 50001 and host, and the A gives the address. ttl and address let tests age or
    // move the host.
    QByteArray complete(quint32 ttl = 120, const QString& address = peer) const
    {
        return response(
            {ptr(type, instance, ttl), srv(instance, 50001, host, ttl), a(host, address, ttl)});
    }

    // Decodes every sent datagram with questionOf, so it only suits tests that expect
    // single-question messages.
    QStringList questionsSent() const
    {
        QStringList questions;
        for (const FakeMdnsTransport::Sent& sent : transport->sent)
            questions.append(questionOf(sent.bytes));
        return questions;
    }

    // Counts datagrams sent on one interface, whatever they contain; schedule tests use eth0 only,
    // since lo and wlan0 get the same queries.
    int sentOn(int index) const
    {
        int count = 0;
        // The bool converts to 0 or 1, so this adds one per matching datagram.
        for (const FakeMdnsTransport::Sent& sent : transport->sent)
            count += sent.interfaceIndex == index;
        return count;
    }

    // Starts ten hours past the clock's zero; tests only ever add to it.
    TimePoint now = TimePoint() + 10h;
    // Raw, non-owning view of the transport moved into browser in SetUp.
    FakeMdnsTransport* transport = nullptr;
    std::unique_ptr<MdnsDiscover> browser;
};

// Schedules.

TEST_F(Browser, firstQueryLeavesAtOnceOnEveryMulticastInterface)
{
    // The first query leaves during startDiscovery itself, so nothing has to be waited for. The
    // arguments are the period and the number of quick queries.
    browser->startDiscovery(1h, 1);
    // Three, not six: v6only has no IPv4 source, down is not up and p2p cannot multicast.
    ASSERT_EQ(transport->sent.size(), 3);
    const QList<std::pair<int, QString>> expected = {{lo, QStringLiteral("127.0.0.1")},
                                                     {eth, QStringLiteral("192.168.1.10")},
                                                     {wlan, QStringLiteral("10.0.0.5")}};
    for (int i = 0; i < 3; ++i) {
        const FakeMdnsTransport::Sent& sent = transport->sent[i];
        EXPECT_EQ(sent.interfaceIndex, expected[i].first);
        EXPECT_EQ(sent.source, QHostAddress(expected[i].second));
        EXPECT_EQ(sent.sourcePort, 5353);
        EXPECT_EQ(sent.destination, QHostAddress(QStringLiteral("224.0.0.251")));
        EXPECT_EQ(sent.destinationPort, 5353);
        EXPECT_EQ(sent.bytes, browseQuery);
    }
}

// One row of the schedule table. queries is the eth0 count the test waits for; more says whether
// the count may keep growing.
struct ScheduleCase
{
    const char* name;
    unsigned int quickQueries;
    std::chrono::milliseconds quickInterval;
    std::chrono::milliseconds interval;
    int queries; // that come, and no more while the loop runs a while
    bool more;   // more follow
    friend void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
};

class Schedule : public Browser, public testing::WithParamInterface<ScheduleCase>
{};

// Sets the quick spacing before starting, since startDiscovery sends the first query at once and
// schedules the rest from these values.
TEST_P(Schedule, quickQueriesThenThePeriod)
{
    const ScheduleCase& c = GetParam();
    browser->setQuickQueryInterval(c.quickInterval);
    browser->startDiscovery(c.interval, c.quickQueries);
    EXPECT_EQ(sentOn(eth), 1);
    // waitFor spins the event loop until the predicate holds or it gives up, so the real timers
    // fire here.
    ASSERT_TRUE(waitFor([&] { return sentOn(eth) >= c.queries; }));
    // With more set the periodic timer keeps firing, so an upper bound would be flaky and is only
    // checked for the finite cases.
    if (!c.more) {
        // Ten quick intervals more bring nothing.
        QTest::qWait(int(10 * c.quickInterval.count()));
        EXPECT_EQ(sentOn(eth), c.queries);
    }
}

// The name generator turns each row's name into the test name suffix, so names must stay valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Browser, Schedule,
                         testing::Values(
                             // The period is an hour: only the quick queries come.
                             ScheduleCase{"twoQuick", 2, 10ms, 1h, 2, false},
                             ScheduleCase{"threeQuick", 3, 10ms, 1h, 3, false},
                             // The quick spacing is an hour: the period starts at once.
                             ScheduleCase{"noneQuickUsesThePeriod", 0, 1h, 10ms, 4, true},
                             ScheduleCase{"oneQuickUsesThePeriod", 1, 1h, 10ms, 4, true},
                             ScheduleCase{"periodAfterTheQuickOnes", 3, 10ms, 30ms, 6, true}),
                         [](const testing::TestParamInfo<ScheduleCase>& info) {
                             return info.param.name;
                         });

// Joining and binding.

TEST_F(Browser, joinsOnceAtStartAndBeforeEveryQueryWhenRejoining)
{
    // The dbg spy records every diagnostic line in order; the index checks below depend on that
    // order: bind first, then one join per interface in list order.
    QSignalSpy dbg(browser.get(), &MdnsDiscover::dbg);
    EXPECT_EQ(browser->initNetworking(),
              std::make_pair(true, QStringLiteral("Binding to 0.0.0.0:5353 succeeded.")));
    // Every interface up and able to multicast, the IPv6-only one too.
    ASSERT_EQ(transport->joins.size(), 4);
    EXPECT_EQ(transport->joins[1].group, QHostAddress(QStringLiteral("224.0.0.251")));
    EXPECT_EQ(transport->joins[1].interfaceIndex, eth);
    // Entry 0 is the bind message and entry 1 the join on lo, so entry 2 is eth0's join.
    EXPECT_EQ(
        dbg.at(2).at(0).toString(),
        QStringLiteral("Joining the multicast group 224.0.0.251 on interface eth0 succeeded."));

    browser->setQuickQueryInterval(5ms);
    browser->startDiscovery(1h, 2);
    // With auto-rejoin off (the default seen here), starting discovery joins nothing more.
    EXPECT_EQ(transport->joins.size(), 4);
    ASSERT_TRUE(waitFor([&] { return sentOn(eth) == 2; }));
    EXPECT_EQ(transport->binds, 1);

    browser->setAutoRejoinMulticastGroupOnEachDiscoveryEnabled(true);
    // Auto-rejoin now adds one join per interface before each of the two queries: 4 + 2 × 4 = 12.
    browser->startDiscovery(1h, 2);
    ASSERT_TRUE(waitFor([&] { return sentOn(eth) == 4; }));
    EXPECT_EQ(transport->joins.size(), 12);
}

TEST_F(Browser, joinFailureIsReportedOnlyAtTheFirstJoinAndRetriedWhenSending)
{
    // The fake refuses joins on wlan0 only and counts each refused attempt.
    transport->refusedJoins = {wlan};
    QSignalSpy dbg(browser.get(), &MdnsDiscover::dbg);
    browser->initNetworking();
    const QString failed =
        QStringLiteral("Joining the multicast group 224.0.0.251 on interface wlan0 failed.");
    EXPECT_EQ(dbg.at(3).at(0).toString(), failed);
    // With one interface refused, the dbg order is bind, lo, eth0, wlan0, so the failure is entry
    // 3.
    EXPECT_EQ(transport->refusedJoinAttempts, 1);

    browser->setAutoRejoinMulticastGroupOnEachDiscoveryEnabled(true);
    dbg.clear();
    browser->startDiscovery(1h, 1);
    // Once by the re-join, once before sending on it.
    EXPECT_EQ(transport->refusedJoinAttempts, 3);
    // The query still goes out on wlan0 though its join fails.
    EXPECT_EQ(sentOn(wlan), 1);
    for (const QList<QVariant>& args : dbg)
        EXPECT_NE(args.at(0).toString(), failed);
}

TEST_F(Browser, bindFailureIsReportedAndTriedAgainAtEveryQuery)
{
    // The fake rejects every bind until the test sets this back.
    transport->bindWorks = false;
    EXPECT_EQ(browser->initNetworking(),
              std::make_pair(false, QStringLiteral("Binding to 0.0.0.0:5353 failed.")));
    EXPECT_THAT(transport->joins, IsEmpty());

    browser->setQuickQueryInterval(5ms);
    browser->startDiscovery(1h, 2);
    // Queries still leave, from sockets of their own.
    EXPECT_EQ(sentOn(eth), 1);
    // Any bind count above one shows that sending the first query tried binding again after
    // initNetworking failed.
    const int binds = transport->binds;
    EXPECT_GT(binds, 1);
    transport->bindWorks = true;
    ASSERT_TRUE(waitFor([&] { return sentOn(eth) == 2; }));
    // Exactly one more bind, made before the second query, and from then on joins happen, since
    // the shared socket now exists.
    EXPECT_EQ(transport->binds, binds + 1);
    EXPECT_FALSE(transport->joins.isEmpty());
}

// Evaluation.

TEST_F(Browser, completeResponseIsReportedOnceAndAgainAtTheNextPtr)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    // A full response reports the service with no follow-up question, because nothing is missing.
    deliver(complete());
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.at(0).at(0).toString(), instance);
    EXPECT_EQ(updates.at(0).at(1).value<QHostAddress>(), QHostAddress(peer));
    EXPECT_EQ(updates.at(0).at(2).value<ushort>(), 50001);
    EXPECT_THAT(transport->sent, IsEmpty());

    // A PTR alone repeats the update with the stored SRV and A data, so arguments equal the first
    // update exactly.
    deliver(response({ptr(type, instance)}));
    ASSERT_EQ(updates.size(), 2);
    // QSignalSpy stores each emission as a list of QVariants, so this compares all three arguments
    // at once.
    EXPECT_EQ(updates.at(1), updates.at(0));
    // An SRV or A record repeated unchanged brings nothing.
    deliver(response({srv(instance, 50001, host), a(host, peer)}));
    EXPECT_EQ(updates.size(), 2);
}

TEST_F(Browser, ptrOwnerCountsInAnyCaseAndOtherTypesAreIgnored)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    // Three checks at once: the PTR for another service type is dropped, the PTR whose owner is
    // the type in upper case still counts, and the update uses the instance name as sent.
    deliver(
        response({ptr(QStringLiteral("_http._tcp.local"), QStringLiteral("web._http._tcp.local")),
                  ptr(type.toUpper(), instance), srv(instance, 50001, host), a(host, peer)}));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.at(0).at(0).toString(), instance);
}

TEST_F(Browser, missingSrvAndAAreAskedForOnTheInterfaceTheyWereHeardOn)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    // The PTR names an instance with no SRV yet, so the browser asks for it straight away, on the
    // interface and from the source address the PTR arrived on.
    deliver(response({ptr(type, instance)}));
    ASSERT_EQ(transport->sent.size(), 1);
    EXPECT_EQ(transport->sent[0].interfaceIndex, eth);
    EXPECT_EQ(transport->sent[0].source, QHostAddress(QStringLiteral("192.168.1.10")));
    // The expected message is one header counting a single question plus an SRV question for the
    // instance name.
    EXPECT_EQ(transport->sent[0].bytes,
              buildHeader(1) + buildQuestion({instance, RecordType::SRV, 1}));

    deliver(response({srv(instance, 50001, host)}));
    ASSERT_EQ(transport->sent.size(), 2);
    EXPECT_EQ(transport->sent[1].interfaceIndex, eth);
    // The SRV's target host has no address, so the next question asks for its A record.
    EXPECT_EQ(questionOf(transport->sent[1].bytes), QStringLiteral("A ") + host);
    EXPECT_THAT(updates, IsEmpty());

    deliver(response({a(host, peer)}));
    EXPECT_EQ(updates.size(), 1);
    EXPECT_EQ(transport->sent.size(), 2);
}

TEST_F(Browser, srvAndAWithoutPtrReportNothingButTheAddressIsKept)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    // SRV and A arrive before any PTR for the instance, so no update and no question yet.
    deliver(response({srv(instance, 50001, host), a(host, peer)}));
    EXPECT_THAT(updates, IsEmpty());
    EXPECT_THAT(transport->sent, IsEmpty());

    // The SRV record did not count: it is asked for; the address is known.
    deliver(response({ptr(type, instance)}));
    EXPECT_THAT(questionsSent(), ElementsAre(QStringLiteral("SRV ") + instance));
    deliver(response({srv(instance, 50001, host)}));
    EXPECT_EQ(updates.size(), 1);
}

TEST_F(Browser, portZeroIsNeverReported)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    // The message is complete apart from a port of zero, yet it brings neither an update nor a
    // question for the SRV.
    deliver(response({ptr(type, instance), srv(instance, 0, host), a(host, peer)}));
    EXPECT_THAT(updates, IsEmpty());
    EXPECT_THAT(transport->sent, IsEmpty());
}

TEST_F(Browser, goodbyeGivesOneMoreUpdateThenRemovalInLowerCase)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    QSignalSpy removals(browser.get(), &MdnsDiscover::serviceRemoved);
    QSignalSpy dbg(browser.get(), &MdnsDiscover::dbg);
    deliver(complete());
    // A PTR with TTL 0 is a goodbye: it still gives one update, and the removal waits for the next
    // expiry pass.
    deliver(response({ptr(type, instance, 0)}));
    EXPECT_EQ(updates.size(), 2);
    EXPECT_THAT(removals, IsEmpty());

    // Moving the clock past the goodbye and shortening the pass interval lets the next pass see
    // the record as expired.
    now += 1ms;
    browser->setExpiryInterval(1ms);
    ASSERT_TRUE(waitFor([&] { return removals.size() == 1; }));
    // The removal carries key, not instance; the test name says the key is lower case.
    EXPECT_EQ(removals.at(0).at(0).toString(), key);
    EXPECT_EQ(updates.size(), 2);
    QStringList texts;
    for (const QList<QVariant>& args : dbg)
        texts.append(args.at(0).toString());
    EXPECT_THAT(texts, Contains(QStringLiteral("Service %1 timed out").arg(key)));

    // Heard again, it starts over.
    deliver(complete());
    EXPECT_EQ(updates.size(), 3);
}

TEST_F(Browser, expiredAddressIsAskedForAndNothingIsRemoved)
{
    QSignalSpy removals(browser.get(), &MdnsDiscover::serviceRemoved);
    deliver(response(
        {ptr(type, instance, 4500), srv(instance, 50001, host, 4500), a(host, peer, 120)}));
    // 121 seconds passes the A record's 120-second TTL but not the 4500-second PTR and SRV, so
    // only the address is stale.
    now += 121s;
    browser->setExpiryInterval(1ms);
    ASSERT_TRUE(waitFor([&] { return !transport->sent.isEmpty(); }));
    EXPECT_EQ(questionOf(transport->sent[0].bytes), QStringLiteral("A ") + host);
    EXPECT_THAT(removals, IsEmpty());
}

TEST_F(Browser, readingEndedByABadRecordIsEvaluatedAtTheNextPass)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    QByteArray message = complete();
    // Byte 11 is the low byte of the header's additional-record count. complete() has none, so
    // this sets it to one, matching the record appended below.
    message[11] = 1; // one additional record: an OPT record, root owner
    message += record(hex("00"), typeOpt, 0, u16(0));
    // Delivery alone yields no update, although the PTR, SRV and A records come first in the
    // message.
    deliver(message);
    EXPECT_THAT(updates, IsEmpty());

    browser->setExpiryInterval(1ms);
    // The next expiry pass looks at what was stored and reports the service then.
    ASSERT_TRUE(waitFor([&] { return updates.size() == 1; }));
    EXPECT_EQ(updates.at(0).at(0).toString(), instance);
}

TEST_F(Browser, movedAddressIsReportedOnlyOnceTheOldOneHasGone)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    deliver(response(
        {ptr(type, instance, 4500), srv(instance, 50001, host, 4500), a(host, peer, 120)}));
    // A second address for the same host with a longer TTL; the update that follows still gives
    // the old address, since it has not yet expired.
    deliver(response({a(host, QStringLiteral("192.168.1.30"), 4500)}));
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates.at(1).at(1).value<QHostAddress>(), QHostAddress(peer));

    // After 121 s the 120-second old address expires, and the pass reports the service again with
    // the remaining 192.168.1.30.
    now += 121s;
    browser->setExpiryInterval(1ms);
    ASSERT_TRUE(waitFor([&] { return updates.size() == 3; }));
    EXPECT_EQ(updates.at(2).at(1).value<QHostAddress>(),
              QHostAddress(QStringLiteral("192.168.1.30")));
}

TEST_F(Browser, lostInterfaceTakesItsRecordsAtTheNextBrowseQuery)
{
    const QString other = QStringLiteral("Lumo-5678._oca._udp.local");
    const QString otherHost = QStringLiteral("lumo-5678.local");
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    QSignalSpy removals(browser.get(), &MdnsDiscover::serviceRemoved);
    QSignalSpy dbg(browser.get(), &MdnsDiscover::dbg);
    browser->initNetworking();
    // instance is heard entirely on wlan0, from an address in wlan0's subnet.
    deliver(complete(120, QStringLiteral("10.0.0.20")), wlan, QStringLiteral("10.0.0.20"));
    // Announced on eth0, its address heard on wlan0.
    deliver(response({ptr(type, other), srv(other, 50002, otherHost)}));
    deliver(response({a(otherHost, QStringLiteral("10.0.0.21"))}), wlan,
            QStringLiteral("10.0.0.21"));
    ASSERT_EQ(updates.size(), 2);

    // Index 2 in the list is wlan0, interface index 3.
    transport->interfaceList.removeAt(2);
    transport->sent.clear();
    browser->startDiscovery(1h, 1);
    // The next browse query lists interfaces again and finds only lo and eth0 able to send.
    EXPECT_EQ(transport->sent.size(), 2);
    QStringList texts;
    for (const QList<QVariant>& args : dbg)
        texts.append(args.at(0).toString());
    EXPECT_THAT(texts, Contains(QStringLiteral("Interface with index 3 was removed.")));

    browser->setExpiryInterval(1ms);
    // instance was heard only on wlan0, so it is removed; other keeps its eth0 PTR and SRV and
    // only loses its wlan0 address.
    ASSERT_TRUE(waitFor([&] { return removals.size() == 1; }));
    EXPECT_EQ(removals.at(0).at(0).toString(), key);
    // Instead of removing other, the browser asks again for its host's address, and no new update
    // follows.
    EXPECT_THAT(questionsSent(), Contains(QStringLiteral("A ") + otherHost));
    EXPECT_EQ(updates.size(), 2);
}

// What is believed.

struct SenderCase
{
    const char* name;
    QString sender;
    quint16 senderPort;
    int interfaceIndex;
    quint16 flags;
    bool accepted;
    friend void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }
};

class Senders : public Browser, public testing::WithParamInterface<SenderCase>
{};

// Each row varies one trait of an otherwise valid response; rejected rows must also cause no
// follow-up question.
TEST_P(Senders, onlyPlainResponsesFromPort5353OnTheLinkCount)
{
    const SenderCase& c = GetParam();
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    const QString address = c.interfaceIndex == lo ? QStringLiteral("127.0.0.1") : peer;
    deliver(response({ptr(type, instance), srv(instance, 50001, host), a(host, address)}, c.flags),
            c.interfaceIndex, c.sender, c.senderPort);
    EXPECT_EQ(updates.size(), c.accepted ? 1 : 0);
    if (!c.accepted)
        EXPECT_THAT(transport->sent, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Browser, Senders,
    testing::Values(
        SenderCase{"onLink", peer, 5353, eth, responseFlags, true},
        SenderCase{"otherPort", peer, 5354, eth, responseFlags, false},
        SenderCase{"otherHostOnTheLink", QStringLiteral("192.168.1.254"), 5353, eth, responseFlags,
                   true},
        SenderCase{"offLink", QStringLiteral("192.168.2.20"), 5353, eth, responseFlags, false},
        SenderCase{"subnetOfAnotherInterface", QStringLiteral("10.0.0.20"), 5353, eth,
                   responseFlags, false},
        SenderCase{"unknownInterface", peer, 5353, 9, responseFlags, false},
        SenderCase{"noInterface", peer, 5353, 0, responseFlags, false},
        SenderCase{"plainFlags", peer, 5353, eth, 0x8000, true},
        SenderCase{"opcodeNotZero", peer, 5353, eth, responseFlags | 0x0800, false},
        SenderCase{"responseCodeNotZero", peer, 5353, eth, responseFlags | 0x0002, false},
        SenderCase{"loopback", QStringLiteral("127.0.0.1"), 5353, lo, responseFlags, true},
        SenderCase{"loopbackSenderOnEth", QStringLiteral("127.0.0.1"), 5353, eth, responseFlags,
                   false}),
    [](const testing::TestParamInfo<SenderCase>& info) { return info.param.name; });

struct AddressCase
{
    const char* name;
    QString address;
    int interfaceIndex;
    bool stored;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
};

class HostAddresses : public Browser, public testing::WithParamInterface<AddressCase>
{};

// The sender stays on-link (loopback on lo), so only the A record's address decides the outcome.
TEST_P(HostAddresses, onlyUnicastAddressesAreStored)
{
    const AddressCase& c = GetParam();
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    const QString sender = c.interfaceIndex == lo ? QStringLiteral("127.0.0.1") : peer;
    deliver(response({ptr(type, instance), srv(instance, 50001, host), a(host, c.address)}),
            c.interfaceIndex, sender);
    if (c.stored) {
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates.at(0).at(1).value<QHostAddress>(), QHostAddress(c.address));
    } else {
        // The record is skipped; the rest of the message counts.
        EXPECT_THAT(updates, IsEmpty());
        // A rejected address is treated as if no A had come, so the browser asks for the host's A
        // record.
        EXPECT_THAT(questionsSent(), ElementsAre(QStringLiteral("A ") + host));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Browser, HostAddresses,
    testing::Values(AddressCase{"unicast", peer, eth, true},
                    AddressCase{"addressOfAnotherSubnet", QStringLiteral("10.1.2.3"), eth, true},
                    AddressCase{"multicast", QStringLiteral("224.0.0.251"), eth, false},
                    AddressCase{"broadcast", QStringLiteral("255.255.255.255"), eth, false},
                    AddressCase{"subnetBroadcast", QStringLiteral("192.168.1.255"), eth, false},
                    AddressCase{"any", QStringLiteral("0.0.0.0"), eth, false},
                    AddressCase{"loopbackOnEth", QStringLiteral("127.0.0.1"), eth, false},
                    AddressCase{"loopbackOnLoopback", QStringLiteral("127.0.0.1"), lo, true}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// Forged names take their place one after the other, each in place of the
// oldest; the bound stays, and what is dropped is reported gone.
TEST_F(Browser, hostileFloodKeepsEveryTableAtItsBound)
{
    QSignalSpy updates(browser.get(), &MdnsDiscover::serviceUpdate);
    QSignalSpy removals(browser.get(), &MdnsDiscover::serviceRemoved);
    // More than maxNamesPerTable, so forged - maxNamesPerTable of the oldest names must be pushed
    // out.
    constexpr int forged = 300;
    for (int i = 0; i < forged; ++i) {
        const QString name = QStringLiteral("Fake-%1._oca._udp.local").arg(i);
        const QString target = QStringLiteral("fake-%1.local").arg(i);
        // Each name gets a later time, so the age order matches the loop order and the oldest one
        // is i = 0.
        now += 1ms;
        deliver(response({ptr(type, name), srv(name, 1, target), a(target, peer)}));
    }
    EXPECT_EQ(updates.size(), forged);
    EXPECT_THAT(transport->sent, IsEmpty());

    browser->setExpiryInterval(1ms);
    // Dropped entries are reported at the next expiry pass, not when pushed out, and none of them
    // triggers a question.
    ASSERT_TRUE(waitFor([&] { return removals.size() == forged - maxNamesPerTable; }));
    // Removals come oldest first, in lower case, though the forged names start with a capital
    // letter.
    for (int i = 0; i < forged - maxNamesPerTable; ++i)
        EXPECT_EQ(removals.at(i).at(0).toString(),
                  QStringLiteral("fake-%1._oca._udp.local").arg(i));

    now += 1ms;
    // The genuine service still gets in and reported, and in turn pushes out the next-oldest
    // forged name.
    deliver(complete());
    EXPECT_EQ(updates.size(), forged + 1);
    EXPECT_EQ(updates.last().at(0).toString(), instance);
    // The entry pushed out now is index forged - maxNamesPerTable, the oldest one still stored.
    ASSERT_TRUE(waitFor([&] { return removals.size() == forged - maxNamesPerTable + 1; }));
    EXPECT_EQ(removals.last().at(0).toString(),
              QStringLiteral("fake-%1._oca._udp.local").arg(forged - maxNamesPerTable));
    EXPECT_THAT(transport->sent, IsEmpty());
}

// A burst of forged names, long-lived, fills the tables; a loudspeaker that
// comes up afterwards answers the next browse query and is found at once.
struct BurstCase
{
    const char* name;
    bool withPtr;
    bool withSrv;
    bool withA;
    friend void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }
};

class Bursts : public Browser, public testing::WithParamInterface<BurstCase>
{};

// With every table full of long-lived forged entries, the real service must still be found when it
// answers the second browse query, not an hour later.
TEST_P(Bursts, loudspeakerIsFoundWithinOneQueryCycle)
{
    const BurstCase& c = GetParam();
    QStringList reported;
    int browseQueriesWhenReported = 0;
    // Matches only eth0 browse queries, since the same query also goes out on lo and wlan0 and
    // follow-up questions differ in bytes.
    const auto isBrowseQuery = [](const FakeMdnsTransport::Sent& sent) {
        return sent.interfaceIndex == eth && sent.bytes == browseQuery;
    };
    const auto browseQueries = [&] {
        int count = 0;
        for (const FakeMdnsTransport::Sent& sent : transport->sent)
            count += isBrowseQuery(sent);
        return count;
    };
    // Records the number of browse queries sent at the moment instance is first reported.
    QObject::connect(browser.get(), &MdnsDiscover::serviceUpdate, [&](const QString& name) {
        reported.append(name);
        if (name == instance)
            browseQueriesWhenReported = browseQueries();
    });
    browser->setExpiryInterval(5ms);
    browser->setQuickQueryInterval(20ms);
    // The first query at once, the second after the quick interval, the
    // next an hour later.
    browser->startDiscovery(1h, 2);

    for (int i = 0; i < maxNamesPerTable; ++i) {
        const QString name = QStringLiteral("Fake-%1._oca._udp.local").arg(i);
        const QString target = QStringLiteral("fake-%1.local").arg(i);
        QList<QByteArray> records;
        if (c.withPtr)
            records << ptr(type, name, 4500);
        if (c.withSrv)
            records << srv(name, 1, target, 4500);
        if (c.withA)
            records << a(target, peer, 4500);
        deliver(response(records));
    }
    const bool allRecords = c.withPtr && c.withSrv && c.withA;
    EXPECT_EQ(reported.size(), allRecords ? maxNamesPerTable : 0);

    // The loudspeaker answers the browse queries from now on, as a
    // responder on the network would, after the query has left.
    const int firstAnswered = transport->sent.size();
    // datagramSent carries the index into sent. Queuing the reply means it arrives after the send
    // has returned, the way a real responder's would. Only queries sent after the burst are
    // answered.
    QObject::connect(
        transport, &FakeMdnsTransport::datagramSent, browser.get(),
        [&](int index) {
            if (index >= firstAnswered && isBrowseQuery(transport->sent.at(index)))
                deliver(complete());
        },
        Qt::QueuedConnection);

    // Needs the 20 ms quick interval and the 5 ms expiry passes to run on the event loop.
    ASSERT_TRUE(waitFor([&] { return reported.contains(instance); }));
    // Found on the second browse query, after the burst, so full tables do not keep a new
    // responder out.
    EXPECT_EQ(browseQueriesWhenReported, 2);
}

INSTANTIATE_TEST_SUITE_P(Browser, Bursts,
                         testing::Values(BurstCase{"completeNames", true, true, true},
                                         BurstCase{"ptrOnly", true, false, false},
                                         BurstCase{"ptrAndSrv", true, true, false},
                                         BurstCase{"addressesOnly", false, false, true}),
                         [](const testing::TestParamInfo<BurstCase>& info) {
                             return info.param.name;
                         });

// Interfaces.

TEST_F(Browser, receivedResponsesReadTheKeptInterfaceList)
{
    const QString other = QStringLiteral("Lumo-5678._oca._udp.local");
    const QString otherHost = QStringLiteral("lumo-5678.local");
    const QString eth1Peer = QStringLiteral("192.168.7.20");
    QStringList reported;
    QObject::connect(browser.get(), &MdnsDiscover::serviceUpdate,
                     [&](const QString& name) { reported.append(name); });
    browser->initNetworking();
    // Baseline count of interface listings after initNetworking; receiving should reuse the kept
    // list.
    const int listed = transport->listings;
    for (int i = 0; i < 20; ++i)
        deliver(complete());
    EXPECT_EQ(reported.size(), 20);
    // Twenty deliveries list interfaces no more times, so received responses check against the
    // stored list.
    EXPECT_EQ(transport->listings, listed);

    // A new interface is seen once the list is a second old.
    transport->interfaceList.append(FakeMdnsTransport::interface(
        7, QStringLiteral("eth1"), {QStringLiteral("192.168.7.10/24")}));
    const QByteArray fromEth1 =
        response({ptr(type, other), srv(other, 50002, otherHost), a(otherHost, eth1Peer)});
    // Index 7 is not yet in the kept list, so this response is dropped and does not start a
    // listing.
    deliver(fromEth1, 7, eth1Peer);
    EXPECT_THAT(reported, Not(Contains(other)));
    EXPECT_EQ(transport->listings, listed);
    // Once the list is one second old, the next response from an unknown interface lists again and
    // finds eth1.
    now += 1s;
    deliver(fromEth1, 7, eth1Peer);
    EXPECT_THAT(reported, Contains(other));
    EXPECT_EQ(transport->listings, listed + 1);

    // Senders off every link make them listed at most once a second.
    now += 1s;
    // Twenty off-link senders after another second make one listing, not twenty.
    for (int i = 0; i < 20; ++i)
        deliver(complete(), eth, QStringLiteral("192.168.2.20"));
    EXPECT_EQ(transport->listings, listed + 2);

    // Every browse query lists them.
    browser->startDiscovery(1h, 1);
    // startDiscovery always lists interfaces, whatever the list's age.
    EXPECT_EQ(transport->listings, listed + 3);
}

} // namespace
