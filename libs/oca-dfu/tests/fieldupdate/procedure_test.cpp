/*
 * Tests buildProcedureList, which walks the manifest's procedure element in order, evaluates set,
 * if and needs_update as it goes, and queues one agent task for each action element. The
 * ProcedureTest fixture builds a FieldUpdate from an inline procedure with App and Bootloader
 * images and a Gold rule without an image, attached to a member RecordingAgent, so no device reads
 * are involved. Table-driven suites check variable arithmetic and comparisons, which elements
 * queue which calls or log which error, and the action log lines. Separate tests cover rebuilding,
 * a missing procedure element and a missing agent. Recorded calls are strings naming the agent
 * method and its arguments.
 */
#include "fieldupdatetestsupport.h"
#include "recordingagent.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using oca_dfu::DfuFile;
using oca_dfu::DfuFlashSegment;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using namespace fieldupdate_test;

namespace {

// A FieldUpdate whose manifest holds the given procedure, with App and
// Bootloader images, on a recording agent.
class ProcedureTest : public testing::Test
{
protected:
    // The fragment is wrapped in fwupdate and procedure elements. The agent pointer names the
    // fixture member, so the returned copy still records on it.
    FieldUpdate makeUpdate(const QByteArray& procedure)
    {
        QDomDocument document;
        EXPECT_TRUE(
            document.setContent("<fwupdate><procedure>" + procedure + "</procedure></fwupdate>"));
        FieldUpdate::Assets assets;
        assets[DfuFlashSegment::App].file =
            DfuFile(QByteArray(8, 'a'), AppVersion, DfuFlashSegment::App);
        assets[DfuFlashSegment::Bootloader].file =
            DfuFile(QByteArray(8, 'b'), BootVersion, DfuFlashSegment::Bootloader);
        // Gold has a version rule but no file, so update and needs_update naming "gold" are
        // rejected as invalid assets.
        assets[DfuFlashSegment::Gold].minVersion = 1; // a rule without an image
        FieldUpdate update(assets, {}, document.documentElement(), QStringLiteral("Velt"),
                           QStringLiteral("Lumo"), AppVersion);
        // Set directly, since these tests call buildProcedureList without createProcedureList.
        update.agent = &agent;
        return update;
    }

    // Collects the queued task ids in procedure order.
    QList<quint32> taskIds(const FieldUpdate& update) const
    {
        QList<quint32> ids;
        for (const oca_dfu::DfuTaskHandle& handle : update.procedureList)
            ids << handle.taskId;
        return ids;
    }

    RecordingAgent agent;
};

// Uses the embedded package but sets installed versions directly, skipping device reads. An unread
// Bootloader version (nullopt) counts as differing, and when all differ the calls follow the
// package's procedure order: App, Bootloader with installBootloader, Tuning, then reboot.
TEST_F(ProcedureTest, EmbeddedProcedureQueuesWhatDiffers)
{
    QFuture<std::variant<FieldUpdateStatus, FieldUpdate>> read =
        FieldUpdate::createFromFolder(QDir(EmbeddedPackage));
    read.waitForFinished();
    FieldUpdate update = std::get<FieldUpdate>(read.result());
    update.agent = &agent;

    const struct
    {
        const char* name;
        uint app;
        std::optional<uint> boot;
        uint tuning;
        FieldUpdateStatus status;
        QStringList calls;
    } cases[] = {
        {"AllCurrent", AppVersion, BootVersion, TuningVersion, NothingToDo, {}},
        {"BootloaderOlder",
         AppVersion,
         BootVersion - 1,
         TuningVersion,
         Ok,
         {QStringLiteral("firmwareUpdate Bootloader 0x08e888c9"),
          QStringLiteral("installBootloader"), QStringLiteral("reboot")}},
        {"BootloaderNotRead",
         AppVersion,
         std::nullopt,
         TuningVersion,
         Ok,
         {QStringLiteral("firmwareUpdate Bootloader 0x08e888c9"),
          QStringLiteral("installBootloader"), QStringLiteral("reboot")}},
        {"AllDiffer",
         AppVersion + 1,
         1,
         0,
         Ok,
         {QStringLiteral("firmwareUpdate App 0x12bec6c0"),
          QStringLiteral("firmwareUpdate Bootloader 0x08e888c9"),
          QStringLiteral("installBootloader"), QStringLiteral("firmwareUpdate Tuning 0x0c82988f"),
          QStringLiteral("reboot")}},
    };
    // The same update is reused, so callsFrom(before) isolates each case's calls, and each build
    // must replace the previous procedure list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        update.assets[DfuFlashSegment::App].installedVersion = c.app;
        update.assets[DfuFlashSegment::Bootloader].installedVersion = c.boot;
        update.assets[DfuFlashSegment::Tuning].installedVersion = c.tuning;
        const int before = agent.calls.size();
        LogCapture log;
        EXPECT_EQ(update.buildProcedureList(), c.status);
        EXPECT_EQ(agent.callsFrom(before), c.calls);
        EXPECT_EQ(update.procedureList.size(), c.calls.size());
        // The count line is logged even when nothing is queued, as "0 actions".
        EXPECT_TRUE(log.contains(
            QStringLiteral("Info: Procedure list contains %1 actions.").arg(c.calls.size())));
        // Ids follow one another in queue order.
        for (int i = 1; i < update.procedureList.size(); ++i)
            EXPECT_EQ(update.procedureList[i].taskId, update.procedureList[i - 1].taskId + 1);
        // Nothing to do is no error.
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.startsWith(QLatin1String("Error:"))) << line.toStdString();
    }
}

