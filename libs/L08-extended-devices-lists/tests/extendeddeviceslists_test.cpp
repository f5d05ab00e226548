// The joined list over real rows: emulated loudspeakers entering through
// the device detector into the device list and the devices list model, and
// the panels model of the grid.

#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include "devicestest.h"

#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <logging/log.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <map>
#include <memory>

namespace {

using namespace devices_test;
using testing::ElementsAre;
using testing::IsEmpty;

// The emulated kinds of the shipped catalogue, and one more whose
// loudspeakers need a firmware update.
const char catalogueDocument[] = R"json({
    "KnownArrays": [{
        "Title": "Default features list (emulaited)",
           "Value" : [
               "EmBiquadsSettings", "EmBPEQ", "EmDelay", "EmDeviceInfo", "EmDeviceServices",
               "EmInputGain", "EmInputSelection", "EmOutputMode", "EmSleep", "EmVoicing"
           ]
}],
    "DeviceConfigs": [
        {"Title": "Normal device",
         "Values": {"EQMinFreq": 20, "EQMaxFreq": 20000, "needsFwUpdate": false}},
        {"Title": "Normal device, outdated fw",
         "Values": {"EQMinFreq": 20, "EQMaxFreq": 20000, "needsFwUpdate": true}}
    ],
    "Collection": [
        {"CNameSignature": "^EmulatedLumo", "Codename": ["Heron"], "DisplayName": ["Heron"],
         "FeaturesList": "Default features list (emulaited)", "Config": "Normal device",
         "FwUpToDate": true, "IsEmulated": true},
        {"CNameSignature": "^OutdatedLumo", "Codename": ["Heron"], "DisplayName": ["Heron"],
         "FeaturesList": "Default features list (emulaited)",
         "Config": "Normal device, outdated fw", "FwUpToDate": true, "IsEmulated": true}
    ]
})json";

// The directory is a function static, so the catalogue stays on disk for the whole test run, and
// every call writes the same path.
QString writeCatalogue()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("catalogue.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(catalogueDocument);
    return path;
}

// The number is zero-padded to three digits after an "e", so uidOf(3) is the text "e003". uidsOf
// and the insertion handler below strip that leading digit to get 3 back, which holds for n up to
// 9.
UidType uidOf(int n)
{
    return UidType::fromString(QStringLiteral("e%1").arg(n, 3, 10, QLatin1Char('0')));
}

class JoinedListTest : public CollectionTest
{
protected:
    // Selects the delayed draw, which the tests rely on to see a loudspeaker's row while it is
    // still initialising.
    JoinedListTest() { kinds.draw = &FeatureKinds::delayedDraw; }

    // Runs queued events before the members are destroyed in reverse order: lists first, then
    // panels, devices, list, detector, factory, catalogue and kinds.
    ~JoinedListTest() override { settle(); }

    const QAbstractItemModel& model() const { return *lists->model(); }

    // The role's number in the joined list, or -1 when no role has that name.
    int role(const char* name) const { return model().roleNames().key(name, -1); }

    // The row of uid in the joined list, -1 when it has none.
    int rowOf(const UidType& uid) const
    {
        for (int row = 0; row < model().rowCount(); ++row) {
            if (UidType::fromVariant(model().data(model().index(row, 0), role("uid"))) == uid)
                return row;
        }
        return -1;
    }

    QVariant value(const UidType& uid, const char* name) const
    {
        // Reads one role of uid's row in the joined list, looked up by the role's name.
        return model().data(model().index(rowOf(uid), 0), role(name));
    }

    // The section as its integer enum value.
    int section(const UidType& uid) const { return value(uid, "listSection").toInt(); }

    // Injects a device named prefix-n with uidOf(n). The prefix picks the catalogue entry by its
    // name signature, so OutdatedLumo gives the kind configured to need a firmware update.
    void inject(int n, const char* prefix = "EmulatedLumo")
    {
        detector->injectEmulatedDevice(emulatedId(QStringLiteral("%1-%2").arg(prefix).arg(n),
                                                  QStringLiteral("Heron"), uidOf(n).toString()));
    }

    bool isReady(const UidType& uid) const
    {
        // A loudspeaker with no controller in the device list counts as not ready.
        const DeviceControllerPtr controller = list.getDeviceCtrl(uid);
        return controller && controller->stateHandler()->state() == StateHandler::IsReady;
    }

