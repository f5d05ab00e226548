/*
 * Tests how SoundIdProfileFile::load reads a profile file and how SoundIdParser::parse reads a
 * profile document. The main parameterised suite writes each case's bytes under one fixed file
 * name in a temporary folder and sets the configured pass phrase. It then clears the log capture,
 * loads, and compares the result, the chosen friendly name and every Warn-or-worse line, matched
 * by its beginning. A second suite checks that oversized files and endless devices are refused,
 * and plain tests check the chosen profile's values, repeated elements and the exact stability
 * limits. The log capture and the pass phrase are process-wide, so each test sets them itself, and
 * it clears the log after writing and before loading.
 */
#include "soundidtest.h"

#include <L09-c-soundid-controller/soundidparser.h>
#include <L09-c-soundid-controller/soundidprofilefile.h>

#include <tessel_test/logcapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace soundid_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Result = SoundIdController::LoadResult;

// The Warn and Error lines logged since the last clear.
std::vector<std::string> warnings()
{
    // The capture is a single shared instance, so it also holds lines from earlier steps of the
    // same test until clear() is called.
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    const std::vector<std::string> messages = log.messages();
    // Messages and severities are two parallel lists read by the same index, so the loop relies on
    // them having equal length.
    const std::vector<Logging::Severity> severities = log.severities();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // The >= comparison keeps Warn and any higher severity such as Error and drops lower ones,
        // so the expected lists name only warnings and errors.
        if (severities[i] >= Logging::Warn)
            lines.push_back(messages[i]);
    }
    return lines;
}

// One file load: the bytes written, the pass phrase configured, how the
// path is given; the result, the profile chosen and the Warn lines (each
// line matched by its beginning, the error codes of OpenSSL varying).
struct LoadCase
{
    // The name is printed for the case and also becomes the generated test name through the lambda
    // closing the instantiation, so it must be unique and made only of letters and digits.
    const char* name;
    QByteArray content;
    // The expected return of load; several different failures share Load_ParseFailed, so the
    // warnings are what tell them apart.
    Result result;
    // Expected line prefixes in logged order; an empty list means load must log nothing at Warn or
    // above.
    std::vector<std::string> warnings;
    // Compared only when the result is Load_Success; on any other result the test expects the
    // output profile to keep its sentinel name, so this stays empty.
    QString chosen = {};
    // Defaults to the phrase the encrypted cases were made with; other cases pass an empty array,
    // an upper-case copy or a 63-byte prefix to check that such values are not taken as
    // configured.
    QByteArray passPhrase = testPassPhrase;
    // %1 is the folder; the file is always written as "My Room.velt".
    const char* path = "%1/My Room.velt";
};

// Found by argument-dependent lookup, so a failure shows only the case name instead of dumping the
// file content.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundIdProfileFileLoad : public ::testing::TestWithParam<LoadCase>
{
protected:
    // Held for the whole test body, next to the temporary folder that receives the file and is
    // removed with the fixture.
    SettingsFolder settings;
    QTemporaryDir dir;
};

TEST_P(SoundIdProfileFileLoad, ResultProfileAndWarnings)
{
    const LoadCase& c = GetParam();
    // The setter is static and set before loading, so the load below decrypts, or refuses to, with
    // this case's phrase.
    SettingsFolder::setPassPhrase(c.passPhrase);
    // The fixed name contains a space so that the path cases can check how an escaped space is
    // handled.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("My Room.velt")), c.content));
    // Cleared after the write and the pass phrase set-up, so only lines logged by load are
    // compared.
    tessel_test::LogCapture::instance().clear();

    SoundIdProfile chosen;
    // A sentinel: on any failure the test expects load to leave the output profile as it was
    // given, so a partly parsed profile must never reach the caller.
    chosen.friendlyName = QStringLiteral("untouched");
    const Result result =
        SoundIdProfileFile::load(QString::fromLatin1(c.path).arg(dir.path()), chosen);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(chosen.friendlyName,
              c.result == SoundIdController::Load_Success ? c.chosen : QStringLiteral("untouched"));
    const std::vector<std::string> logged = warnings();
    // Asserting the count first keeps the loop below from indexing past either vector, and the
    // message prints the actual lines for comparison.
    ASSERT_EQ(logged.size(), c.warnings.size()) << ::testing::PrintToString(logged);
    for (std::size_t i = 0; i < logged.size(); ++i)
        EXPECT_THAT(logged[i], StartsWith(c.warnings[i]));
    // Every captured line is searched, not only warnings, so neither pass phrase may appear at any
    // severity, including the other one used to encrypt EncryptedWithAnotherPassPhrase.
    for (const std::string& line : tessel_test::LogCapture::instance().messages()) {
        EXPECT_EQ(line.find(testPassPhrase.constData()), std::string::npos);
        EXPECT_EQ(line.find(otherPassPhrase.constData()), std::string::npos);
    }
}