// One row of the variable table: a procedure fragment, the variables expected after building, and
// the agent calls expected.
struct VariableCase
{
    const char* name;
    QByteArray procedure;
    QMap<QString, int> variables;
    QStringList calls;
};

// Lets googletest print a failing parameter by its name instead of its bytes.
void PrintTo(const VariableCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProcedureVariables : public ProcedureTest, public testing::WithParamInterface<VariableCase>
{};

TEST_P(ProcedureVariables, SetAndIf)
{
    FieldUpdate update = makeUpdate(GetParam().procedure);
    update.buildProcedureList();
    // Names are trimmed, lowercased and cut to 1024 characters, so a 1025-character name is stored
    // by its first 1024 and matches the same 1024 letters in upper case. A set without a name, or
    // with a blank one, stores nothing, while an if naming an unset variable creates it at 0.
    EXPECT_EQ(update.variables, GetParam().variables);
    // An if with no comparison holds, one without a variable never holds, a malformed comparison
    // never holds, and all given comparisons must hold. greater_than and less_than are strict, so
    // 5 fails less_than="5", and conditions nest.
    EXPECT_EQ(agent.calls, GetParam().calls);
}

using Vars = QMap<QString, int>;
const QStringList Reboot{QStringLiteral("reboot")};

// Operations apply in a fixed order regardless of attribute order: store 2, multiply by 5, add 1
// gives 11. Division truncates toward zero (7/2 = 3, -7/2 = -3). Dividing by zero, or INT_MIN by
// -1, leaves the variable at its previous value even if the same tag also stores and adds.
// Multiplication and addition wrap: 65536 * 65536 gives 0, INT_MAX + 1 gives INT_MIN. Operands
// that are not decimal, such as "abc" or "0x10", are passed over, leaving x at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcedureVariables,
    testing::Values(
        VariableCase{
            "NamesIgnoreCaseAndBlanks",
            R"(<set variable=" Count " store="7"/><if variable="count" equal="7"><reboot/></if>)",
            Vars{{"count", 7}}, Reboot},
        VariableCase{"FixedOrderOfOperations",
                     R"(<set variable="x" add="1" store="2" multiply="5"/>)",
                     Vars{{"x", 11}},
                     {}},
        VariableCase{
            "DivideTruncatesTowardZero",
            R"(<set variable="a" store="7" divide="2"/><set variable="b" store="-7" divide="2"/>)",
            Vars{{"a", 3}, {"b", -3}},
            {}},
        VariableCase{
            "DivideByZeroKeepsTheValue",
            R"(<set variable="a" store="5"/><set variable="a" store="9" divide="0" add="1"/>)",
            Vars{{"a", 5}},
            {}},
        VariableCase{"OverflowingQuotientKeepsTheValue",
                     R"(<set variable="a" store="-2147483648"/><set variable="a" divide="-1"/>)",
                     Vars{{"a", std::numeric_limits<int>::min()}},
                     {}},
        VariableCase{
            "ProductsAndSumsWrap",
            R"(<set variable="p" store="65536" multiply="65536"/><set variable="s" store="2147483647" add="1"/>
                        <set variable="n" store="-2147483648" add="-1"/>)",
            Vars{{"p", 0},
                 {"s", std::numeric_limits<int>::min()},
                 {"n", std::numeric_limits<int>::max()}},
            {}},
        VariableCase{"MalformedOperandsArePassedOver",
                     R"(<set variable="x" store="abc" add="0x10"/>)",
                     Vars{{"x", 0}},
                     {}},
        VariableCase{
            "SetWithoutName", R"(<set store="3"/><set variable=" " store="3"/>)", Vars{}, {}},
        VariableCase{"MalformedComparisonNeverHolds",
                     R"(<if variable="x" greater_than="abc"><reboot/></if>)",
                     Vars{{"x", 0}},
                     {}},
        VariableCase{"NoComparisonAlwaysHolds", R"(<if variable="x"><reboot/></if>)",
                     Vars{{"x", 0}}, Reboot},
        VariableCase{"IfWithoutVariable", R"(<if greater_than="-1"><reboot/></if>)", Vars{}, {}},
        VariableCase{
            "AllComparisonsMustHold",
            R"(<set variable="x" store="5"/><if variable="x" greater_than="1" less_than="5"><reboot/></if>
                        <if variable="x" greater_than="1" less_than="6" not_equal="3"><install_bootloader/></if>)",
            Vars{{"x", 5}},
            {QStringLiteral("installBootloader")}},
        VariableCase{"NotEqual",
                     R"(<set variable="x" store="3"/><if variable="x" not_equal="3"><reboot/></if>
                        <set variable="x" store="4"/><if variable="X" not_equal="3"><install_bootloader/></if>)",
                     Vars{{"x", 4}},
                     {QStringLiteral("installBootloader")}},
        VariableCase{"NestedConditions",
                     R"(<set variable="x" store="2"/><if variable="x" greater_than="1">
                          <set variable="y" store="1"/><if variable="y" equal="1"><reboot/></if></if>)",
                     Vars{{"x", 2}, {"y", 1}}, Reboot},
        VariableCase{"LongNamesAreCut",
                     "<set variable=\"" + QByteArray(1024, 'a') +
                         "b\" store=\"1\"/><if variable=\"" + QByteArray(1024, 'A') +
                         "\" equal=\"1\"><reboot/></if>",
                     Vars{{QString(1024, QLatin1Char('a')), 1}}, Reboot}),
    [](const testing::TestParamInfo<VariableCase>& info) { return std::string(info.param.name); });

