/*
 * Checks the two helpers that features use to run device commands. convertReply takes a response,
 * or a list of optional responses, and writes a reply line. It then either passes the value to the
 * converter and writes a success line, or writes an error line naming the call and the errors and
 * gives an empty optional. run writes the command line, calls the start function for a future of
 * the response, and converts the reply once that future finishes; the given QObject is the feature
 * whose destruction cancels the operation. Each entry of Texts sets one line's wording, and a line
 * whose text is null is left out.
 */
#include <L02-features-base/featurecommand.h>

#include <futures/readyfuture.h>
#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QObject>

#include <gmock/gmock.h>

// Sets the module the helpers receive through tesselLogModule; the cases check that every line
// carries it.
LOG_MODULE("DF_Test")

using testing::ElementsAre;

namespace {

using Response = oca::Response<int, oca::RequestError>;

// The entries in order: the command line, the reply line, and the call name used inside error
// lines; later entries keep their defaults here.
constexpr FeatureCommand::Texts texts{
    "Command: Get level", "Command: Get level. Reply got from oca lib", "Test::getLevel"};

// One source position shared by every call, naming the call site as "operator()".
const LoggedOcaCalls::SourcePosition position{__LINE__, __FILE__, "operator()"};

class ReplyConverter : public testing::Test
{
protected:
    void SetUp() override { log.clear(); }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    // Counts converter calls, so a case can prove the converter was skipped.
    int conversions = 0;
};

TEST_F(ReplyConverter, ValueConvertedAfterReplyLine)
{
    auto halve = [this](const int& level) {
        ++conversions;
        return level / 2.0;
    };
    // The converter halves 5 to 2.5, and convertReply hands that double back.
    const auto value =
        FeatureCommand::convertReply(tesselLogModule, position, texts, Response(5), halve);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 2.5);
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Get level. Reply got from oca lib", "... going to return result"));
    // Both lines are verbose; only an error raises the severity.
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Verb, Logging::Verb));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_Test")));
}

TEST_F(ReplyConverter, ErrorResponseIsRefusedWithoutConverting)
{
    auto convert = [this](const int& level) {
        ++conversions;
        return level;
    };
    // On an error response the converter is not called, the value is empty, and the error line
    // reads "[call name, error name]" at Error severity.
    const auto value = FeatureCommand::convertReply(tesselLogModule, position, texts,
                                                    Response(oca::RequestError::Timeout), convert);
    EXPECT_FALSE(value);
    EXPECT_EQ(conversions, 0);
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get level. Reply got from oca lib",
                            "... error returned: \"[Test::getLevel, Timeout]\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Verb, Logging::Error));
}

TEST_F(ReplyConverter, OwnCheckRefusesWithItsMessageAndNoSuccessLine)
{
    // A converter may itself return an optional: empty means refuse, and it writes its own error
    // line, so convertReply adds no success line; here 9 is above 3.
    auto check = [](const int& level) -> std::optional<int> {
        if (level > 3) {
            LOG_ERROR << "... level out of range";
            return std::nullopt;
        }
        return level;
    };
    EXPECT_FALSE(
        FeatureCommand::convertReply(tesselLogModule, position, texts, Response(9), check));
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Get level. Reply got from oca lib", "... level out of range"));
}

TEST_F(ReplyConverter, ShownResultEndsTheSuccessLine)
{
    // showResult marks the text to be appended to the success line, while the converted value is
    // still the bare string.
    auto text = [](const int& level) { return FeatureCommand::showResult(QString::number(level)); };
    const auto value =
        FeatureCommand::convertReply(tesselLogModule, position, texts, Response(7), text);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, QStringLiteral("7"));
    EXPECT_EQ(log.messages().back(), "... going to return result: \"7\"");
}

TEST_F(ReplyConverter, ResponseWithoutValue)
{
    using Empty = oca::Response<std::monostate, oca::RequestError>;
    // A std::monostate response carries no value; Empty() counts as success and the converter
    // still runs.
    auto done = [](const std::monostate&) { return true; };
    EXPECT_EQ(FeatureCommand::convertReply(tesselLogModule, position, texts, Empty(), done), true);
    EXPECT_FALSE(FeatureCommand::convertReply(tesselLogModule, position, texts,
                                              Empty(oca::RequestError::Superseded), done));
}