// One 96000 Hz profile named "Room" with a channel "Left" holding a single filter with the given
// a1, a2 and b0 at index 0, used by the stability and precision cases.
const QByteArray channelWithFilter(const char* a1, const char* a2, const char* b0 = "1")
{
    return document(profile(96000, "Room", channel("Left", biquad(a1, a2, 0, b0))));
}

// Builds count filters with consecutive indexes from firstIdx; filters(21) gives indexes 0 to 20,
// and filters(1, 20) gives one filter at index 20.
QByteArray filters(int count, int firstIdx = 0)
{
    QByteArray all;
    for (int i = 0; i < count; ++i)
        all += biquad("0.1", "0.2", firstIdx + i);
    return all;
}

// Builds count channels named C0, C1 and so on, each with one filter, to reach the channel limit
// without touching the filter limit.
QByteArray channels(int count)
{
    QByteArray all;
    for (int i = 0; i < count; ++i)
        all += channel("C" + QByteArray::number(i), biquad("0.1", "0.2"));
    return all;
}

// Well-formed documents here have a "profiles" root that the parser logs as unexpected, so this
// line starts the expected warnings of most cases, even successful ones.
const std::string unexpectedRoot = R"(Unexpected token: "profiles")";
// Logged last when parsing ends in error, after the lines naming the specific cause.
const std::string parsingError = "Profile parsing error: 1";