TEST_F(ProcedureTest, SetLogsTheNewValue)
{
    FieldUpdate update =
        makeUpdate(R"(<set variable="Any_Update" store="1"/><set variable="fresh"/>)");
    LogCapture log;
    update.buildProcedureList();
    EXPECT_TRUE(log.contains(QStringLiteral("Info: Variable \"any_update\" is now 1.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Info: Variable \"fresh\" is now 0.")));
}

// One row of the element table; error is the single expected error line without its "Error: "
// prefix, and nullopt means none is logged.
struct ElementCase
{
    const char* name;
    QByteArray procedure;
    QStringList calls;
    std::optional<QString> error;
};

void PrintTo(const ElementCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProcedureElements : public ProcedureTest, public testing::WithParamInterface<ElementCase>
{};

TEST_P(ProcedureElements, QueueOrReport)
{
    FieldUpdate update = makeUpdate(GetParam().procedure);
    LogCapture log;
    // A procedure that queued nothing is NothingToDo, never an error.
    EXPECT_EQ(update.buildProcedureList(), GetParam().calls.isEmpty() ? NothingToDo : Ok);
    EXPECT_EQ(agent.calls, GetParam().calls);
    QStringList errors;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("Error: ")))
            errors << line.mid(7);
    }
    EXPECT_EQ(errors, GetParam().error ? QStringList{*GetParam().error} : QStringList());
}

// An unknown element logs this error and is skipped while its siblings, even inside an if, still
// queue. An else logs an error as having no preceding conditional even directly after an if, and
// its body is not queued.
const QString UnknownAction =
    QStringLiteral("Parse error while reading procedure list: Unknown action \"%1\".");

