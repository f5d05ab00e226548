/*
 * Holds a parsed field-update package, with its segment images and firmware limits keyed by flash
 * segment plus its hardware limits, and decides whether a device may take it. eligibilityCheck
 * tests the hardware model, then the hardware version, then each limited segment's installed
 * firmware version, and returns the first failure it meets. The info getters hand the same data
 * out for display. error and info log through the fieldUpdate category, and error also builds the
 * status a caller returns.
 */
#include <oca-dfu/fieldupdate/fieldupdate.h>

#include "../hex8_p.h"

#include <cerrno>
#include <cstdlib>

namespace oca_dfu_field_update {

// With QtFatalMsg as the default level only fatal messages of this category are enabled, so the
// critical and info lines below appear only when logging rules turn the category on.
Q_LOGGING_CATEGORY(fieldUpdate, "lumo.fieldUpdate", QtFatalMsg)

bool operator==(const FieldUpdateStatus& a, const FieldUpdateStatus& b)
{
    return a.response == b.response && a.message == b.message;
}

bool operator!=(const FieldUpdateStatus& a, const FieldUpdateStatus& b)
{
    return !(a == b);
}

using oca_dfu::hex8;

const QString FieldUpdate::MANIFEST_FILENAME = QStringLiteral("update.dfu");

FieldUpdate::FieldUpdate(Assets assets, HwData hwData, QDomElement manifestRoot, QString vendor,
                         QString series, uint version)
    : assets(std::move(assets))
    , hwData(std::move(hwData))
    , manifestRoot(std::move(manifestRoot))
    , vendor(std::move(vendor))
    , series(std::move(series))
    , version(version)
    , m_document(this->manifestRoot.ownerDocument())
{
}

std::optional<oca_dfu::DfuFlashSegment> FieldUpdate::strToSegment(const QString& text)
{
    using oca_dfu::DfuFlashSegment;
    // "bootloader" and "bolo" both give the bootloader segment; matching ignores case, so "App"
    // and "app" both give App.
    static const struct
    {
        QLatin1String name;
        DfuFlashSegment segment;
    } names[] = {
        {QLatin1String("bootloader"), DfuFlashSegment::Bootloader},
        {QLatin1String("bolo"), DfuFlashSegment::Bootloader},
        {QLatin1String("tuning"), DfuFlashSegment::Tuning},
        {QLatin1String("settings"), DfuFlashSegment::Settings},
        {QLatin1String("audioflow"), DfuFlashSegment::AudioFlow},
        {QLatin1String("app"), DfuFlashSegment::App},
        {QLatin1String("gold"), DfuFlashSegment::Gold},
    };
    for (const auto& entry : names) {
        if (text.compare(entry.name, Qt::CaseInsensitive) == 0)
            return entry.segment;
    }
    return std::nullopt;
}

std::optional<quint32> FieldUpdate::hexStrToUint32(const QString& text)
{
    // strtoull reports failure through errno and the end pointer, so no
    // exception can escape from a malformed manifest.
    const QByteArray utf8 = text.toUtf8();
    const char* begin = utf8.constData();
    char* end = nullptr;
    errno = 0;
    // Trailing text after the hex digits is ignored and a leading "0x" is accepted, so "0x1Azz"
    // gives 0x1A; text with no digits leaves end at begin and gives nullopt.
    const unsigned long long value = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    // Only the low 32 bits are kept: "1FFFFFFFF" gives 0xFFFFFFFF.
    return quint32(value & 0xFFFFFFFFull);
}

std::optional<QVersionNumber> FieldUpdate::parseHwVersion(const QString& text)
{
    QString rest = text.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    // The prefixes are stripped in this order, so "HW v1.2", "hw1.2" and "v 1.2" all reach
    // fromString as "1.2".
    if (rest.startsWith(QLatin1String("hw"), Qt::CaseInsensitive))
        rest = rest.mid(2).trimmed();
    if (rest.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        rest = rest.mid(1).trimmed();

    // fromString reads only the leading numeric parts; text that does not start with a number
    // gives a null version and so nullopt.
    const QVersionNumber number = QVersionNumber::fromString(rest);
    if (number.isNull())
        return std::nullopt;
    return number;
}

FieldUpdateStatus FieldUpdate::error(FieldUpdateResponse response, const QString& message)
{
    // Returning the status lets a caller log and give up in one statement.
    qCCritical(fieldUpdate).noquote() << "Error:" << message;
    return FieldUpdateStatus{response, message};
}

void FieldUpdate::info(const QString& message)
{
    qCInfo(fieldUpdate).noquote() << "Info:" << message;
}

FieldUpdateStatus FieldUpdate::eligibilityCheck() const
{
    const auto hwNotEligible = [](const QString& message) {
        return error(FieldUpdateResponse::HwNotEligible, message);
    };

    // An absent or empty model list, or one holding "all" in any case, restricts no model.
    if (hwData.models && !hwData.models->isEmpty() &&
        !hwData.models->contains(QLatin1String("all"), Qt::CaseInsensitive)) {
        info(QStringLiteral("Testing HW model"));
        if (!hwData.deviceModel)
            return hwNotEligible(QStringLiteral("Couldn't read HW model."));
        if (!hwData.models->contains(*hwData.deviceModel, Qt::CaseInsensitive))
            return hwNotEligible(
                QStringLiteral("This hardware is not eligible for this FW version."));
    }

    if (hwData.minVersion || hwData.maxVersion) {
        // A device that does not tell its hardware version cannot be shown
        // to lie within the limits.
        if (!hwData.deviceHwVersion)
            return hwNotEligible(QStringLiteral("Couldn't read HW version."));
        const QVersionNumber& device = *hwData.deviceHwVersion;
        const QString notEligible =
            QStringLiteral("Hardware version \"%1\" is not eligible.").arg(device.toString());
        // Either limit applies on its own; QVersionNumber compares part by part, so 1.10 lies
        // above 1.9.
        if (hwData.minVersion && device < *hwData.minVersion)
            return hwNotEligible(notEligible);
        if (hwData.maxVersion && device > *hwData.maxVersion)
            return hwNotEligible(notEligible);
    }
    info(QStringLiteral("HW is eligible."));

    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        const SegmentData& entry = it.value();
        // Segments without limits are not checked, even when their installed version is unknown.
        if (!entry.minVersion && !entry.maxVersion)
            continue;

        const QString name = displayEnum(it.key());
        // A limited segment whose installed version the device did not report fails, just as a
        // missing hardware version does.
        if (!entry.installedVersion) {
            return error(FieldUpdateResponse::FwNotEligible,
                         QStringLiteral("Couldn't read installed version of %1.").arg(name));
        }
        const uint installed = *entry.installedVersion;
        info(QStringLiteral("Testing version of %1: 0x%2").arg(name, hex8(installed)));

        // 0 (no version) passes every minimum, 0xFFFFFFFF every maximum.
        if (entry.minVersion && installed != 0 && installed < *entry.minVersion) {
            return error(
                FieldUpdateResponse::FwNotEligible,
                QStringLiteral("Version number of %1 is too old. Is: 0x%2, should be: >=0x%3")
                    .arg(name, hex8(installed), hex8(*entry.minVersion)));
        }
        if (entry.maxVersion && installed != 0xFFFFFFFFu && installed > *entry.maxVersion) {
            return error(
                FieldUpdateResponse::FwNotEligible,
                QStringLiteral("Version number of %1 is too new. Is: 0x%2 Should be: <=0x%3")
                    .arg(name, hex8(installed), hex8(*entry.maxVersion)));
        }
    }
    info(QStringLiteral("FW is eligible."));
    return FieldUpdateStatus{FieldUpdateResponse::Ok, std::nullopt};
}

bool FieldUpdate::testDeviceSeries(DeviceSeries deviceSeries) const
{
    // Only this device series qualifies, and only when the manifest's vendor and series attributes
    // match the accepted spellings, case ignored.
    if (deviceSeries != DeviceSeries::VeltLumo)
        return false;
    if (vendor.compare(QLatin1String("Velt"), Qt::CaseInsensitive) != 0)
        return false;
    return series.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0 ||
        series.compare(QLatin1String("Lumo"), Qt::CaseInsensitive) == 0;
}

FieldUpdate::UpdateInfo FieldUpdate::getUpdateInfo() const
{
    // A manifest without a model list reports an empty list.
    return UpdateInfo{vendor, series, hwData.models.value_or(QStringList()), version};
}

FieldUpdate::HwEligibilityInfo FieldUpdate::getHwEligibilityInfo() const
{
    const auto text = [](const std::optional<QVersionNumber>& number) -> std::optional<QString> {
        if (!number)
            return std::nullopt;
        return number->toString();
    };
    return HwEligibilityInfo{text(hwData.minVersion), text(hwData.maxVersion),
                             text(hwData.deviceHwVersion), hwData.models, hwData.deviceModel};
}

QList<FieldUpdate::FwEligibilityInfo> FieldUpdate::getFwEligibilityInfo() const
{
    QList<FwEligibilityInfo> result;
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        const SegmentData& entry = it.value();
        // Entries holding nothing are left out; an entry created only by limits in the manifest
        // still appears, with no file version.
        if (!entry.minVersion && !entry.maxVersion && !entry.installedVersion && !entry.file)
            continue;
        std::optional<uint> fileVersion;
        if (entry.file)
            fileVersion = entry.file->getVersion();
        result.append(FwEligibilityInfo{it.key(), entry.minVersion, entry.maxVersion,
                                        entry.installedVersion, fileVersion});
    }
    return result;
}

} // namespace oca_dfu_field_update
