/*
 * Google Test cases for the devices list model, run against emulated loudspeakers and, in one
 * fixture, a loudspeaker discovered through the detector's connected signal. Each case builds the
 * detector first, then the device list and the model through makeModel, and tears them down in
 * reverse order. The model follows controllers through queued connections, so tests change a
 * controller, call settle() and only then check the reports gathered by Changes. Values read
 * through data() need no wait. Parameterised suites tabulate the IsBusy rule, each followed signal
 * with its roles, and each read-only role whose write must end the program.
 */
#include <L07-a-devices-list-model/deviceslistmodel.h>

#include "devicestest.h"

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <logging/sinks.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

using namespace devices_test;
using testing::ElementsAre;
using Roles = DevicesListModel::Roles;

// The data changes a model reported, one entry per report.
struct Changes
{
    explicit Changes(QAbstractItemModel& model)
    {
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, &receiver,
            [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                // The first and last row of each report. For this model both are always the same
                // row.
                rows.push_back({from.row(), to.row()});
                // An empty roles vector means all roles, as dataChanged defines it.
                reports.push_back(roles);
            });
    }

    void clear()
    {
        rows.clear();
        reports.clear();
    }

    QObject receiver;
    std::vector<std::pair<int, int>> rows;
    std::vector<QVector<int>> reports;
};

class DevicesListModelTest : public CollectionTest
{
protected:
    static void SetUpTestSuite()
    {
        CollectionTest::SetUpTestSuite();
        // Registered once for the whole suite; RolesAndRegistration imports the uri "CppTypes" in
        // its QML.
        DevicesListModel::registerTypes("CppTypes");
    }

    void SetUp() override
    {
        CollectionTest::SetUp();
        factory.setRetryDelay(20ms);
    }

    void TearDown() override
    {
        // The model holds controller shares and connections to the list, so it goes first.
        model.reset();
        list.reset();
        detector.reset();
        CollectionTest::TearDown();
    }

    void makeModel()
    {
        // The list must exist first, because the model's constructor loads from DevicesList's
        // instance.
        list = std::make_unique<DevicesList>(*detector);
        model = std::make_unique<DevicesListModel>();
    }

    // Adds an emulated loudspeaker and waits until it is ready.
    DeviceControllerPtr addReady(const LowEmulatedDeviceId& id)
    {
        detector->injectEmulatedDevice(id);
        const DeviceControllerPtr controller = list->getDeviceCtrl(id.uid);
        if (!controller)
            return {};
        // Rows are appended, so the new device's row is the last one.
        const int row = model->rowCount() - 1;
        // 2 is IsReady, as the QML check in RolesAndRegistration reads DeviceState.IsReady.
        if (!waitFor([&] { return value(row, Roles::DeviceState) == 2; }))
            return {};
        // Lets the queued IsReady report arrive, so a caller's Changes made after this does not
        // count it.
        settle();
        return controller;
    }

    // data() reads the controller's live values, so a value is current at once, unlike the change
    // reports.
    QVariant value(int row, int role) const { return model->data(model->index(row), role); }

    FeatureKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    std::unique_ptr<DevicesList> list;
    std::unique_ptr<DevicesListModel> model;
};

// Heron's canonical name reappears in the placeholder display name checked after ConnectingError.
const LowEmulatedDeviceId heron = emulatedId("EmulatedLumo-Heron", "Heron", "b1");
const LowEmulatedDeviceId wren = emulatedId("EmulatedLumo-Wren", "Wren", "b2");