// Element and asset names match in any case, and "bolo" names the Bootloader. needs_update on an
// unread asset runs its body. A delay needs a decimal from 0 to 4294967295, blanks allowed around
// it. Reconnect checks delay_ms before wait_ms. A blank reboot delay is a plain reboot, and a
// delay of n queues reboot n followed by delay n. reset_to_defaults queues revertToFactory, erase
// and export carry fixed timeouts, and a division by zero logs an error without stopping the
// procedure.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcedureElements,
    testing::Values(
        ElementCase{"UpdateAnyCase",
                    R"(<Update asset="APP"/>)",
                    {QStringLiteral("firmwareUpdate App 0x12bec6c0")},
                    {}},
        ElementCase{"UpdateBolo",
                    R"(<update asset="bolo"/>)",
                    {QStringLiteral("firmwareUpdate Bootloader 0x08e888c9")},
                    {}},
        ElementCase{"UpdateWithoutImage",
                    R"(<update asset="gold"/>)",
                    {},
                    QStringLiteral("No or invalid asset provided to update.")},
        ElementCase{"UpdateNoAsset",
                    R"(<update/>)",
                    {},
                    QStringLiteral("No or invalid asset provided to update.")},
        ElementCase{"NeedsUpdateBadAsset",
                    R"(<needs_update asset="flash"><reboot/></needs_update>)",
                    {},
                    QStringLiteral("No or invalid asset provided to needs_update.")},
        ElementCase{"NeedsUpdateWithoutImage",
                    R"(<needs_update asset="gold"><reboot/></needs_update>)",
                    {},
                    QStringLiteral("No or invalid asset provided to needs_update.")},
        ElementCase{"NeedsUpdateUnread",
                    R"(<needs_update asset="app"><reboot/></needs_update>)",
                    Reboot,
                    {}},
        ElementCase{"DelayZero", R"(<delay duration_ms=" 0 "/>)", {QStringLiteral("delay 0")}, {}},
        ElementCase{"DelayLargest",
                    R"(<delay duration_ms="4294967295"/>)",
                    {QStringLiteral("delay 4294967295")},
                    {}},
        ElementCase{"DelayNegative",
                    R"(<delay duration_ms="-5"/>)",
                    {},
                    QStringLiteral("Error reading duration_ms from delay tag.")},
        ElementCase{"DelayText",
                    R"(<delay duration_ms="abc"/>)",
                    {},
                    QStringLiteral("Error reading duration_ms from delay tag.")},
        ElementCase{"DelayHex",
                    R"(<delay duration_ms="0x10"/>)",
                    {},
                    QStringLiteral("Error reading duration_ms from delay tag.")},
        ElementCase{"DelayTooLarge",
                    R"(<delay duration_ms="4294967296"/>)",
                    {},
                    QStringLiteral("Error reading duration_ms from delay tag.")},
        ElementCase{"DelayMissing",
                    R"(<delay/>)",
                    {},
                    QStringLiteral("Error reading duration_ms from delay tag.")},
        ElementCase{"Reconnect",
                    R"(<reconnect delay_ms="2000" wait_ms="5000"/>)",
                    {QStringLiteral("waitForReconnect 2000 5000")},
                    {}},
        ElementCase{"ReconnectBothBad",
                    R"(<reconnect delay_ms="x" wait_ms="y"/>)",
                    {},
                    QStringLiteral("Error reading delay_ms from reconnect tag.")},
        ElementCase{"ReconnectBadWait",
                    R"(<reconnect delay_ms="1"/>)",
                    {},
                    QStringLiteral("Error reading wait_ms from reconnect tag.")},
        ElementCase{"RebootBlankDelay", R"(<reboot delay_ms="  "/>)", Reboot, {}},
        ElementCase{"RebootDelayed",
                    R"(<REBOOT delay_ms="500"/>)",
                    {QStringLiteral("reboot 500"), QStringLiteral("delay 500")},
                    {}},
        ElementCase{"RebootBadDelay",
                    R"(<reboot delay_ms="soon"/>)",
                    {},
                    QStringLiteral("Error reading delay_ms from reboot tag.")},
        ElementCase{
            "PlainActions",
            R"(<install_bootloader/><invalidate_app_version/><reset_to_defaults/><erase_external_flash/>
                       <export_internal_images/><update_gold/><revert_to_factory/>)",
            {QStringLiteral("installBootloader"), QStringLiteral("invalidateAppVersion"),
             QStringLiteral("revertToFactory"), QStringLiteral("eraseExternalFlash 12000 30000"),
             QStringLiteral("exportInternalImages 30000 120000"),
             QStringLiteral("updateFactoryImage"), QStringLiteral("revertToFactory")},
            {}},
        ElementCase{"DivideByZero", R"(<set variable="a" store="4" divide="0"/><reboot/>)", Reboot,
                    QStringLiteral("Error in set tag: cannot divide variable \"a\" (4) by 0.")},
        ElementCase{"UnknownAction", R"(<Dance/>)", {}, UnknownAction.arg(QStringLiteral("Dance"))},
        ElementCase{
            "Else",
            R"(<if variable="x" equal="1"><reboot/></if><else><install_bootloader/></else>)",
            {},
            QStringLiteral("Found \"else\" tag without previous conditional tag.")},
        ElementCase{
            "BrokenElementInsideIf",
            R"(<if variable="x"><reboot/><jump/><install_bootloader/></if><update asset="app"/>)",
            {QStringLiteral("reboot"), QStringLiteral("installBootloader"),
             QStringLiteral("firmwareUpdate App 0x12bec6c0")},
            UnknownAction.arg(QStringLiteral("jump"))},
        ElementCase{"TextAndCommentsAreSkipped", "text<!-- note --><reboot/>", Reboot, {}}),
    [](const testing::TestParamInfo<ElementCase>& info) { return std::string(info.param.name); });

