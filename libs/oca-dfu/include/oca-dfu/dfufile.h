#pragma once

#include <oca-dfu/dfutypes.h>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>

#include <optional>
#include <variant>

namespace oca_dfu {

// One firmware image ready to be written into one flash segment. Immutable;
// copies share the image bytes.
//
// Versions are packed date-times, so that numeric order is time order:
// bits 31-26 year - 2020, 25-22 month, 21-17 day, 16-12 hour, 11-6 minute,
// 5-0 second. 0 (no version) and 0xFFFFFFFF are not dates.
class DfuFile
{
public:
    // What the descriptor at the end of an image file states.
    struct ImageDescriptor
    {
        uint version = 0;
        std::optional<DfuFlashSegment> segment; // empty when the tag names none
        quint32 checksum = 0;
    };

    // No loudspeaker's flash holds more; a larger file is refused unread.
    static constexpr qint64 maxImageFileSize = 64 * 1024 * 1024;

    DfuFile(QByteArray data, uint version, DfuFlashSegment segment);

    QByteArray getData() const { return m_data; }
    uint getVersion() const { return m_version; }
    DfuFlashSegment getSegment() const { return m_segment; }

    // Makes an image of the raw bytes of an image file, or says why not.
    // A requested segment must agree with the one the file states (App and
    // Gold stand in for each other); the version comes from the explicit
    // one, the descriptor, the compiler time-stamp, then dateTime.
    static std::variant<QString, DfuFile> createDfuFile(QByteArray data,
                                                        std::optional<DfuFlashSegment> segment,
                                                        std::optional<QDateTime> dateTime,
                                                        std::optional<uint> version);

    // Reads a single image file on the global thread pool; the file's
    // modification time is the last source of its version.
    static QFuture<std::variant<QString, DfuFile>> createFromLocalFile(
        const QString& path, std::optional<DfuFlashSegment> segment);

    // The bytes of an image file, or why they cannot be had: "File not
    // found.", "Could not open file for reading.", "File is too large."
    // (checked before reading) or "File is empty.".
    static std::variant<QString, QByteArray> readImageFile(const QString& path);

    // Strips padding and descriptor from data when it ends with one.
    static std::optional<ImageDescriptor> removeImageDescriptor(QByteArray& data);

    // The version of the first well-formed compiler time-stamp marker in
    // data, 0 when there is none.
    static uint getVersionFromCompilerTimestamp(const QByteArray& data);

    // Years outside 2020..2083 are clamped; an invalid date-time gives 0.
    static uint dateTimeToVersion(const QDateTime& dateTime);
    // Local time; invalid for 0, 0xFFFFFFFF and fields that make no date.
    static QDateTime versionToDateTime(uint version);

private:
    QByteArray m_data;
    uint m_version;
    DfuFlashSegment m_segment;
};

} // namespace oca_dfu
