/*
 * Tests the notifier end to end against the loopback server, and tests the endpoint and record
 * helpers on their own. Most tests build a notifier, wait until its log shows a finished check,
 * then inspect the log, the server's recorded requests, the stored record and the
 * updateAvailableChanged signal. The stored-record cases derive records from the two reference
 * records by rewriting bytes and recomputing the hash, so each case exercises one loading rule. In
 * an external build the verdict lines show the current version as 1.1.1.
 */
#include "notifierfixture.h"
#include "swupdatenotifier_p.h"

#include <sw-update-controller/swupdateinfo.h>

#include <common/projectbuildinfo.h>
#include <serialisation/hash.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtEndian>

namespace {

using namespace SwUpdateTest;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSubsetOf;
using testing::Not;
using testing::StartsWith;

// Reference bytes of the stored record. They are checked by encoding and by reading back, and
// compared as hex so that a mismatch prints readably.
const QByteArray RecordWithoutDate = QByteArray::fromHex("0300000000000000debf94cd000000");
const QByteArray RecordOf20250101 =
    QByteArray::fromHex("0c000000000000003b020f9700000100058c250000000000");

class SwUpdateNotifierTest : public NotifierFixture
{
protected:
    void SetUp() override
    {
        NotifierFixture::SetUp();
        // Created after the fixture's setup and dropped in TearDown, so a single test can reset it
        // early to run without build information.
        buildInfo = std::make_unique<ProjectBuildInfo>();
    }

    void TearDown() override { buildInfo.reset(); }