TEST_F(ProcedureTest, ActionLines)
{
    FieldUpdate update =
        makeUpdate(R"(<update asset="app"/><reboot delay_ms="500"/><reboot/><delay duration_ms="7"/>
        <reconnect delay_ms="1" wait_ms="2"/><erase_external_flash/><reset_to_defaults/>)");
    LogCapture log;
    update.buildProcedureList();
    const QStringList expected{
        QStringLiteral("Info: Adding action: update App"),
        QStringLiteral("Info: Adding action: reboot 500 ms"),
        QStringLiteral("Info: Adding action: reboot"),
        QStringLiteral("Info: Adding action: delay 7 ms"),
        QStringLiteral("Info: Adding action: reconnect delay = 1 ms, wait = 2 ms"),
        QStringLiteral("Info: Adding action: erase_external_flash"),
        QStringLiteral("Info: Adding action: reset_to_defaults"),
        QStringLiteral("Info: Procedure list contains 8 actions."),
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(ProcedureTest, BuildingAgainStartsAfresh)
{
    FieldUpdate update =
        makeUpdate(R"(<set variable="n" add="1"/><if variable="n" equal="1"><reboot/></if>)");
    // Variables are reset before each build, so n is 1 again rather than 2, while the agent's task
    // ids keep counting from 100 to 101.
    EXPECT_EQ(update.buildProcedureList(), Ok);
    EXPECT_EQ(taskIds(update), QList<quint32>{100});
    EXPECT_EQ(update.buildProcedureList(), Ok);
    EXPECT_EQ(update.variables, (Vars{{"n", 1}}));
    EXPECT_EQ(taskIds(update), QList<quint32>{101});
    // The first build's task stays queued on the agent.
    EXPECT_EQ(agent.calls, (QStringList{QStringLiteral("reboot"), QStringLiteral("reboot")}));
}

TEST_F(ProcedureTest, MissingProcedure)
{
    QDomDocument document;
    // The procedure element is looked up by exact case, unlike action names, so "Procedure" is not
    // found and the build fails before any call.
    document.setContent(QByteArray("<fwupdate><Procedure><reboot/></Procedure></fwupdate>"));
    FieldUpdate update({}, {}, document.documentElement(), {}, {}, 1);
    update.agent = &agent;
    LogCapture log;
    const FieldUpdateStatus expected{
        FieldUpdateResponse::ParseError,
        QStringLiteral("Parse error: Could not find \"procedure\" element.")};
    EXPECT_EQ(update.buildProcedureList(), expected);
    EXPECT_TRUE(log.contains(QStringLiteral("Error: ") + *expected.message));
    EXPECT_TRUE(agent.calls.isEmpty());
}

TEST_F(ProcedureTest, ActionsNeedAnAgent)
{
    FieldUpdate update = makeUpdate(R"(<set variable="x" store="1"/><reboot/>)");
    update.agent = nullptr;
    // Without an agent, set is still evaluated but no action is queued, so the result is
    // NothingToDo.
    EXPECT_EQ(update.buildProcedureList(), NothingToDo);
    EXPECT_EQ(update.variables, (Vars{{"x", 1}}));
    EXPECT_TRUE(agent.calls.isEmpty());
}

} // namespace