    // Waits until every row's section has been reported after its state.
    bool waitUntilReady(std::initializer_list<int> loudspeakers)
    {
        // Polls until every listed loudspeaker's controller reports IsReady, or waitFor gives up.
        const bool ready = waitFor([&] {
            for (int n : loudspeakers) {
                if (!isReady(uidOf(n)))
                    return false;
            }
            return true;
        });
        // Settles even when waiting failed, so the joined list has taken in the last reports
        // before the caller reads sections.
        settle();
        return ready;
    }

    // The names of a list's rows, each as its uid's number.
    static QStringList uidsOf(const QAbstractItemModel& list)
    {
        const int uidRole = list.roleNames().key("uid");
        QStringList numbers;
        for (int row = 0; row < list.rowCount(); ++row) {
            const UidType uid = UidType::fromVariant(list.data(list.index(row, 0), uidRole));
            // Prints the low value in hex, drops its first digit, then drops leading zeros: "e003"
            // becomes "003" and then "3".
            numbers << QString::number(uid.lowValue, 16).mid(1).remove(QRegExp("^0+"));
        }
        return numbers;
    }

    FeatureKinds kinds;
    // Members are built in declaration order, so list finds its detector, and lists finds devices
    // and panels, already built.
    DeviceInfoCollection catalogue{writeCatalogue()};
    DevicesFactory factory;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    mutable DevicesList list{*detector};
    DevicesListModel devices;
    PluginsListModel panels;
    // The clock the lists stamp section changes with; tests move it so stamps can be told apart.
    qint64 now = 1000;
    std::unique_ptr<ExtendedDevicesLists> lists =
        std::make_unique<ExtendedDevicesLists>(devices, panels, [this] { return now; });
};

TEST_F(JoinedListTest, SectionOfEveryKindOfRow)
{
    // The section each loudspeaker had when its row came.
    std::map<int, int> sectionAtInsertion;
    // Records each section inside rowsInserted, so it sees what the row had at the moment it
    // appeared, before any later change.
    QObject::connect(lists->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row) {
                             const QModelIndex index = model().index(row, 0);
                             const UidType uid =
                                 UidType::fromVariant(model().data(index, role("uid")));
                             // Keeps the low twelve bits of the uid, the part that holds the
                             // three-digit number, as the map key.
                             sectionAtInsertion[int(uid.lowValue & 0xfff)] =
                                 model().data(index, role("listSection")).toInt();
                         }
                     });

    panels.addItem(uidOf(1)); // in the system, never seen online
    inject(2);                // online, not in the system
    inject(3);                // online, placed in the system while initialising
    // Waits for the row from the devices side before placing it in the panels, so it is in the
    // system while still initialising.
    ASSERT_TRUE(waitFor([&] { return rowOf(uidOf(3)) >= 0; }));
    panels.addItem(uidOf(3));
    // Online and in the system but not yet ready counts as Missing.
    EXPECT_EQ(section(uidOf(3)), ExtendedDevicesLists::Missing);
    inject(4, "OutdatedLumo"); // needs a firmware update
    ASSERT_TRUE(waitFor([&] { return rowOf(uidOf(4)) >= 0; }));
    panels.addItem(uidOf(4));

    EXPECT_EQ(sectionAtInsertion[1], ExtendedDevicesLists::Missing);
    EXPECT_EQ(sectionAtInsertion[2], ExtendedDevicesLists::NotShown);
    EXPECT_EQ(sectionAtInsertion[3], ExtendedDevicesLists::NotShown);
    // A source of 2 marks a row that comes only from the panels; the checks below show 1 for
    // devices only and 3 for both.
    EXPECT_EQ(value(uidOf(1), "source"), QVariant(2));
    EXPECT_FALSE(value(uidOf(1), "devController").isValid());

    ASSERT_TRUE(waitUntilReady({2, 3, 4}));
    EXPECT_EQ(section(uidOf(1)), ExtendedDevicesLists::Missing);
    EXPECT_EQ(section(uidOf(2)), ExtendedDevicesLists::Available);
    EXPECT_EQ(section(uidOf(3)), ExtendedDevicesLists::InSystem);
    EXPECT_EQ(section(uidOf(4)), ExtendedDevicesLists::FwUpdateScheduled);
    EXPECT_EQ(value(uidOf(2), "source"), QVariant(1));
    EXPECT_EQ(value(uidOf(4), "source"), QVariant(3));

    // Sorted by section number: 4 is FwUpdateScheduled (0), 1 is Missing (1), 3 is InSystem (2)
    // and 2 is Available (3).
    EXPECT_THAT(uidsOf(*lists->sorted()), ElementsAre("4", "1", "3", "2"));
    EXPECT_THAT(uidsOf(*lists->inSystem()), ElementsAre("1", "3", "4"));
    EXPECT_THAT(uidsOf(*lists->onlineInSystem()), ElementsAre("3", "4"));
    EXPECT_THAT(uidsOf(*lists->offlineInSystem()), ElementsAre("1"));
    // The ready list drops offline loudspeaker 1; the up-to-date list also drops 4, whose kind
    // needs an update.
    EXPECT_THAT(uidsOf(*lists->onlineInSystemReady()), ElementsAre("3", "4"));
    EXPECT_THAT(uidsOf(*lists->onlineInSystemReadyAndUpToDateFw()), ElementsAre("3"));
}