// Only a file starting exactly with the XML declaration is parsed as plain; leading blanks or a
// capitalised declaration fail as invalid tokens, while a byte order mark or UTF-16 text goes to
// decryption. With at least 16 bytes failure comes at DecryptFinal, with 5 or none at DecryptInit.
// The first 96000 Hz profile is chosen, and the 20-filter, 0..19 index and 64-channel limits apply
// only to the chosen profile. With a2 of 0.6, a1 of 1.5 passes while -1.6 lies on the edge and
// fails, and inf or nan coefficients fail the stability check.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundIdProfileFileLoad,
    ::testing::Values(
        // Detection of plain XML.
        LoadCase{
            "Plain", roomDocument(), SoundIdController::Load_Success, {unexpectedRoot}, "Room"},
        LoadCase{"BlankLinesBeforeTheDeclarationAreNotXml",
                 "\n\n   " + roomDocument(),
                 SoundIdController::Load_ParseFailed,
                 {"Invalid token! ", parsingError}},
        LoadCase{"DeclarationInCapitalsIsNotXml",
                 "<?XML" + roomDocument().mid(5),
                 SoundIdController::Load_ParseFailed,
                 {"Invalid token! ", parsingError}},
        LoadCase{"ByteOrderMarkIsTakenForEncrypted",
                 "\xEF\xBB\xBF" + roomDocument(),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptFinal failed. Err = "}},
        LoadCase{
            "Utf16IsTakenForEncrypted",
            QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(roomDocument()).utf16()),
                       roomDocument().size() * 2),
            SoundIdController::Load_ParseFailed,
            {"DecryptFinal failed. Err = "}},
        // Short files: no complete block after the initialisation vector,
        // and not even a whole initialisation vector.
        LoadCase{"ThirtyOneBytes",
                 QByteArray(31, 'x'),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptFinal failed. Err = "}},
        LoadCase{"SixteenBytes",
                 QByteArray(16, 'x'),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptFinal failed. Err = "}},
        LoadCase{"FiveBytes",
                 QByteArray(5, 'x'),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptInit failed. Err = 0"}},
        LoadCase{"EmptyFile",
                 QByteArray(),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptInit failed. Err = 0"}},
        // The path.
        LoadCase{"FileUrlWithEscapedSpace",
                 roomDocument(),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room",
                 testPassPhrase,
                 "file://%1/My%20Room.velt"},
        LoadCase{"PathWithEscapeIsOpenedUnchanged",
                 roomDocument(),
                 SoundIdController::Load_ParseFailed,
                 {},
                 {},
                 testPassPhrase,
                 "%1/My%20Room.velt"},
        LoadCase{"MissingFile",
                 roomDocument(),
                 SoundIdController::Load_ParseFailed,
                 {},
                 {},
                 testPassPhrase,
                 "%1/none.velt"},
        // The sample rate.
        LoadCase{"NinetySixAfterFortyEight",
                 document(profile(48000, "Low", "") + profile(96000, "High", "")),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "High"},
        LoadCase{"FirstOfTwoNinetySix",
                 document(profile(96000, "First", "") + profile(96000, "Second", "")),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "First"},
        LoadCase{"OnlyFortyEight",
                 document(profile(48000, "Low", "")),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot}},
        // Attributes.
        LoadCase{"ProfileWithoutTypeBeforeAValidOne",
                 document("<profile id=\"1\" sampleRate=\"96000\" friendlyName=\"A\"/>" +
                          profile(96000, "Room", "")),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse profile attributes!", "Could not parse profile!",
                  parsingError}},
        LoadCase{"EmptyFriendlyName",
                 document(profile(96000, "", "")),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse profile attributes!", "Could not parse profile!",
                  parsingError}},
        LoadCase{"SampleRateNotANumber",
                 document("<profile id=\"1\" sampleRate=\"fast\" type=\"t\" "
                          "friendlyName=\"A\"/>"),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse profile attributes!", "Could not parse profile!",
                  parsingError}},
        LoadCase{"ChannelWithoutAnything",
                 document(profile(96000, "Room", "<channel/>")),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room"},
        LoadCase{"ListeningSpotWithoutEnabled",
                 document(profile(96000, "Room", "<listeningSpotOptimization/>")),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse profile listeningSpotOptimizationEnabled",
                  "Could not parse profile!", parsingError}},
        LoadCase{"DelayWithoutMs",
                 document(profile(96000, "Room", channel("L", "<delay/>"))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse channel delay", "Could not parse channels",
                  "Could not parse profile!", parsingError}},
        LoadCase{"GainNotANumber",
                 document(profile(96000, "Room", channel("L", "<makeupGain dB=\"loud\"/>"))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse channel makeupGain", "Could not parse channels",
                  "Could not parse profile!", parsingError}},
        LoadCase{"BiquadWithoutIdx",
                 document(profile(96000, "Room",
                                  channel("L",
                                          "<biquad a1=\"0\" a2=\"0\" b0=\"1\" b1=\"0\" "
                                          "b2=\"0\"/>"))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse channel biquad", "Could not parse channels",
                  "Could not parse profile!", parsingError}},
        LoadCase{"CoefficientBeyondSinglePrecision",
                 channelWithFilter("0", "0", "1e39"),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Could not parse channel biquad", "Could not parse channels",
                  "Could not parse profile!", parsingError}},
        // Cut and odd documents.
        LoadCase{"CutAfterAProfile",
                 roomDocument().left(roomDocument().indexOf("</profiles>")),
                 SoundIdController::Load_Success,
                 {unexpectedRoot, "Invalid token! "},
                 "Room"},
        LoadCase{"CutInsideAProfile",
                 roomDocument().left(roomDocument().indexOf("</channel>")),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Invalid token! ", "Could not parse channels",
                  "Could not parse profile!", parsingError}},
        LoadCase{"WrapperElements",
                 "<?xml version=\"1.0\"?><a><b>" + profile(96000, "Room", "") + "</b></a>",
                 SoundIdController::Load_Success,
                 {R"(Unexpected token: "a")", R"(Unexpected token: "b")"},
                 "Room"},
        LoadCase{"NoProfile",
                 QByteArray("<?xml version=\"1.0\"?><root><x/></root>"),
                 SoundIdController::Load_ParseFailed,
                 {R"(Unexpected token: "root")", R"(Unexpected token: "x")", parsingError}},
        LoadCase{"DeclarationOnly",
                 QByteArray("<?xml version=\"1.0\"?>"),
                 SoundIdController::Load_ParseFailed,
                 {"Invalid token! ", parsingError}},
        // Stability.
        LoadCase{"A2AtUpperMargin",
                 channelWithFilter("0", "0.99998"),
                 SoundIdController::Load_StabilityCheckFailed,
                 {unexpectedRoot}},
        LoadCase{"A2AtLowerMargin",
                 channelWithFilter("0", "-0.99998"),
                 SoundIdController::Load_StabilityCheckFailed,
                 {unexpectedRoot}},
        LoadCase{"A2InsideMargin",
                 channelWithFilter("0", "0.99997"),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room"},
        LoadCase{"A1InsideTriangle",
                 channelWithFilter("1.5", "0.6"),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room"},
        LoadCase{"A1OnTriangleEdge",
                 channelWithFilter("-1.6", "0.6"),
                 SoundIdController::Load_StabilityCheckFailed,
                 {unexpectedRoot}},
        LoadCase{"InfiniteNumerator",
                 channelWithFilter("0", "0", "inf"),
                 SoundIdController::Load_StabilityCheckFailed,
                 {unexpectedRoot}},
        LoadCase{"NotANumberA1",
                 channelWithFilter("nan", "0"),
                 SoundIdController::Load_StabilityCheckFailed,
                 {unexpectedRoot}},
        // Encrypted files.
        LoadCase{"Encrypted",
                 encrypt(roomDocument("Secret"), testPassPhrase),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Secret"},
        LoadCase{"EncryptedWithAnotherPassPhrase",
                 encrypt(roomDocument(), otherPassPhrase),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptFinal failed. Err = "}},
        LoadCase{"EncryptedAndCut",
                 encrypt(roomDocument(), testPassPhrase).left(100),
                 SoundIdController::Load_ParseFailed,
                 {"DecryptFinal failed. Err = "}},
        LoadCase{"EncryptedWithoutPassPhrase",
                 encrypt(roomDocument(), testPassPhrase),
                 SoundIdController::Load_ParseFailed,
                 {"The SoundID pass phrase is not configured"},
                 {},
                 QByteArray()},
        LoadCase{"EncryptedWithUpperCasePassPhrase",
                 encrypt(roomDocument(), testPassPhrase),
                 SoundIdController::Load_ParseFailed,
                 {"The SoundID pass phrase is not configured"},
                 {},
                 testPassPhrase.toUpper()},
        LoadCase{"EncryptedWithShortPassPhrase",
                 encrypt(roomDocument(), testPassPhrase),
                 SoundIdController::Load_ParseFailed,
                 {"The SoundID pass phrase is not configured"},
                 {},
                 testPassPhrase.left(63)},
        LoadCase{"PlainWithoutPassPhrase",
                 roomDocument(),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room",
                 QByteArray()},
        LoadCase{"EncryptedNotXml",
                 encrypt("just text", testPassPhrase),
                 SoundIdController::Load_ParseFailed,
                 {"Invalid token! ", parsingError}},
        // What a loudspeaker cannot take is refused, never cut.
        LoadCase{"TwentyFilters",
                 document(profile(96000, "Room", channel("Left", filters(20)))),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room"},
        LoadCase{"TwentyOneFilters",
                 document(profile(96000, "Room", channel("Left", filters(21)))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Channel \"Left\" has 21 filters, more than 20"}},
        LoadCase{"IndexTwenty",
                 document(profile(96000, "Room", channel("Left", filters(1, 20)))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Channel \"Left\" has a filter index 20 outside 0..19"}},
        LoadCase{"NegativeIndex",
                 document(profile(96000, "Room", channel("Left", filters(1, -1)))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Channel \"Left\" has a filter index -1 outside 0..19"}},
        LoadCase{"SixtyFourChannels",
                 document(profile(96000, "Room", channels(64))),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room"},
        LoadCase{"SixtyFiveChannels",
                 document(profile(96000, "Room", channels(65))),
                 SoundIdController::Load_ParseFailed,
                 {unexpectedRoot, "Profile has 65 channels, more than 64"}},
        LoadCase{"TooManyFiltersInAProfileNotChosen",
                 document(profile(48000, "Low", channel("Left", filters(21))) +
                          profile(96000, "Room", "")),
                 SoundIdController::Load_Success,
                 {unexpectedRoot},
                 "Room"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A file larger than any profile is refused before it is read: a sparse
// one of 4 GiB at once, a device that gives bytes without end once past the
// limit.
struct OversizedCase
{
    // Used as the printed parameter and as the generated test name.
    const char* name;
    // Creates the input inside the given folder and returns its path, or an empty string when it
    // cannot.
    std::function<QString(const QTemporaryDir&)> file;
    // Compared whole, not by prefix, since these messages carry no varying codes.
    std::string warning;
};

// Keeps failure output to the case name, as for LoadCase, instead of printing the stored function.
void PrintTo(const OversizedCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundIdProfileFileOversized : public ::testing::TestWithParam<OversizedCase>
{};

TEST_P(SoundIdProfileFileOversized, RefusedAsUnparsable)
{
    QTemporaryDir dir;
    const QString path = GetParam().file(dir);
    // An empty path means sparseFile could not create or resize the file, so the test stops rather
    // than loading nothing.
    ASSERT_FALSE(path.isEmpty());
    // Cleared so the single expected line is the only one counted.
    tessel_test::LogCapture::instance().clear();

    SoundIdProfile chosen;
    // The oversized files start with a valid document, so only the size check can make this fail.
    EXPECT_EQ(SoundIdProfileFile::load(path, chosen), SoundIdController::Load_ParseFailed);
    // ElementsAre demands exactly one Warn-or-worse line equal to the message, so refusal must
    // happen before any parsing warning such as the unexpected root.
    EXPECT_THAT(warnings(), ElementsAre(GetParam().warning));
}

// Writes a valid document and then extends the file to size with resize, so only its length
// differs from a loadable file; on file systems that support holes the extension takes no disk
// space.
QString sparseFile(const QTemporaryDir& dir, qint64 size)
{
    QFile file(dir.filePath(QStringLiteral("Large.velt")));
    // The checks run in order and stop at the first failure; a write of zero bytes also counts as
    // failure through the ! on its return.
    if (!file.open(QIODevice::WriteOnly) || !file.write(roomDocument()) || !file.resize(size))
        return QString();
    // Returns the name the file was opened under, which is the path load receives.
    return file.fileName();
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundIdProfileFileOversized,
    ::testing::Values(
        OversizedCase{"SparseFourGiB",
                      [](const QTemporaryDir& dir) { return sparseFile(dir, qint64(1) << 32); },
                      "Profile file of 4294967296 bytes refused, more than 16777216"},
        OversizedCase{"OneBytePastTheLimit",
                      [](const QTemporaryDir& dir) {
                          // One byte past the constant; the expected message shows 16777217
                          // against a limit of 16777216, so a file exactly at the limit is not
                          // refused by size.
                          return sparseFile(dir, SoundIdProfileFile::maxFileSize + 1);
                      },
                      "Profile file of 16777217 bytes refused, more than 16777216"},
        OversizedCase{"EndlessDevice",
                      [](const QTemporaryDir&) { return QStringLiteral("/dev/zero"); },
                      "Profile file refused, more than 16777216 bytes"}),
    [](const ::testing::TestParamInfo<OversizedCase>& info) { return info.param.name; });

// What a successful load holds: every value of the chosen profile, in file
// order.
TEST(SoundIdProfileFile, ChosenProfileHoldsTheFileValues)
{
    // Provides the settings the load runs with; no pass phrase is set, since the file is plain.
    SettingsFolder settings;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("room.velt"));
    // The plain room document; the expectations below fix its values.
    ASSERT_TRUE(writeFile(path, roomDocument()));

    SoundIdProfile chosen;
    // Asserted so the field checks never run on a profile the load did not fill.
    ASSERT_EQ(SoundIdProfileFile::load(path, chosen), SoundIdController::Load_Success);

    EXPECT_EQ(chosen.id, 7);
    EXPECT_EQ(chosen.type, QStringLiteral("Speaker"));
    EXPECT_EQ(chosen.sampleRate, 96000);
    EXPECT_EQ(chosen.listeningSpotOptimization, 1);
    // Asserted before indexing the channels, so a short list fails here instead of reading past
    // the end.
    ASSERT_EQ(chosen.channels.size(), 2);
    const SoundIdProfile::Channel& left = chosen.channels[0];
    EXPECT_EQ(left.friendlyName, QStringLiteral("Left"));
    EXPECT_DOUBLE_EQ(left.delayMs, 1.5);
    EXPECT_DOUBLE_EQ(left.makeupGainDb, -2.5);
    // Asserted before reading three filters; the kept order is file order, with indexes 4 and 19
    // at the ends.
    ASSERT_EQ(left.filters.size(), 3);
    EXPECT_EQ(left.filters[0].idx, 4);
    // -1.5 and 0.25 are exact in single precision, so a plain equality holds after widening.
    EXPECT_EQ(left.filters[0].a1, -1.5);
    // Coefficients are expected to be read at single precision and stored widened, so 0.1 compares
    // equal only to 0.1f widened, not to the double 0.1.
    EXPECT_EQ(left.filters[1].a1, static_cast<double>(0.1f));
    EXPECT_EQ(left.filters[1].a2, static_cast<double>(0.2f));
    EXPECT_EQ(left.filters[2].idx, 19);
    EXPECT_EQ(left.filters[2].b2, 0.25);
    EXPECT_EQ(chosen.channels[1].friendlyName, QStringLiteral("Right"));
    EXPECT_DOUBLE_EQ(chosen.channels[1].delayMs, 0.25);
    EXPECT_EQ(chosen.channels[1].makeupGainDb, 0);
    EXPECT_THAT(chosen.channels[1].filters, IsEmpty());
}

// Repeated elements: the last delay and gain win, every filter counts.
TEST(SoundIdParser, RepeatedElements)
{
    SettingsFolder settings;
    // Parses a document directly, without a file or decryption, returning a variant that holds the
    // profile list on success.
    const auto parsed = SoundIdParser::parse(
        document(profile(96000, "Room",
                         channel("L",
                                 "<delay ms=\"1\"/><delay ms=\"2\"/><makeupGain dB=\"3\"/>"
                                 "<makeupGain dB=\"4\"/>" +
                                     biquad("0", "0", 1) + biquad("0", "0", 1)))));
    // Asserted before std::get, which would throw if the variant held the other alternative.
    ASSERT_TRUE(std::holds_alternative<QList<SoundIdProfile>>(parsed));
    const SoundIdProfile::Channel& channel = std::get<QList<SoundIdProfile>>(parsed)[0].channels[0];
    // Of the two delays 1 and 2, the later one is kept, and likewise gain 4 over 3.
    EXPECT_EQ(channel.delayMs, 2);
    EXPECT_EQ(channel.makeupGainDb, 4);
    // Both filters are kept even though they share index 1, so duplicate indexes are not merged or
    // refused.
    EXPECT_EQ(channel.filters.size(), 2);
}

// The exact limits of the stability test, as single-precision numbers.
TEST(SoundIdProfileFile, StabilityLimits)
{
    // The limits are single-precision values widened to double, matching the single-precision
    // reading of coefficients.
    const double a2Limit = static_cast<double>(0.99998f);
    const double a1Limit = static_cast<double>(0.999999f);
    // nextafter toward zero gives the largest double below the limit; it passes while the limit
    // itself fails, so the a2 bound is strict and equal on both signs.
    EXPECT_TRUE(SoundIdProfileFile::isStable({0, std::nextafter(a2Limit, 0.0)}));
    EXPECT_FALSE(SoundIdProfileFile::isStable({0, a2Limit}));
    EXPECT_FALSE(SoundIdProfileFile::isStable({0, -a2Limit}));
    // With a2 of zero the a1 bound is likewise strict and symmetric, lying just below 1 at
    // 0.999999f.
    EXPECT_TRUE(SoundIdProfileFile::isStable({std::nextafter(a1Limit, 0.0), 0}));
    EXPECT_FALSE(SoundIdProfileFile::isStable({a1Limit, 0}));
    EXPECT_FALSE(SoundIdProfileFile::isStable({-a1Limit, 0}));
}

} // namespace