TEST_F(DevicesListModelTest, RolesAndRegistration)
{
    makeModel();
    const QHash<int, QByteArray> names = model->roleNames();
    // 14 roles, numbered from 256 (Qt::UserRole) to 269 in enum order.
    EXPECT_EQ(names.size(), 14);
    const QList<std::pair<int, QByteArray>> expected{{256, "displayName"},
                                                     {257, "devController"},
                                                     {258, "uid"},
                                                     {259, "serialNumber"},
                                                     {260, "ip"},
                                                     {261, "deviceModel"},
                                                     {262, "fwDate"},
                                                     {263, "showInfo"},
                                                     {264, "deviceState"},
                                                     {265, "isIdentification"},
                                                     {266, "isBusy"},
                                                     {267, "canonicalName"},
                                                     {268, "needsFwUpdate"},
                                                     {269, "fwUpdateState"}};
    for (const auto& [role, name] : expected)
        EXPECT_EQ(names.value(role), name) << role;

    EXPECT_NE(QMetaType::type("Roles"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("DeviceState"), QMetaType::UnknownType);
    // The model made here is the singleton instance.
    EXPECT_EQ(DevicesListModel::instance(), model.get());

    QQmlEngine engine;
    QQmlComponent reader(&engine);
    reader.setData("import QtQml 2.0\nimport CppTypes 1.0\n"
                   "QtObject { property int ready: DeviceState.IsReady }",
                   QUrl());
    std::unique_ptr<QObject> object(reader.create());
    ASSERT_TRUE(object) << reader.errorString().toStdString();
    EXPECT_EQ(object->property("ready"), QVariant(2));

    QQmlComponent creator(&engine);
    // The holder itself cannot be created; its error text is the registration message.
    creator.setData("import CppTypes 1.0\nDeviceState {}", QUrl());
    EXPECT_EQ(creator.create(), nullptr);
    EXPECT_TRUE(creator.errorString().contains("Used only to register DeviceState enum"))
        << creator.errorString().toStdString();
}

TEST_F(DevicesListModelTest, LoadsTheListsControllersInOrder)
{
    // Injected before the list exists, so the model's constructor meets both devices, in the
    // list's order.
    detector->injectEmulatedDevice(heron);
    detector->injectEmulatedDevice(wren);
    list = std::make_unique<DevicesList>(*detector);
    // Clears earlier lines, leaving only the model's loading in the log.
    log.clear();

    model = std::make_unique<DevicesListModel>();

    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(UidType::fromVariant(value(0, Roles::UID)), heron.uid);
    EXPECT_EQ(UidType::fromVariant(value(1, Roles::UID)), wren.uid);
    std::vector<std::string> lines;
    for (const std::string& line : linesOf("DevicesListModel", Logging::Info))
        lines.push_back(line);
    // Both devices arrive in Initializing, logged as state 1.
    EXPECT_THAT(lines,
                ElementsAre("Loading all devices",
                            "Adding device: \"EmulatedLumo-Heron\", DeviceState(1, "
                            "Initializing)",
                            "Device added",
                            "Adding device: \"EmulatedLumo-Wren\", DeviceState(1, "
                            "Initializing)",
                            "Device added", "All devices loaded"));
}

// ---------------------------------------------------------------------------
// A discovered loudspeaker, from its row's insertion to its values.

class RealDevicesListModelTest : public DevicesListModelTest
{
protected:
    void SetUp() override
    {
        DevicesListModelTest::SetUp();
        // The speaker is connected before the model exists; its row appears only when connected is
        // emitted below.
        ASSERT_TRUE(speaker.connect());
        settle();
        makeModel();
        log.clear();
    }

    void TearDown() override
    {
        // The controllers' features hold the wrapper.
        model.reset();
        list.reset();
        DevicesListModelTest::TearDown();
    }

    Loudspeaker speaker;
};

TEST_F(RealDevicesListModelTest, NewRowShowsPlaceholdersThenTheDevicesValues)
{
    // The row as it is at its insertion.
    QMap<int, QVariant> inserted;
    // Read inside rowsInserted, before any queued state report can change the row.
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, model.get(), [&] {
        for (int role = Roles::DisplayName; role <= Roles::FwUpdateState; ++role)
            inserted.insert(role, value(0, role));
    });
    Changes changes(*model);

    Q_EMIT detector->connected(SomeLowDeviceId(speaker.id()));
    // Discovering a real loudspeaker may take long, hence the 30 s limit.
    ASSERT_TRUE(waitFor([&] { return !inserted.isEmpty(); }, 30000));

    const DeviceControllerPtr controller = list->getDeviceCtrl(UidType::fromString("A1B2C3D4"));
    ASSERT_TRUE(controller);
    EXPECT_EQ(inserted.value(Roles::DisplayName), QVariant("[CN: Lumo-Heron-01]"));
    EXPECT_EQ(DeviceController::lockFromQVariant(inserted.value(Roles::DevController)), controller);
    EXPECT_EQ(UidType::fromVariant(inserted.value(Roles::UID)), controller->uid());
    EXPECT_EQ(inserted.value(Roles::SerialNumber), QVariant("???"));
    EXPECT_EQ(inserted.value(Roles::IP), QVariant("127.0.0.1"));
    EXPECT_EQ(inserted.value(Roles::DeviceModel), QVariant("???"));
    EXPECT_EQ(inserted.value(Roles::FwDate), QVariant("???"));
    EXPECT_EQ(inserted.value(Roles::ShowInfo), QVariant(false));
    EXPECT_EQ(inserted.value(Roles::DeviceState), QVariant(1));
    EXPECT_FALSE(inserted.value(Roles::IsIdentification).isValid());
    EXPECT_EQ(inserted.value(Roles::IsBusy), QVariant(true));
    EXPECT_EQ(inserted.value(Roles::CanonicalName), QVariant("Lumo-Heron-01"));
    EXPECT_EQ(inserted.value(Roles::NeedsFwUpdate), QVariant(false));
    EXPECT_EQ(inserted.value(Roles::FwUpdateState).toInt(), FwDeviceUpdater::UpdatePending);

    ASSERT_TRUE(waitFor([&] { return value(0, Roles::DeviceState) == 2; }, 30000));
    settle();
    // One report of all roles, at the entry into IsReady.
    ASSERT_EQ(changes.reports.size(), 1u);
    EXPECT_TRUE(changes.reports.front().isEmpty());
    EXPECT_EQ(changes.rows.front(), std::make_pair(0, 0));

    EXPECT_EQ(value(0, Roles::DisplayName), QVariant("Studio Left"));
    EXPECT_EQ(value(0, Roles::SerialNumber), QVariant("A1B2C3D4"));
    EXPECT_EQ(value(0, Roles::DeviceModel), QVariant("Heron"));
    EXPECT_EQ(value(0, Roles::IsBusy), QVariant(false));
    EXPECT_EQ(value(0, Roles::IsIdentification), QVariant(false));
    const QDate installed = controller->updater()->fwDate().toDate();
    ASSERT_TRUE(installed.isValid());
    EXPECT_EQ(value(0, Roles::FwDate), QVariant(installed.toString("dd MMM yyyy")));

    changes.clear();
    // fwDateChanged has been followed since IsReady, so there is exactly one FwDate report.
    controller->updater()->setFwDate(QDate(2021, 3, 5));
    settle();
    EXPECT_THAT(changes.reports, ElementsAre(QVector<int>{Roles::FwDate}));
    // The month's name is the system locale's: C under the test environment.
    EXPECT_EQ(value(0, Roles::FwDate), QVariant("05 Mar 2021"));

    changes.clear();
    // An invalid date reads as the placeholder.
    controller->updater()->setFwDate(QDate());
    settle();
    EXPECT_EQ(value(0, Roles::FwDate), QVariant("???"));
}