TEST_F(ReplyConverter, LinesWithoutTextAreLeftOutAndTheErrorLineTakesItsOwnText)
{
    // Only the call name and the fifth entry are given: with these texts a success writes no line
    // at all, and the error line uses the fifth entry as its prefix.
    constexpr FeatureCommand::Texts quiet{nullptr, nullptr, "Test::apply", nullptr,
                                          "... error returnde: "};
    auto level = [](const int& value) { return value; };
    EXPECT_EQ(FeatureCommand::convertReply(tesselLogModule, position, quiet, Response(4), level),
              4);
    EXPECT_TRUE(log.messages().empty());

    EXPECT_FALSE(FeatureCommand::convertReply(tesselLogModule, position, quiet,
                                              Response(oca::RequestError::OcaLocked), level));
    EXPECT_THAT(log.messages(), ElementsAre("... error returnde: \"[Test::apply, OcaLocked]\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Error));
}

TEST_F(ReplyConverter, EntriesOfCallsPerItem)
{
    using Entries = QList<std::optional<Response>>;
    // sum reads each entry without checking it, so the converter is reached only when every entry
    // is present and successful.
    auto sum = [this](const Entries& entries) {
        ++conversions;
        int total = 0;
        for (const std::optional<Response>& entry : entries)
            total += std::get<0>(*entry);
        return total;
    };
    EXPECT_EQ(FeatureCommand::convertReply(tesselLogModule, position, texts,
                                           Entries{Response(2), Response(3)}, sum),
              5);

    log.clear();
    // Item #1 is empty and item #2 failed; both are named by index in one error line, item #0 is
    // left out, and the converter is skipped, so conversions stays at 1 from the first call.
    EXPECT_FALSE(FeatureCommand::convertReply(
        tesselLogModule, position, texts,
        Entries{Response(2), std::nullopt, Response(oca::RequestError::Timeout)}, sum));
    EXPECT_EQ(conversions, 1);
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get level. Reply got from oca lib",
                            "... error returned: \"[Test::getLevel, (Item #1: Optional is empty "
                            "(future canceled?)), (Item #2: Timeout)]\""));
}

class CommandRun : public ReplyConverter
{
protected:
    // An operation as a feature writes it, with this object as the feature.
    template <typename Start>
    QFuture<double> operation(Start start)
    {
        // The feature passed is the fixture's QObject, which lives as long as the case.
        return FeatureCommand::run(tesselLogModule, LOGGED_OCA_CALL_SITE, position, texts, &feature,
                                   start, [this](const int& level) {
                                       ++conversions;
                                       return level / 10.0;
                                   });
    }

    QObject feature;
};

TEST_F(CommandRun, CommandLineBeforeTheCallThenConversion)
{
    std::vector<std::size_t> linesAtCall;
    // Records how many lines exist at the moment the call starts.
    const QFuture<double> future = operation([&] {
        linesAtCall.push_back(log.messages().size());
        return QtTools::createReadyFuture(Response(25));
    });
    // Exactly one line, the command line, is written before start runs.
    EXPECT_THAT(linesAtCall, ElementsAre(1u));
    // The reply is converted asynchronously, so the case waits for the future even though the
    // response is ready at once.
    ASSERT_TRUE(tessel_test::waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    // 25 divided by 10.0 by the fixture's converter.
    EXPECT_EQ(future.result(), 2.5);
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get level", "Command: Get level. Reply got from oca lib",
                            "... going to return result"));
}

TEST_F(CommandRun, WithoutCommandTextTheCallComesFirst)
{
    // Only the command text is missing, so no line comes before the call.
    constexpr FeatureCommand::Texts noCommand{nullptr, "Reply", "Test::getLevel"};
    const QFuture<int> future = FeatureCommand::run(
        tesselLogModule, LOGGED_OCA_CALL_SITE, position, noCommand, &feature,
        [] { return QtTools::createReadyFuture(Response(25)); },
        [](const int& level) { return level; });
    ASSERT_TRUE(tessel_test::waitForFinished(future));
    EXPECT_EQ(future.result(), 25);
    EXPECT_THAT(log.messages(), ElementsAre("Reply", "... going to return result"));
}

TEST_F(CommandRun, CanceledCallCancelsWithoutConverterLines)
{
    const QFuture<double> future =
        operation([] { return QtTools::createCanceledFuture<Response>(); });
    ASSERT_TRUE(tessel_test::waitForFinished(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(conversions, 0);
    EXPECT_THAT(log.messages(), ElementsAre("Command: Get level"));
}

TEST_F(CommandRun, FeatureGoneCancelsTheOperation)
{
    // Started but never finished, this call stands for a device that has not answered yet.
    QFutureInterface<Response> call;
    call.reportStarted();
    QFuture<double> future;
    {
        QObject shortLived;
        future = FeatureCommand::run(
            tesselLogModule, LOGGED_OCA_CALL_SITE, position, texts, &shortLived,
            [&] { return call.future(); }, [](const int& level) { return double(level); });
        // The operation is still waiting on the call when the feature goes away.
        EXPECT_FALSE(future.isFinished());
    }
    // Destroying the feature cancels the operation's future and the call's future too.
    EXPECT_TRUE(future.isCanceled());
    EXPECT_TRUE(call.isCanceled());
    // Ends the call that the case started.
    call.reportFinished();
}

} // namespace