TEST_F(JoinedListTest, RowOfALoudspeakerGoneHoldsItsControllerWeakly)
{
    inject(1);
    ASSERT_TRUE(waitUntilReady({1}));
    panels.addItem(uidOf(1));
    DeviceControllerWPtr controller;
    {
        // While the loudspeaker is online, the row holds a strong controller pointer.
        const QVariant online = value(uidOf(1), "devController");
        ASSERT_EQ(online.userType(), qMetaTypeId<DeviceControllerPtr>());
        controller = online.value<DeviceControllerPtr>();
    }

    // Removes the device with the same identity inject(1) built.
    ASSERT_TRUE(list.removeDevice(emulatedId(QStringLiteral("EmulatedLumo-1"),
                                             QStringLiteral("Heron"), uidOf(1).toString())));
    settle();
    const QVariant gone = value(uidOf(1), "devController");
    // Once the loudspeaker is gone, the row holds only a weak pointer, which expires with the
    // device list's controller.
    EXPECT_EQ(gone.userType(), qMetaTypeId<DeviceControllerWPtr>());
    EXPECT_TRUE(controller.expired()) << "the list keeps no disconnected controller alive";
    EXPECT_EQ(DeviceController::lockFromQVariant(gone), nullptr);
    // Still in the panels, so the row stays at source 2 and in the Missing section.
    EXPECT_EQ(value(uidOf(1), "source"), QVariant(2));
    EXPECT_EQ(section(uidOf(1)), ExtendedDevicesLists::Missing);
    EXPECT_THAT(uidsOf(*lists->offlineInSystem()), ElementsAre("1"));
}

TEST_F(JoinedListTest, SectionChangesAreStampedWithTheClock)
{
    for (int n = 1; n <= 5; ++n)
        inject(n);
    ASSERT_TRUE(waitUntilReady({1, 2, 3, 4, 5}));
    // Uid 9 comes only from the panels and has never changed section, so its stamp is 0.
    panels.addItem(uidOf(9)); // a row whose section never changed
    EXPECT_EQ(value(uidOf(9), "timestamp"), QVariant(qint64(0)));

    // Registers QVector<int> so the spy can store the roles argument of dataChanged.
    qRegisterMetaType<QVector<int>>();
    QSignalSpy changes(lists->model(), &QAbstractItemModel::dataChanged);
    now = 5000;
    // An empty roles list reports every role, and that is not taken as a state change.
    Q_EMIT devices.dataChanged(devices.index(0), devices.index(4), {});
    for (int n = 1; n <= 5; ++n)
        EXPECT_NE(value(uidOf(n), "timestamp"), QVariant(qint64(5000)))
            << "a report of all roles stamps nothing";

    changes.clear();
    now = 7000;
    // Reports a state change for rows 2 to 4 of the devices model at 7000; only those rows may get
    // the new stamp.
    Q_EMIT devices.dataChanged(devices.index(2), devices.index(4), {DevicesListModel::DeviceState});
    for (int row = 0; row < 5; ++row) {
        const UidType uid = UidType::fromVariant(devices.index(row).data(DevicesListModel::UID));
        EXPECT_EQ(value(uid, "timestamp") == QVariant(qint64(7000)), row >= 2) << "row " << row;
    }
    // The handler stamps inside the report of the state, so a listener
    // connected after it hears of the new time first.
    ASSERT_EQ(changes.size(), 2);
    // The first and last joined-list rows of one recorded report.
    const auto rowsOf = [&](int report) {
        return std::make_pair(changes.at(report).at(0).toModelIndex().row(),
                              changes.at(report).at(1).toModelIndex().row());
    };
    const auto rolesOf = [&](int report) { return changes.at(report).at(2).value<QVector<int>>(); };
    // Loudspeakers 3 to 5 are expected to form one contiguous block of the joined list.
    const std::pair<int, int> stamped{rowOf(uidOf(3)), rowOf(uidOf(5))};
    EXPECT_EQ(rowsOf(0), stamped);
    EXPECT_EQ(rolesOf(0), QVector<int>{role("timestamp")});
    EXPECT_EQ(rowsOf(1), stamped);
    // The second report forwards the state change with listSection added to its roles.
    EXPECT_EQ(rolesOf(1), (QVector<int>{role("deviceState"), role("listSection")}));

    // Placing a loudspeaker in the system changes its section later on.
    now = 9000;
    // At 9000, loudspeaker 1 joins the panels and moves to InSystem, so its stamp alone changes.
    panels.addItem(uidOf(1));
    EXPECT_EQ(value(uidOf(1), "timestamp"), QVariant(qint64(9000)));
    EXPECT_EQ(value(uidOf(3), "timestamp"), QVariant(qint64(7000)));
    // 9 is Missing (1). Then 1, 3, 4 and 5 are InSystem (2), with 1 first because it was stamped
    // at 9000 and the others at 7000. 2 stays Available (3).
    EXPECT_THAT(uidsOf(*lists->sorted()), ElementsAre("9", "1", "3", "4", "5", "2"))
        << "by section, then the latest change first";
}