// ---------------------------------------------------------------------------
// Emulated loudspeakers.

struct BusyCase
{
    const char* name;
    StateHandler::DeviceState state;
    // Set before the state, to show that it counts only in IsReady.
    bool applyingSnapshot;
    // The expected IsBusy value.
    bool busy;
};

void PrintTo(const BusyCase& c, std::ostream* out)
{
    *out << c.name;
}

class Busy : public DevicesListModelTest, public testing::WithParamInterface<BusyCase>
{};

TEST_P(Busy, FollowsTheStateAndTheModeController)
{
    makeModel();
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);

    // Both values are read live by data(), so no settle() is needed before the check.
    controller->modeController()->setApplySnapshotInProcessing(GetParam().applyingSnapshot);
    controller->stateHandler()->setState(GetParam().state);
    EXPECT_EQ(value(0, Roles::IsBusy), QVariant(GetParam().busy));
    EXPECT_EQ(value(0, Roles::DeviceState), QVariant(int(GetParam().state)));
}

INSTANTIATE_TEST_SUITE_P(
    Model, Busy,
    testing::Values(BusyCase{"Initializing", StateHandler::Initializing, false, true},
                    BusyCase{"Ready", StateHandler::IsReady, false, false},
                    BusyCase{"ReadyApplyingSnapshot", StateHandler::IsReady, true, true},
                    BusyCase{"InitializingError", StateHandler::InitializingError, true, false},
                    BusyCase{"SendCommandError", StateHandler::SendCommandError, true, false},
                    BusyCase{"ConnectingError", StateHandler::ConnectingError, true, false},
                    BusyCase{"NotInitialized", StateHandler::NotInitialized, true, false}),
    [](const testing::TestParamInfo<BusyCase>& info) { return info.param.name; });

