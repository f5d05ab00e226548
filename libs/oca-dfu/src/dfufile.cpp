#include <oca-dfu/dfufile.h>

#include <oca-dfu/checksumutils.h>

#include <oca/enumkeys.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace oca_dfu {

namespace {

// The descriptor ends the file: image length, checksum, version and tag,
// each a little-endian u32. The tag is this value plus 0 (no segment
// stated) or 1 + the segment.
constexpr quint32 DescriptorTagBase = 0x434B534D; // "MSKC"
constexpr quint32 DescriptorTagCount = 7;
constexpr int DescriptorSize = 16;

// Marker of the compiler time-stamp: "timestamp", date, time, the word
// reversed, each field closed by a zero byte.
constexpr char TimestampStart[] = "timestamp";
constexpr char TimestampEnd[] = "pmatsemit"; // compared with its zero byte
constexpr int TimestampMarkerSize = 41;
constexpr int TimestampDateOffset = 10;
constexpr int TimestampDateSize = 11;
constexpr int TimestampTimeOffset = 22;
constexpr int TimestampTimeSize = 8;
constexpr int TimestampEndOffset = 31;

constexpr int VersionFirstYear = 2020;
constexpr int VersionLastYear = 2083;
constexpr uint VersionInvalid = 0xFFFFFFFFu;

// A fixed-size text field, cut at its first zero byte.
QString latin1Field(const char* field, int size)
{
    const auto* end = static_cast<const char*>(std::memchr(field, '\0', size_t(size)));
    return QString::fromLatin1(field, end ? int(end - field) : size);
}

// App and Gold hold the same kind of image, so either may be written into
// the other.
bool segmentsInterchangeable(DfuFlashSegment stated, DfuFlashSegment requested)
{
    return (stated == DfuFlashSegment::App && requested == DfuFlashSegment::Gold) ||
        (stated == DfuFlashSegment::Gold && requested == DfuFlashSegment::App);
}

// Reads one byte past limit at most, so that the caller sees a device that
// holds more. A file gets room for what it holds, not for the limit: a
// package reads many small images. A device that tells no size, or a file
// that grew meanwhile, is read in chunks into room that grows with it.
QByteArray readAtMost(QIODevice& device, qint64 limit)
{
    const qint64 bound = limit + 1;
    QByteArray bytes;
    if (!device.isSequential()) {
        bytes.resize(int(std::clamp(device.size() - device.pos(), qint64(0), limit)));
        bytes.resize(int(std::max(device.read(bytes.data(), bytes.size()), qint64(0))));
    }
    char chunk[16 * 1024];
    while (bytes.size() < bound) {
        const qint64 read =
            device.read(chunk, std::min(qint64(sizeof(chunk)), bound - bytes.size()));
        if (read <= 0)
            break;
        const qint64 needed = bytes.size() + read;
        if (needed > bytes.capacity())
            bytes.reserve(int(std::min(bound, std::max(needed, 2 * qint64(bytes.capacity())))));
        bytes.append(chunk, int(read));
    }
    return bytes;
}

} // namespace

DfuFile::DfuFile(QByteArray data, uint version, DfuFlashSegment segment)
    : m_data(std::move(data))
    , m_version(version)
    , m_segment(segment)
{
}

std::optional<DfuFile::ImageDescriptor> DfuFile::removeImageDescriptor(QByteArray& data)
{
    if (data.size() < DescriptorSize)
        return std::nullopt;

    const char* descriptor = data.constData() + data.size() - DescriptorSize;
    const auto imageLength = qFromLittleEndian<quint32>(descriptor);
    const auto checksum = qFromLittleEndian<quint32>(descriptor + 4);
    const auto version = qFromLittleEndian<quint32>(descriptor + 8);
    const quint32 tagIndex = qFromLittleEndian<quint32>(descriptor + 12) - DescriptorTagBase;
    if (tagIndex >= DescriptorTagCount)
        return std::nullopt;

    ImageDescriptor result;
    result.version = version;
    result.checksum = checksum;
    if (tagIndex > 0)
        result.segment = DfuFlashSegment(tagIndex - 1);

    // A length that reaches into the descriptor leaves the data whole; the
    // checksum then decides whether the image is usable.
    if (quint32(data.size()) > imageLength)
        data.truncate(int(imageLength));
    return result;
}