    std::unique_ptr<ProjectBuildInfo> buildInfo;
};

TEST_F(SwUpdateNotifierTest, FirstStartStoresARecordWithoutDateThenTheDayOfTheCheck)
{
    // Pins the sizes the byte-rewriting helpers rely on: withDay writes eight bytes starting at
    // offset 16, which needs all 24.
    ASSERT_EQ(RecordWithoutDate.size(), 15);
    ASSERT_EQ(RecordOf20250101.size(), 24);

    // A served manifest and a 404 must both end with the same stored day.
    for (const int status : {200, 404}) {
        SCOPED_TRACE(status);
        // Each pass removes the record and clears the log, so the second pass also starts as a
        // first start.
        QSettings().remove(QStringLiteral("sw-update-notifier-settings"));
        tessel_test::LogCapture::instance().clear();
        server.setAnswer({status, manifestBody("1.1.2")});

        const auto notifier = makeNotifier();
        EXPECT_THAT(log(),
                    Contains("W Couldn't find settings for sw update notifier! (First start?)"));
        // The record without a date is written during construction, before any check has finished.
        EXPECT_EQ(stored().toHex(), RecordWithoutDate.toHex());
        EXPECT_EQ(notifier->lastCheckedForUpdate(), std::nullopt);

        // Successful or not, a completed check stores its day.
        ASSERT_TRUE(waitForChecks(1));
        EXPECT_EQ(stored().toHex(), RecordOf20250101.toHex());
        EXPECT_EQ(notifier->lastCheckedForUpdate(), QDate(2025, 1, 1));
    }
}

struct StoredCase
{
    const char* name;
    QVariant value;
    // What lastCheckedForUpdate must report right after construction.
    std::optional<QDate> loaded;
    // The line loading logs, if any; then the record is replaced by one
    // without a date.
    const char* error;
};

void PrintTo(const StoredCase& storedCase, std::ostream* os)
{
    *os << storedCase.name;
}

// A record with its hash made to fit whatever the payload now holds.
QByteArray rehashed(QByteArray record)
{
    // Hashes every byte from offset 12 to the end and writes the result as four little-endian
    // bytes at offset 8. A hand-edited payload then still passes the hash check.
    const quint32 hash = quint32(StructIO::ssHashRaw(record.constData() + 12, record.size() - 12));
    qToLittleEndian(hash, record.data() + 8);
    return record;
}

QByteArray withByte(QByteArray record, int index, char value)
{
    record[index] = value;
    return record;
}

QByteArray withDay(qint64 julianDay)
{
    QByteArray record = RecordOf20250101;
    // Puts the day as eight little-endian bytes at offset 16 of the dated record, then rehashes so
    // that only the day is under test.
    qToLittleEndian(julianDay, record.data() + 16);
    return rehashed(record);
}

const char* const DecodeError = "E Failed to load sw update notifier settings from qsettings!";
const char* const TypeError =
    "E Couldn't load settings for sw update notifier! (Is not QByteArray. Corrupted data?)";

class StoredRecord : public NotifierFixture, public testing::WithParamInterface<StoredCase>
{};

TEST_P(StoredRecord, LoadsOrIsReplaced)
{
    const StoredCase& storedCase = GetParam();
    // Any QVariant is written, not only bytes, so the Text and Number cases reach the type check.
    QSettings().setValue(QStringLiteral("sw-update-notifier-settings"), storedCase.value);
    // Make the stored value come back as it would after a restart.
    QSettings().sync();

    const auto notifier = makeNotifier();
    EXPECT_EQ(notifier->lastCheckedForUpdate(), storedCase.loaded);
    if (storedCase.error) {
        EXPECT_THAT(log(), Contains(storedCase.error));
        // After a failed load the notifier replaces the value with the record without a date,
        // whatever type the value had.
        EXPECT_EQ(stored().toHex(), RecordWithoutDate.toHex());
    } else {
        EXPECT_THAT(log(), AllOf(Not(Contains(DecodeError)), Not(Contains(TypeError))));
        // A record that loads is left as stored, trailing bytes included.
        EXPECT_EQ(stored(), storedCase.value.toByteArray());
    }
}

// Loading cases keep their bytes. Trailing bytes are ignored, a flag byte of 2 with a matching
// hash still reads as a date, and a day outside the accepted range reads as no date without
// logging an error. A changed hash or payload byte, a cut record, the HugeLength record and an
// empty byte array are decode errors; a string or a number is a type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredRecord,
    testing::Values(
        StoredCase{"WithDate", RecordOf20250101, QDate(2025, 1, 1), nullptr},
        StoredCase{"WithoutDate", RecordWithoutDate, std::nullopt, nullptr},
        StoredCase{"TrailingBytesIgnored", RecordOf20250101 + "xyz", QDate(2025, 1, 1), nullptr},
        StoredCase{"FlagTwoMeansADate", rehashed(withByte(RecordOf20250101, 14, 2)),
                   QDate(2025, 1, 1), nullptr},
        StoredCase{"DayBeyondTheRange", withDay(784354017365), std::nullopt, nullptr},
        StoredCase{"DayBeforeTheRange", withDay(-784350574880), std::nullopt, nullptr},
        StoredCase{"LastDayOfTheRange", withDay(784354017364), QDate::fromJulianDay(784354017364),
                   nullptr},
        StoredCase{"ChangedHashByte", withByte(RecordOf20250101, 9, 0x03), std::nullopt,
                   DecodeError},
        StoredCase{"ChangedPayloadByte", withByte(RecordOf20250101, 17, 0x7f), std::nullopt,
                   DecodeError},
        StoredCase{"Truncated", RecordOf20250101.left(20), std::nullopt, DecodeError},
        StoredCase{"HugeLength", withByte(RecordOf20250101, 7, char(0xff)), std::nullopt,
                   DecodeError},
        StoredCase{"Empty", QByteArray(""), std::nullopt, DecodeError},
        StoredCase{"Text", QVariant(QStringLiteral("2025-01-01")), std::nullopt, TypeError},
        StoredCase{"Number", QVariant(12), std::nullopt, TypeError}),
    [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

TEST_F(SwUpdateNotifierTest, SendsOneBareGetAtConstructionAndAtEachTick)
{
    options.checkInterval = 50ms;
    const auto notifier = makeNotifier();
    // The first request goes out at construction; with a 50 ms interval, ticks add the others.
    ASSERT_TRUE(tessel_test::waitFor([this] { return server.requests().size() >= 3; }));
    ASSERT_TRUE(waitForChecks(3));

    // Only headers that Qt adds by default may appear, and host must name the stored endpoint
    // exactly.
    const std::vector<std::string> qtDefaults = {"host", "connection", "accept-encoding",
                                                 "accept-language", "user-agent"};
    for (const LoopbackHttpsServer::Request& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/v0/tessel/latest");
        std::vector<std::string> names;
        for (const auto& header : request.headers) {
            names.push_back(header.first.toStdString());
            if (header.first == "host")
                EXPECT_EQ(header.second, server.hostAndPort().toUtf8());
        }
        EXPECT_THAT(names, IsSubsetOf(qtDefaults));
    }
}

struct OutcomeCase
{
    const char* name;
    QByteArray version;
    std::string verdict;
    bool updateAvailable;
};

void PrintTo(const OutcomeCase& outcomeCase, std::ostream* os)
{
    *os << outcomeCase.name;
}

class Outcome : public SwUpdateNotifierTest, public testing::WithParamInterface<OutcomeCase>
{};

TEST_P(Outcome, IsLoggedAndSignalled)
{
    const OutcomeCase& outcomeCase = GetParam();
    // The query string in the url shows that the info address reaches the signal unchanged.
    server.setAnswer({200, manifestBody(outcomeCase.version, "https://example.com/release?x=1")});
    const auto notifier = makeNotifier();
    // The spy can attach after construction because the check completes later on the event loop.
    QSignalSpy changes(notifier.get(), &SwUpdateNotifier::updateAvailableChanged);
    ASSERT_TRUE(waitForChecks(1));

    // An external build logs neither the address nor the body.
    EXPECT_THAT(log(),
                ElementsAre("W Couldn't find settings for sw update notifier! (First start?)", "D ",
                            "V Attempt 1 (openSSL)",
                            "V SSL session has successfully completed the initial handshake",
                            "E Attempt 1 (openSSL): request succeeded",
                            "V Recieved sw version manifest, parsing...",
                            "V Sw version manifest parsed successfully", outcomeCase.verdict));

    // Exactly one signal for one check. It carries an invalid QVariant when no update is offered.
    ASSERT_EQ(changes.size(), 1);
    const QVariant signalled = changes.at(0).at(0);
    EXPECT_EQ(signalled.isValid(), outcomeCase.updateAvailable);
    EXPECT_EQ(notifier->updateAvailable().isValid(), outcomeCase.updateAvailable);
    // The value read through the meta-object property must agree with the getter.
    EXPECT_EQ(notifier->property("updateAvailable").isValid(), outcomeCase.updateAvailable);
    if (outcomeCase.updateAvailable) {
        ASSERT_EQ(signalled.userType(), qMetaTypeId<SwUpdateInfo>());
        const auto info = signalled.value<SwUpdateInfo>();
        EXPECT_EQ(info.version, SwVersion::fromString(outcomeCase.version.toStdString()));
        EXPECT_EQ(info.infoUrl, "https://example.com/release?x=1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, Outcome,
    testing::Values(
        OutcomeCase{"Newer", "1.1.2", "V Update available: \"1.1.1\" --> \"1.1.2\"", true},
        OutcomeCase{"NewerMajor", "2.0.0", "V Update available: \"1.1.1\" --> \"2.0.0\"", true},
        OutcomeCase{"Same", "1.1.1", "V Sw manifest latest version is the same as current version",
                    false},
        OutcomeCase{"Older", "1.0.99",
                    "W Sw manifest latest version is smaller than current version of software, "
                    "exiting",
                    false}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(SwUpdateNotifierTest, EveryCheckThatParsesSignalsAFailedOneKeepsTheOutcome)
{
    const auto notifier = makeNotifier();
    QSignalSpy changes(notifier.get(), &SwUpdateNotifier::updateAvailableChanged);
    ASSERT_TRUE(waitForChecks(1));
    ASSERT_EQ(changes.size(), 1);

    // A later check that still finds the update tells again.
    notifier->checkForUpdate();
    ASSERT_TRUE(waitForChecks(2));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(1).at(0).isValid());

    // A check that reads nothing leaves the outcome and says nothing.
    server.setAnswer({404, "missing"});
    tessel_test::LogCapture::instance().clear();
    notifier->checkForUpdate();
    ASSERT_TRUE(waitForChecks(1));
    const std::vector<std::string> lines = log();
    // A failed read ends with four lines: the error with its reason, the failed attempt, the
    // decision not to retry, and the end of the check.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(lines[lines.size() - 4], StartsWith("E Failed to query the manifest endpoint: \""));
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre("E Attempt 1 (openSSL): request failed!", "V Don't reattempt",
                            "W could not read sw version manifest, exiting"));
    EXPECT_EQ(changes.size(), 2);
    // The 1.1.2 offer from the earlier checks is still held.
    EXPECT_EQ(notifier->updateAvailable().value<SwUpdateInfo>().version, SwVersion(1, 1, 2));

    // An older version clears it.
    server.setAnswer({200, manifestBody("1.0.0")});
    tessel_test::LogCapture::instance().clear();
    notifier->checkForUpdate();
    ASSERT_TRUE(waitForChecks(1));
    ASSERT_EQ(changes.size(), 3);
    // Clearing the offer also signals, with an invalid value.
    EXPECT_FALSE(changes.at(2).at(0).isValid());
    EXPECT_FALSE(notifier->updateAvailable().isValid());
}

TEST_F(SwUpdateNotifierTest, UntrustedCertificateFailsTheCheck)
{
    // The client does not trust this certificate, so no body is read and no signal is sent, yet
    // the day is still stored.
    server.setPresentUntrustedCertificate(true);
    const auto notifier = makeNotifier();
    QSignalSpy changes(notifier.get(), &SwUpdateNotifier::updateAvailableChanged);
    ASSERT_TRUE(waitForChecks(1));

    std::vector<std::string> lines = log();
    const auto sslErrors = std::find(lines.begin(), lines.end(), "E sslErrors:");
    ASSERT_NE(sslErrors, lines.end());
    ASSERT_NE(sslErrors + 1, lines.end());
    // Each SSL error follows the header on its own line, indented by a tab.
    EXPECT_THAT(sslErrors[1], StartsWith("E \t\""));
    EXPECT_THAT(lines,
                Contains("E Failed to query the manifest endpoint: \"SSL handshake failed\""));
    EXPECT_THAT(lines,
                Not(Contains("V SSL session has successfully completed the initial handshake")));
    EXPECT_EQ(lines.back(), "W could not read sw version manifest, exiting");
    EXPECT_THAT(lines, Contains("E Attempt 1 (openSSL): request failed!"));
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(notifier->updateAvailable().isValid());
    EXPECT_EQ(stored().toHex(), RecordOf20250101.toHex());
}

TEST_F(SwUpdateNotifierTest, RefusesABodyAbove64KiB)
{
    const QByteArray manifest = manifestBody("1.1.2");
    // Pads the manifest with spaces up to exactly 65536 bytes; the test expects the padded body to
    // parse and offer the update.
    const QByteArray atCap = manifest + QByteArray(65536 - manifest.size(), ' ');
    ASSERT_EQ(atCap.size(), 65536);

    struct Case
    {
        const char* name;
        LoopbackHttpsServer::Answer answer;
        bool accepted;
    };
    // The last case sends no Content-Length, so the limit has to be enforced while reading, not
    // only from the header.
    const Case cases[] = {
        {"AtTheCap", {200, atCap}, true},
        {"OneByteMore", {200, atCap + ' '}, false},
        {"Megabytes", {200, atCap + QByteArray(4 << 20, ' ')}, false},
        {"OneByteMoreWithoutLength", {200, atCap + ' ', 0, {}, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessel_test::LogCapture::instance().clear();
        server.setAnswer(c.answer);
        const auto notifier = makeNotifier();
        // A fresh notifier for each case, so each case waits for a first check of its own.
        ASSERT_TRUE(waitForChecks(1));
        if (c.accepted) {
            EXPECT_TRUE(notifier->updateAvailable().isValid());
        } else {
            EXPECT_THAT(log(),
                        Contains("E Failed to query the manifest endpoint: \"Reply longer "
                                 "than 65536 bytes\""));
            EXPECT_EQ(log().back(), "W could not read sw version manifest, exiting");
            EXPECT_FALSE(notifier->updateAvailable().isValid());
        }
    }
}

// However much the server sends, no more than one read chunk beyond the
// limit arrives before the reply is aborted.
TEST_F(SwUpdateNotifierTest, AbortsAnEndlessBodyAtTheLimit)
{
    using SwUpdateNotifierInternal::MaxManifestSize;
    using SwUpdateNotifierInternal::ReadChunkSize;
    // An endless answer keeps sending data with no declared length unless a header is added, as
    // the second case does.
    LoopbackHttpsServer::Answer endless{200, QByteArray(10000, ' '), 0, {}, false};
    endless.endless = true;
    LoopbackHttpsServer::Answer declared = endless;
    // A declared length far beyond the limit lets the reply be refused from its header alone.
    declared.headers = {"Content-Length: 104857600"};

    struct Case
    {
        const char* name;
        LoopbackHttpsServer::Answer answer;
        const char* abortLine;
    };
    const Case cases[] = {
        {"WithoutLength", endless, "V Reply aborted after "},
        {"DeclaredBeyondTheLimit", declared, "V Reply aborted at its declared length of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessel_test::LogCapture::instance().clear();
        server.setAnswer(c.answer);
        const auto notifier = makeNotifier();
        ASSERT_TRUE(waitForChecks(1));

        const std::vector<std::string> lines = log();
        const auto aborted = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(c.abortLine, 0) == 0;
        });
        ASSERT_NE(aborted, lines.end());
        // The byte count is the number following the abort line's prefix.
        const long long bytes = std::stoll(aborted->substr(std::strlen(c.abortLine)));
        if (c.answer.headers.isEmpty()) {
            // Without a length, the reply is cut after more than the limit has arrived but no more
            // than one read chunk beyond it, at most 65536 + 16384 = 81920 bytes.
            EXPECT_GT(bytes, MaxManifestSize);
            EXPECT_LE(bytes, MaxManifestSize + ReadChunkSize);
        } else {
            // With a declared length, the log reports that length rather than what actually
            // arrived.
            EXPECT_EQ(bytes, 104857600);
        }
        EXPECT_THAT(lines,
                    Contains("E Failed to query the manifest endpoint: \"Reply longer "
                             "than 65536 bytes\""));
        EXPECT_EQ(lines.back(), "W could not read sw version manifest, exiting");
        EXPECT_FALSE(notifier->updateAvailable().isValid());
    }
}

TEST_F(SwUpdateNotifierTest, GivesUpAfterTheTransferTimeOut)
{
    options.transferTimeout = 300ms;
    const QByteArray body = manifestBody("1.1.2");
    struct Case
    {
        const char* name;
        LoopbackHttpsServer::Answer answer;
    };
    const Case cases[] = {
        {"Silent", {200, body, 60000}},
        // Every byte in time for a timer that only watches for silence.
        {"Trickling", {200, body, 0, {}, true, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessel_test::LogCapture::instance().clear();
        server.setAnswer(c.answer);
        const auto notifier = makeNotifier();
        ASSERT_TRUE(waitForChecks(1));
        const std::vector<std::string> lines = log();
        ASSERT_GE(lines.size(), 4u);
        // Both cases end the same way: the deadline reason naming the timeout in milliseconds,
        // then the three closing lines of any failed read.
        EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                    ElementsAre("E Failed to query the manifest endpoint: \"No complete reply "
                                "within 300 ms\"",
                                "E Attempt 1 (openSSL): request failed!", "V Don't reattempt",
                                "W could not read sw version manifest, exiting"));
        // A check that timed out still stores its day.
        EXPECT_EQ(stored().toHex(), RecordOf20250101.toHex());
    }
}

TEST_F(SwUpdateNotifierTest, FollowsNoRedirect)
{
    // A 302 that points back at the same server; if it were followed, a second request would show
    // up there.
    server.setAnswer(
        {302, "", 0, {"Location: https://" + server.hostAndPort().toUtf8() + "/elsewhere"}});
    const auto notifier = makeNotifier();
    ASSERT_TRUE(waitForChecks(1));
    // The redirect's own empty body is what the check reads.
    EXPECT_EQ(log().back(), "E Failed to parse sw version manifest, exiting");
    // Give a followed redirect time to arrive.
    tessel_test::waitFor([] { return false; }, 200);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/v0/tessel/latest");
}

TEST_F(SwUpdateNotifierTest, ATickStartsNoCheckWhileOneIsRunning)
{
    options.checkInterval = 20ms;
    // The answer is held back for 2000 ms while the 20 ms timer fires many times.
    server.setAnswer({200, manifestBody("1.1.2"), 2000});
    const auto notifier = makeNotifier();
    ASSERT_TRUE(tessel_test::waitFor([this] { return server.requests().size() == 1; }));
    // Many ticks pass while the first answer is held back.
    tessel_test::waitFor([] { return false; }, 300);
    EXPECT_EQ(server.requests().size(), 1);
    const std::vector<std::string> lines = log();
    // Every started check logs one "D " line, as the expected logs above show, so a single such
    // line means no tick started another check.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "D "), 1);

    // Once it has ended, ticks check again.
    ASSERT_TRUE(waitForChecks(1));
    // Once the first check has ended, the next tick sends again.
    EXPECT_TRUE(tessel_test::waitFor([this] { return server.requests().size() >= 2; }));
}

TEST_F(SwUpdateNotifierTest, DestructionWhileAQueryIsRunningEndsItQuietly)
{
    server.setAnswer({200, manifestBody("1.1.2"), 60000});
    auto notifier = makeNotifier();
    QSignalSpy changes(notifier.get(), &SwUpdateNotifier::updateAvailableChanged);
    ASSERT_TRUE(tessel_test::waitFor([this] { return server.requests().size() == 1; }));
    EXPECT_EQ(SwUpdateNotifier::instance(), notifier.get());
    // Destroying the notifier clears the instance pointer and abandons the held download.
    notifier.reset();
    EXPECT_EQ(SwUpdateNotifier::instance(), nullptr);
    // Leaves time for any late completion to appear in the log.
    tessel_test::waitFor([] { return false; }, 100);
    EXPECT_EQ(finishedChecks(), 0);
}

TEST_F(SwUpdateNotifierTest, WithoutBuildInformationItCountsAsAnExternalBuildOfVersionZero)
{
    // Without a ProjectBuildInfo the notifier takes the external path, logging no body, and
    // compares the offer against 0.0.0.
    buildInfo.reset();
    server.setAnswer({200, manifestBody("0.0.1")});
    const auto notifier = makeNotifier();
    ASSERT_TRUE(waitForChecks(1));
    EXPECT_THAT(log(), Contains("V Recieved sw version manifest, parsing..."));
    EXPECT_THAT(log(), Contains("V Update available: \"0.0.0\" --> \"0.0.1\""));
}

TEST_F(SwUpdateNotifierTest, RejectedManifestLeavesTheOutcome)
{
    // The version is valid and newer, so only the non-https info address makes the parser reject
    // the manifest.
    server.setAnswer({200, manifestBody("1.2.3", "javascript:alert(1)")});
    const auto notifier = makeNotifier();
    QSignalSpy changes(notifier.get(), &SwUpdateNotifier::updateAvailableChanged);
    ASSERT_TRUE(waitForChecks(1));
    EXPECT_EQ(log().back(), "E Failed to parse sw version manifest, exiting");
    EXPECT_THAT(logOf("SwVersionManifestParser"),
                ElementsAre("E Sw version manifest: unexpected json structure"));
    EXPECT_EQ(changes.size(), 0);
}

TEST_F(SwUpdateNotifierTest, QmlReadsTheUpdateThroughTheSingleton)
{
    // Registers the singleton under the URI that the QML below imports as version 1.0.
    SwUpdateNotifier::registerTypes("SwUpdateTest");
    const auto notifier = makeNotifier();
    ASSERT_TRUE(waitForChecks(1));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The QML reads the singleton's updateAvailable property and then the offer's version and
    // infoUrl.
    component.setData(R"(
import QtQml 2.15
import SwUpdateTest 1.0
QtObject {
    property var update: SwUpdateNotifier.updateAvailable
    property string version: update ? update.version.toQString() : "none"
    property string infoUrl: update ? update.infoUrl : "none"
})",
                      QUrl());
    const std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("version"), QVariant("1.1.2"));
    EXPECT_EQ(object->property("infoUrl"), QVariant("https://example.com/tessel"));
    // C++ ownership means the engine never deletes the notifier that the test still holds.
    EXPECT_EQ(QQmlEngine::objectOwnership(notifier.get()), QQmlEngine::CppOwnership);
}

TEST(SwUpdateEndpoint, TakesOnlyAHostAndPort)
{
    using SwUpdateNotifierInternal::manifestUrl;
    // Only a bare host or host:port becomes an address. The refused list covers paths, queries,
    // fragments, user info, schemes, spaces, an empty text, a non-numeric port and a port above
    // the valid range.
    EXPECT_EQ(manifestUrl("updates.example.com"),
              QUrl("https://updates.example.com/v0/tessel/latest"));
    EXPECT_EQ(manifestUrl("127.0.0.1:8443"), QUrl("https://127.0.0.1:8443/v0/tessel/latest"));
    EXPECT_EQ(manifestUrl("[::1]:8443"), QUrl("https://[::1]:8443/v0/tessel/latest"));
    EXPECT_EQ(manifestUrl(SwUpdateNotifierInternal::DefaultEndpoint)->host(),
              SwUpdateNotifierInternal::DefaultEndpoint);
    // Names under .invalid are reserved never to resolve, so the default endpoint reaches no real
    // host.
    EXPECT_TRUE(SwUpdateNotifierInternal::DefaultEndpoint.endsWith(".invalid"));
    for (const char* refused :
         {"", "host/other", "host:443/other", "host?x=1", "host#x", "user@host", "user:secret@host",
          "host:99999", "host:port", "http://host", " host", "ho st"}) {
        EXPECT_EQ(manifestUrl(refused), std::nullopt) << refused;
    }
}

TEST(SwUpdateRecord, EncodesTheDocumentedBytes)
{
    using namespace SwUpdateNotifierInternal;
    // Encoding produces the same bytes every time, so the reference records pin exactly what is
    // written.
    EXPECT_EQ(encodeRecord(std::nullopt).toHex(), RecordWithoutDate.toHex());
    EXPECT_EQ(encodeRecord(QDate(2025, 1, 1)).toHex(), RecordOf20250101.toHex());
    EXPECT_EQ(decodeRecord(RecordOf20250101), QDate(2025, 1, 1));
    EXPECT_EQ(decodeRecord(RecordWithoutDate), std::nullopt);
}

} // namespace