TEST_F(DevicesListModelTest, BusyWhileTheModeSwitches)
{
    makeModel();
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);
    controller->initialAudioSystemSubcontroller();
    // Ready again after its modes were read, and that change reported:
    // the model hears of it through a queued connection, and a report
    // still on its way would count below.
    ASSERT_TRUE(waitFor([&] {
        return controller->modeController()->subcontrollerIsReady() &&
            controller->stateHandler()->state() == StateHandler::IsReady;
    }));
    settle();
    // Made only now, so reports from the readying above are not counted.
    Changes changes(*model);

    // Picks a mode other than the current one, so setMode has something to switch.
    const ModeController::DeviceMode target =
        controller->modeController()->mode() == ModeController::Off ? ModeController::Backplate
                                                                    : ModeController::Off;
    const QFuture<bool> switched = controller->modeController()->setMode(target, false);
    ASSERT_TRUE(controller->modeController()->switchModeInProcessing());
    // Read live, so busy shows before any report has arrived.
    EXPECT_EQ(value(0, Roles::IsBusy), QVariant(true));
    ASSERT_TRUE(waitForFinished(switched));
    settle();
    EXPECT_EQ(value(0, Roles::IsBusy), QVariant(false));
    // Once as it started and once as it ended.
    std::vector<QVector<int>> busy;
    for (const QVector<int>& roles : changes.reports) {
        // Only single-role IsBusy reports count; any other reports from the switch are ignored.
        if (roles == QVector<int>{Roles::IsBusy})
            busy.push_back(roles);
    }
    EXPECT_EQ(busy.size(), 2u);
}

TEST_F(DevicesListModelTest, ShowInfoIsTheRowsOwnFlag)
{
    makeModel();
    // No waiting for ready, because ShowInfo lives in the row, not on the device.
    detector->injectEmulatedDevice(heron);
    detector->injectEmulatedDevice(wren);
    Changes changes(*model);

    // Writing the same value twice still reports twice.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(model->setData(model->index(1), true, Roles::ShowInfo));
        EXPECT_EQ(value(1, Roles::ShowInfo), QVariant(true));
    }
    EXPECT_EQ(value(0, Roles::ShowInfo), QVariant(false));
    EXPECT_THAT(changes.reports,
                ElementsAre(QVector<int>{Roles::ShowInfo}, QVector<int>{Roles::ShowInfo}));
    EXPECT_THAT(changes.rows, ElementsAre(std::make_pair(1, 1), std::make_pair(1, 1)));

    changes.clear();
    EXPECT_TRUE(model->setData(model->index(1), false, Roles::ShowInfo));
    EXPECT_EQ(value(1, Roles::ShowInfo), QVariant(false));

    // A role of no one's, and indexes of no row.
    changes.clear();
    // setData accepts an unknown role and ignores it, and data reads that role as empty.
    EXPECT_TRUE(model->setData(model->index(0), "x", 300));
    EXPECT_FALSE(model->data(model->index(0), 300).isValid());
    EXPECT_FALSE(model->data(model->index(0), Qt::DisplayRole).isValid());
    // An invalid index, or a row past the end, makes setData return false with no report.
    EXPECT_FALSE(model->setData(QModelIndex(), true, Roles::ShowInfo));
    EXPECT_FALSE(model->setData(model->index(5), true, Roles::ShowInfo));
    EXPECT_FALSE(model->data(QModelIndex(), Roles::ShowInfo).isValid());
    EXPECT_FALSE(model->data(model->index(5), Roles::ShowInfo).isValid());
    EXPECT_TRUE(changes.reports.empty());
}