uint DfuFile::getVersionFromCompilerTimestamp(const QByteArray& data)
{
    const char* bytes = data.constData();
    for (int p = data.indexOf(TimestampStart); p >= 0; p = data.indexOf(TimestampStart, p + 1)) {
        // Later candidates are nearer the end still.
        if (data.size() - p < TimestampMarkerSize)
            break;
        if (std::memcmp(bytes + p + TimestampEndOffset, TimestampEnd, sizeof(TimestampEnd)) != 0)
            continue;

        // The compiler pads a one-digit day with a blank ("Mar  5 2022").
        const QString text =
            QStringLiteral("%1 %2")
                .arg(latin1Field(bytes + p + TimestampDateOffset, TimestampDateSize),
                     latin1Field(bytes + p + TimestampTimeOffset, TimestampTimeSize))
                .simplified();
        const QDateTime dateTime =
            QLocale::c().toDateTime(text, QStringLiteral("MMM d yyyy hh:mm:ss"));
        if (dateTime.isValid())
            return dateTimeToVersion(dateTime);
    }
    return 0;
}

uint DfuFile::dateTimeToVersion(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return 0;

    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    const int year = std::clamp(date.year(), VersionFirstYear, VersionLastYear);
    return (uint(year - VersionFirstYear) << 26) | ((uint(date.month()) & 0xFu) << 22) |
        ((uint(date.day()) & 0x1Fu) << 17) | ((uint(time.hour()) & 0x1Fu) << 12) |
        ((uint(time.minute()) & 0x3Fu) << 6) | (uint(time.second()) & 0x3Fu);
}

QDateTime DfuFile::versionToDateTime(uint version)
{
    if (version == 0 || version == VersionInvalid)
        return {};

    const QDate date(VersionFirstYear + int(version >> 26), int((version >> 22) & 0xFu),
                     int((version >> 17) & 0x1Fu));
    const QTime time(int((version >> 12) & 0x1Fu), int((version >> 6) & 0x3Fu),
                     int(version & 0x3Fu));
    // QDateTime would turn an impossible time into midnight of a valid
    // date; such a version names no date at all.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

std::variant<QString, DfuFile> DfuFile::createDfuFile(QByteArray data,
                                                      std::optional<DfuFlashSegment> segment,
                                                      std::optional<QDateTime> dateTime,
                                                      std::optional<uint> version)
{
    const std::optional<ImageDescriptor> descriptor = removeImageDescriptor(data);
    if (data.isEmpty())
        return QStringLiteral("Data is empty.");

    uint imageVersion = version.value_or(0);
    if (imageVersion == 0 && descriptor)
        imageVersion = descriptor->version;
    if (imageVersion == 0)
        imageVersion = getVersionFromCompilerTimestamp(data);
    if (imageVersion == 0 && dateTime)
        imageVersion = dateTimeToVersion(*dateTime);
    if (imageVersion == 0)
        return QStringLiteral("Could not determine version.");

    if (descriptor && ChecksumUtils::calcFletcher32(data) != descriptor->checksum)
        return QStringLiteral("Checksum mismatch.");

    DfuFlashSegment imageSegment;
    if (descriptor && descriptor->segment) {
        const DfuFlashSegment stated = *descriptor->segment;
        if (!segment || *segment == stated) {
            imageSegment = stated;
        } else if (segmentsInterchangeable(stated, *segment)) {
            imageSegment = *segment;
        } else {
            return QStringLiteral(
                       "Segment mismatch. You are trying to flash %1 data into the %2 segment.")
                .arg(oca::enumKey(stated), oca::enumKey(*segment));
        }
    } else if (segment) {
        imageSegment = *segment;
    } else {
        return QStringLiteral("No segment specified and no segment information found in file.");
    }

    return DfuFile(std::move(data), imageVersion, imageSegment);
}

std::variant<QString, QByteArray> DfuFile::readImageFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("File not found.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not open file for reading.");
    const QString tooLarge = QStringLiteral("File is too large.");
    if (file.size() > maxImageFileSize)
        return tooLarge;
    QByteArray bytes = readAtMost(file, maxImageFileSize);
    if (bytes.size() > maxImageFileSize)
        return tooLarge;
    if (bytes.isEmpty())
        return QStringLiteral("File is empty.");
    return bytes;
}

QFuture<std::variant<QString, DfuFile>> DfuFile::createFromLocalFile(
    const QString& path, std::optional<DfuFlashSegment> segment)
{
    return QtConcurrent::run(
        QThreadPool::globalInstance(), [path, segment]() -> std::variant<QString, DfuFile> {
            std::variant<QString, QByteArray> bytes = readImageFile(path);
            if (auto* text = std::get_if<QString>(&bytes))
                return std::move(*text);
            return createDfuFile(std::get<QByteArray>(std::move(bytes)), segment,
                                 QFileInfo(path).lastModified(), std::nullopt);
        });
}

} // namespace oca_dfu
