#pragma once

#include <oca-dfu/dfuagent.h>
#include <oca-dfu/dfufile.h>
#include <oca-dfu/dfutypes.h>
#include <oca-dfu/fieldupdate/fieldupdatestatus.h>

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <memory>
#include <optional>
#include <variant>

namespace oca_dfu_field_update {

// One field-update package (a folder with the manifest "update.dfu" and the
// images it names) and what is learned about one loudspeaker while its
// update is prepared.
//
// Read it with createFromFolder(), prepare it against a device with
// createProcedureList() and wait for that future, then performUpdate().
// Not thread-safe: after reading, use it on the agent's thread only.
class FieldUpdate
{
public:
    // One entry of the asset table: the segment's image, its limits on the
    // installed firmware, and what the device reported.
    struct SegmentData
    {
        std::optional<oca_dfu::DfuFile> file;
        std::optional<uint> minVersion;
        std::optional<uint> maxVersion;
        // The agent's task that reads the installed version.
        std::optional<oca_dfu::DfuTaskHandle> versionRead;
        std::optional<uint> installedVersion;
    };

    struct HwData
    {
        std::optional<QVersionNumber> minVersion;
        std::optional<QVersionNumber> maxVersion;
        // The single entry "all" (any case) admits every model.
        std::optional<QStringList> models;
        std::optional<QString> deviceModel;
        std::optional<QVersionNumber> deviceHwVersion;
    };

    struct UpdateInfo
    {
        QString vendor;
        QString series;
        QStringList models;
        uint version = 0;
    };

    struct HwEligibilityInfo
    {
        std::optional<QString> minVersion;
        std::optional<QString> maxVersion;
        std::optional<QString> deviceHwVersion;
        std::optional<QStringList> models;
        std::optional<QString> deviceModel;
    };

    struct FwEligibilityInfo
    {
        oca_dfu::DfuFlashSegment asset = oca_dfu::DfuFlashSegment::Bootloader;
        std::optional<uint> minVersion;
        std::optional<uint> maxVersion;
        std::optional<uint> installedVersion;
        std::optional<uint> fileVersion;
    };

    // A started update: the procedure's task ids (consecutive) and the
    // future of the last task, which fails when any task fails.
    struct UpdateTasks
    {
        quint32 firstTaskId = 0;
        quint32 lastTaskId = 0;
        quint32 taskCount = 0;
        QFuture<oca::Response<oca_dfu::DfuTaskResult, oca::RequestError>> lastTaskFuture;
    };

    using Assets = QMap<oca_dfu::DfuFlashSegment, SegmentData>;

    static const QString MANIFEST_FILENAME;

    FieldUpdate(Assets assets, HwData hwData, QDomElement manifestRoot, QString vendor,
                QString series, uint version);

    // Reads the package in folder on the global thread pool.
    static QFuture<std::variant<FieldUpdateStatus, FieldUpdate>> createFromFolder(
        const QDir& folder);
    static FieldUpdateStatus readAssets(const QDomElement& root, const QDir& folder,
                                        Assets& assets);
    static FieldUpdateStatus readEligibility(const QDomElement& root, Assets& assets,
                                             HwData& hwData);

    // Reads the device's model, hardware version and installed versions
    // through agent, checks eligibility and queues the procedure's tasks
    // without starting them. Ok when there is something to install.
    // The agent must outlive the returned future or the preparation is
    // dropped (the future ends canceled); so is a preparation whose object
    // is destroyed meanwhile. A copy or a moved-to object does not take a
    // running preparation along.
    QFuture<FieldUpdateStatus> createProcedureList(oca_dfu::DfuAgent* agent);
    // Starts the tasks the last preparation queued.
    std::variant<UpdateTasks, FieldUpdateStatus> performUpdate();

    // Queues the manifest's procedure on agent, deciding its conditions now.
    FieldUpdateStatus buildProcedureList();
    // One element of the procedure; conditions read their children.
    FieldUpdateStatus readAction(const QDomElement& element);

    // Whether the device described by hwData and the installed versions may
    // take the package; the first failing rule is reported.
    FieldUpdateStatus eligibilityCheck() const;
    bool testDeviceSeries(DeviceSeries series) const;

    UpdateInfo getUpdateInfo() const;
    HwEligibilityInfo getHwEligibilityInfo() const;
    QList<FwEligibilityInfo> getFwEligibilityInfo() const;

    // "bootloader" or "bolo", "tuning", "settings", "audioflow", "app",
    // "gold", in any case; blanks around the name are not removed.
    static std::optional<oca_dfu::DfuFlashSegment> strToSegment(const QString& text);
    // Base 16, "0x" optional; the low 32 bits of a value of up to 64 bits.
    static std::optional<quint32> hexStrToUint32(const QString& text);
    // "v1.0", "HW v1.2", "1.0.3-beta" and the like.
    static std::optional<QVersionNumber> parseHwVersion(const QString& text);

    // Logs the message as an error and returns the status carrying it.
    static FieldUpdateStatus error(FieldUpdateResponse response, const QString& message);
    static void info(const QString& message);

    Assets assets;
    HwData hwData;
    // The procedure is read from it.
    QDomElement manifestRoot;
    // The tasks the last procedure build queued, in queue order.
    QList<oca_dfu::DfuTaskHandle> procedureList;
    // The procedure's variables, by lower-case name.
    QMap<QString, int> variables;
    // Not owned; cleared when the agent is destroyed.
    QPointer<oca_dfu::DfuAgent> agent;
    QString vendor;
    QString series;
    uint version = 0;

private:
    class Preparation;

    // One per object, never copied or moved: the running preparation holds
    // it weakly to learn whether its object still exists.
    class Identity
    {
    public:
        Identity();
        Identity(const Identity&);
        Identity& operator=(const Identity&);

        std::weak_ptr<char> token() const { return m_token; }

    private:
        std::shared_ptr<char> m_token;
    };

    Identity m_identity;
    // An element does not keep its document: once the document goes, the
    // element's links to it dangle.
    QDomDocument m_document;
};

// The name the loudspeaker object model uses for a started update.
using FieldUpdateTasks = FieldUpdate::UpdateTasks;

} // namespace oca_dfu_field_update