TEST_F(DevicesListModelTest, WritableRolesReachTheDevice)
{
    makeModel();
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);

    // setData only asks the device; the row changes when the device reports the new name back,
    // hence the wait.
    EXPECT_TRUE(model->setData(model->index(0), QStringLiteral("Desk"), Roles::DisplayName));
    ASSERT_TRUE(waitFor([&] { return value(0, Roles::DisplayName) == QVariant("Desk"); }));
    EXPECT_EQ(controller->commonSettings()->deviceName(), QVariant("Desk"));

    EXPECT_TRUE(model->setData(model->index(0), true, Roles::IsIdentification));
    ASSERT_TRUE(waitFor([&] { return value(0, Roles::IsIdentification) == QVariant(true); }));
}

// Each followed signal and the roles it reports.
struct FollowedCase
{
    const char* name;
    // Emits one signal directly, without changing any value.
    std::function<void(DeviceController&)> emitSignal;
    // The roles of the single expected report; empty means no report at all.
    QVector<int> roles;
};

void PrintTo(const FollowedCase& c, std::ostream* out)
{
    *out << c.name;
}

class Followed : public DevicesListModelTest,
                 public testing::WithParamInterface<std::tuple<FollowedCase, bool>>
{};

TEST_P(Followed, ReportsItsRolesOnce)
{
    // With secondReady set, the row goes through SendCommandError and back to IsReady first, which
    // checks that the second entry replaces the followers instead of adding to them.
    const auto& [c, secondReady] = GetParam();
    makeModel();
    // Wren comes first, which puts heron in row 1, as checked below.
    detector->injectEmulatedDevice(wren);
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitFor([&] { return value(0, Roles::DeviceState) == 2; }));
    if (secondReady) {
        controller->stateHandler()->setState(StateHandler::SendCommandError);
        settle();
        controller->stateHandler()->setState(StateHandler::IsReady);
        settle();
    }
    Changes changes(*model);

    c.emitSignal(*controller);
    // Not before the next pass of the event loop.
    EXPECT_TRUE(changes.reports.empty());
    settle();

    if (c.roles.isEmpty()) {
        EXPECT_TRUE(changes.reports.empty());
    } else {
        EXPECT_THAT(changes.reports, ElementsAre(c.roles));
        EXPECT_THAT(changes.rows, ElementsAre(std::make_pair(1, 1)));
    }
}