TEST_F(JoinedListTest, RolesAreDumpedAfterEveryReset)
{
    // Collects, in order, only the messages logged by the ExtendedDevicesLists module.
    const auto dump = [this] {
        std::vector<std::string> lines;
        const auto messages = log.messages();
        const auto modules = log.modules();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules.at(i) == "ExtendedDevicesLists")
                lines.push_back(messages.at(i));
        }
        return lines;
    };
    // Recreates the lists after clearing the log, so the dump made at construction is the only
    // output.
    lists.reset();
    log.clear();
    lists = std::make_unique<ExtendedDevicesLists>(devices, panels, [this] { return now; });
    const std::vector<std::string> first = dump();
    const QHash<int, QByteArray> names = model().roleNames();
    // A header line, one line per role, and a closing empty line.
    ASSERT_EQ(first.size(), std::size_t(names.size() + 2));
    EXPECT_EQ(first.front(), "Dumping ExtendedDevicesLists roles:");
    EXPECT_EQ(first.back(), "");
    for (const char* name :
         {"uid", "devController", "displayNameCache", "source", "listSection", "timestamp"}) {
        // Each role line is three spaces, the role number, two spaces and the name.
        const std::string line = "   " + std::to_string(role(name)) + "  " + name;
        EXPECT_EQ(std::count(first.begin(), first.end(), line), 1) << line;
    }

    // The joined list empties itself before it joins the sides again.
    log.clear();
    // Repacking the panels resets that side. The joined list answers with a short dump of its own
    // two roles, listSection as 257 and timestamp as 258, before repeating the full dump.
    panels.unpack(panels.pack());
    const std::vector<std::string> again = dump();
    // The four lines of the short dump, then a dump equal to the first.
    ASSERT_EQ(again.size(), 4 + first.size());
    EXPECT_THAT(std::vector<std::string>(again.begin(), again.begin() + 4),
                ElementsAre("Dumping ExtendedDevicesLists roles:", "   257  listSection",
                            "   258  timestamp", ""));
    EXPECT_EQ(std::vector<std::string>(again.begin() + 4, again.end()), first);
}

TEST_F(JoinedListTest, IsTheSingletonWhileItLives)
{
    // The constructor makes the object the instance, and its destruction clears it.
    EXPECT_EQ(ExtendedDevicesLists::instance(), lists.get());
    lists.reset();
    EXPECT_EQ(ExtendedDevicesLists::instance(), nullptr);
}

} // namespace

namespace {

TEST(DevicesListSections, StreamTheirKeyAlone)
{
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    log.clear();
    Logging::Internal::ModuleLogger tesselLogModule("Test");
    // A section streams as its bare key. Value 7 has no key and streams as nothing, so two bars
    // meet.
    LOG_INFO << ExtendedDevicesLists::Missing << "|" << ExtendedDevicesLists::FwUpdateScheduled
             << "|" << ExtendedDevicesLists::DevicesListSections(7) << "|";
    EXPECT_THAT(log.messages(), ElementsAre("Missing|FwUpdateScheduled||"));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Info));
}

} // namespace