const FollowedCase followedCases[] = {
    {"SwitchModeInProcessing",
     [](DeviceController& c) { Q_EMIT c.modeController()->switchModeInProcessingChanged(); },
     {Roles::IsBusy}},
    {"ApplySnapshotInProcessing",
     [](DeviceController& c) { Q_EMIT c.modeController()->applySnapshotInProcessingChanged(); },
     {Roles::IsBusy}},
    {"Initialized",
     [](DeviceController& c) { Q_EMIT c.commonSettings()->initializedChanged(true); },
     {Roles::DisplayName, Roles::UID, Roles::SerialNumber, Roles::DeviceModel, Roles::FwDate}},
    {"DeviceName",
     [](DeviceController& c) { Q_EMIT c.commonSettings()->deviceNameChanged(); },
     {Roles::DisplayName}},
    {"SerialNumber",
     [](DeviceController& c) { Q_EMIT c.commonSettings()->serialNumberChanged(); },
     {Roles::UID, Roles::SerialNumber}},
    {"ModelName",
     [](DeviceController& c) { Q_EMIT c.commonSettings()->modelNameChanged(); },
     {Roles::DeviceModel}},
    {"TriggerIdentifyState",
     [](DeviceController& c) { Q_EMIT c.commonSettings()->triggerIdentifyStateChanged(); },
     {Roles::IsIdentification}},
    {"CanonicalName",
     [](DeviceController& c) { Q_EMIT c.commonSettings()->canonicalNameChanged(); },
     {Roles::CanonicalName}},
    {"FwDate",
     [](DeviceController& c) { Q_EMIT c.updater()->fwDateChanged(QVariant()); },
     {Roles::FwDate}},
    {"FwUpdateState",
     [](DeviceController& c) { Q_EMIT c.updater()->stateChanged(QVariant()); },
     {Roles::FwUpdateState}},
    // Read afresh, never reported by itself.
    {"Ip", [](DeviceController& c) { Q_EMIT c.commonSettings()->ipChanged(); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Model, Followed,
                         testing::Combine(testing::ValuesIn(followedCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<FollowedCase, bool>>& info) {
                             // Each signal runs twice: once after the first entry into IsReady and
                             // once after the second.
                             return std::string(std::get<0>(info.param).name) +
                                 (std::get<1>(info.param) ? "AfterSecondReady" : "");
                         });

TEST_F(DevicesListModelTest, StateChangesReportTheStateAndBusy)
{
    makeModel();
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);
    Changes changes(*model);
    log.clear();

    // onStateChanged's default branch reports DeviceState, and the follower made at IsReady
    // reports IsBusy.
    controller->stateHandler()->setState(StateHandler::SendCommandError);
    settle();
    EXPECT_THAT(changes.reports,
                testing::UnorderedElementsAre(QVector<int>{Roles::DeviceState},
                                              QVector<int>{Roles::IsBusy}));
    // One line from onStateChanged, with the state printed as number and name.
    EXPECT_THAT(linesOf("DevicesListModel", Logging::Info),
                ElementsAre("Device \"EmulatedLumo-Heron\" changed state: DeviceState(5, "
                            "SendCommandError)"));

    // Back in IsReady: all roles, and busy once.
    changes.clear();
    controller->stateHandler()->setState(StateHandler::IsReady);
    settle();
    EXPECT_THAT(changes.reports,
                testing::UnorderedElementsAre(QVector<int>{}, QVector<int>{Roles::IsBusy}));
}

TEST_F(DevicesListModelTest, BeforeTheFirstReadyOnlyTheStateIsReported)
{
    makeModel();
    Changes changes(*model);
    detector->injectEmulatedDevice(heron);
    const DeviceControllerPtr controller = list->getDeviceCtrl(heron.uid);
    ASSERT_TRUE(controller);
    // Right after injection the device is still Initializing and has no followers.
    ASSERT_EQ(controller->stateHandler()->state(), StateHandler::Initializing);

    // Without followers, neither signal reports anything.
    Q_EMIT controller->commonSettings()->deviceNameChanged();
    Q_EMIT controller->modeController()->applySnapshotInProcessingChanged();
    settle();
    EXPECT_TRUE(changes.reports.empty());

    // The default branch reports only the state; no IsBusy report, since no follower exists yet.
    controller->stateHandler()->setState(StateHandler::InitializingError);
    settle();
    EXPECT_THAT(changes.reports, ElementsAre(QVector<int>{Roles::DeviceState}));
}

TEST_F(DevicesListModelTest, ConnectingErrorEndsTheFollowing)
{
    makeModel();
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);
    Changes changes(*model);

    // ConnectingError cuts every connection, the state follower's included.
    controller->stateHandler()->setState(StateHandler::ConnectingError);
    settle();
    EXPECT_THAT(changes.reports, testing::Contains(QVector<int>{Roles::DeviceState}));
    // The placeholders are back: the canonical name in the display name and an empty identify
    // state.
    EXPECT_EQ(value(0, Roles::DisplayName), QVariant("[CN: EmulatedLumo-Heron]"));
    EXPECT_FALSE(value(0, Roles::IsIdentification).isValid());

    changes.clear();
    // Neither the name signal nor the return to IsReady reaches the model any more.
    Q_EMIT controller->commonSettings()->deviceNameChanged();
    controller->stateHandler()->setState(StateHandler::IsReady);
    settle();
    EXPECT_TRUE(changes.reports.empty());
}

TEST_F(DevicesListModelTest, RemovedRowsLateNotificationsAreDropped)
{
    makeModel();
    const DeviceControllerPtr controller = addReady(heron);
    ASSERT_TRUE(controller);
    Changes changes(*model);
    log.clear();

    // Queued, then the row goes before they arrive; the controller lives on.
    Q_EMIT controller->commonSettings()->deviceNameChanged();
    controller->stateHandler()->setState(StateHandler::SendCommandError);
    // The row is removed synchronously, before the queued notifications are delivered.
    detector->revokeEmulatedDevice(heron);
    settle();

    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(changes.reports.empty());
    // getIndex ran once, from onDeviceRemoved; the late notifications stopped at the rowOf checks.
    EXPECT_TRUE(linesContaining("Getting index for").size() == 1u);
}

TEST_F(DevicesListModelTest, RemovalReleasesTheController)
{
    makeModel();
    detector->injectEmulatedDevice(heron);
    // Only a weak pointer, so the test itself keeps no share of the controller.
    std::weak_ptr<DeviceController> controller = list->getDeviceCtrl(heron.uid);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    log.clear();

    detector->revokeEmulatedDevice(heron);

    // Removal is synchronous: the row is gone without settle().
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model->rowCount(), 0);
    // Once the row is gone, no share of the controller remains.
    EXPECT_TRUE(controller.expired());
    EXPECT_THAT(linesOf("DevicesListModel", Logging::Info),
                ElementsAre("Removing device", "Device removed"));
}

// ---------------------------------------------------------------------------
// Writes to the read-only roles end the program.

// The capture keeps records in memory; a dying test shows them on stderr.
class StderrSink : public Logging::ISink
{
public:
    void write(const std::vector<unsigned char>&, const Logging::Record& record) override
    {
        const std::string_view message = record.messageView();
        // Printed with an explicit length, because a string_view need not end in a null.
        std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
        std::fflush(stderr);
    }
};

struct ReadOnlyCase
{
    const char* name;
    // Each is one of the roles setData treats as read-only.
    int role;
    // Matched by EXPECT_DEATH as a regular expression against the dying process's stderr.
    const char* text;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadOnlyDeathTest : public DevicesListModelTest,
                          public testing::WithParamInterface<ReadOnlyCase>
{};

TEST_P(ReadOnlyDeathTest, WriteEndsTheProgram)
{
    makeModel();
    // The row exists right after injection, which is all setData needs to reach the fatal log.
    detector->injectEmulatedDevice(heron);
    EXPECT_DEATH(
        {
            Logging::Internal::DefaultLoggerHolder::readyLogger()->pipeline().sinks().add(
                std::make_shared<StderrSink>());
            model->setData(model->index(0), QVariant(1), GetParam().role);
        },
        GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Model, ReadOnlyDeathTest,
    testing::Values(
        ReadOnlyCase{"Controller", Roles::DevController, "Controller is read-only role"},
        ReadOnlyCase{"Uid", Roles::UID, "UID is read-only role"},
        ReadOnlyCase{"SerialNumber", Roles::SerialNumber, "Serial number is read-only role"},
        ReadOnlyCase{"Ip", Roles::IP, "IP is read-only role"},
        ReadOnlyCase{"Model", Roles::DeviceModel, "Model is read-only role"},
        ReadOnlyCase{"FwDate", Roles::FwDate, "Firmware date is read-only role"},
        ReadOnlyCase{"DeviceState", Roles::DeviceState, "Device state is read-only role"},
        ReadOnlyCase{"Busy", Roles::IsBusy, "Busy is read-only role"},
        ReadOnlyCase{"CanonicalName", Roles::CanonicalName, "CanonicalName is read-only role"},
        ReadOnlyCase{"NeedsFwUpdate", Roles::NeedsFwUpdate, "Needs fw update is read-only role"},
        ReadOnlyCase{"FwUpdateState", Roles::FwUpdateState, "Fw update state is read-only role"}),
    [](const testing::TestParamInfo<ReadOnlyCase>& info) { return info.param.name; });

} // namespace
