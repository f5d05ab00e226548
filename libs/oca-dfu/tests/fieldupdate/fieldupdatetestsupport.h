/*
 * Helpers shared by the field-update tests: gtest printers for statuses and flash segments, the
 * versions held by the embedded package, builders for image files, manifests and package folders,
 * and a capture of one logging category's messages. Image files are built as image bytes, 0xFF
 * padding and a 16-byte little-endian descriptor, so a test can make a package with chosen
 * versions and tags.
 */
#pragma once

#include <tessel_test/eventloop.h>
#include <tessel_test/printers.h>
#include <oca-dfu/checksumutils.h>
#include <oca-dfu/dfutypes.h>
#include <oca-dfu/fieldupdate/fieldupdate.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

namespace oca_dfu_field_update {

// gtest finds PrintTo through argument-dependent lookup, so it sits in the status type's
// namespace; a missing message prints as "no message".
inline void PrintTo(const FieldUpdateStatus& status, std::ostream* out)
{
    *out << "FieldUpdateStatus(" << displayEnum(status.response).toStdString() << ", "
         << (status.message ? '"' + status.message->toStdString() + '"' : std::string("no message"))
         << ")";
}

} // namespace oca_dfu_field_update

namespace oca_dfu {

// Lets failing assertions and SCOPED_TRACE print a segment by its display name instead of its raw
// value.
inline void PrintTo(DfuFlashSegment segment, std::ostream* out)
{
    *out << oca_dfu_field_update::displayEnum(segment).toStdString();
}

} // namespace oca_dfu

namespace fieldupdate_test {

// The two outcomes of an update that reached its end.
inline const oca_dfu_field_update::FieldUpdateStatus Ok{
    oca_dfu_field_update::FieldUpdateResponse::Ok, std::nullopt};
inline const oca_dfu_field_update::FieldUpdateStatus NothingToDo{
    oca_dfu_field_update::FieldUpdateResponse::NothingToDo, QStringLiteral("Nothing to do.")};

constexpr quint32 TagBase = 0x434B534D; // "MSKC": no segment stated
// The run tests report these as installed by default, and preparation then finds nothing to do.
constexpr uint AppVersion = 0x12BEC6C0;
constexpr uint BootVersion = 0x08E888C9;
constexpr uint TuningVersion = 0x0C82988F;
inline const QString EmbeddedPackage =
    QStringLiteral(":/fwManifest/KVS-M4-Release2-20241031-field-update");

// One above TagBase plus the segment's enum value, so segment value 0 gets TagBase + 1 and TagBase
// itself never names a segment.
inline quint32 tagOf(oca_dfu::DfuFlashSegment segment)
{
    return TagBase + 1 + quint32(segment);
}

// An image file: image bytes, 0xFF padding and the descriptor.
inline QByteArray imageFile(int imageSize, uint version, quint32 tag, int padding = 32)
{
    // Fills a fixed pattern so each file's checksum is reproducible: byte 0 is 11, byte 1 is 48.
    QByteArray image(imageSize, '\0');
    for (int i = 0; i < imageSize; ++i)
        image[i] = char((i * 37 + 11) & 0xFF);
    // The descriptor holds, in order, the image size, the Fletcher-32 of the image, the version
    // and the tag, each as four little-endian bytes.
    QByteArray descriptor(16, '\0');
    auto* out = reinterpret_cast<uchar*>(descriptor.data());
    qToLittleEndian(quint32(imageSize), out);
    qToLittleEndian(oca_dfu::ChecksumUtils::calcFletcher32(image), out + 4);
    qToLittleEndian(quint32(version), out + 8);
    qToLittleEndian(tag, out + 12);
    // With the default overload the file is 600 + 32 + 16 = 648 bytes.
    return image + QByteArray(padding, '\xFF') + descriptor;
}

inline QByteArray imageFile(oca_dfu::DfuFlashSegment segment, uint version)
{
    return imageFile(600, version, tagOf(segment));
}

// A package folder in a temporary directory.
class PackageFolder
{
public:
    // Records a failure if the temporary directory could not be made; the directory goes away with
    // the object.
    PackageFolder() { EXPECT_TRUE(m_dir.isValid()); }

    QDir dir() const { return QDir(m_dir.path()); }
    QString path() const { return m_dir.path(); }

    // ASSERT returns only from this method, so the caller goes on after a failed open.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeManifest(const QByteArray& xml) const
    {
        write(oca_dfu_field_update::FieldUpdate::MANIFEST_FILENAME, xml);
    }

private:
    QTemporaryDir m_dir;
};

// A manifest around the given inner elements, with the usual root.
inline QByteArray manifest(
    const QByteArray& inner,
    const QByteArray& rootAttributes =
        R"(version="0x12bec6c0" manifest_version="1" vendor="Velt" series="Lumo")")
{
    // The root element gets the given attributes and the inner elements on their own lines.
    return "<?xml version=\"1.0\"?>\n<fwupdate " + rootAttributes + ">\n" + inner +
        "\n</fwupdate>\n";
}

using tessel_test::waitForFinished;

// Collects the messages of one logging category while it lives, with the
// category's levels enabled (or left as they are).
class LogCapture
{
public:
    // Only one capture is current at a time, since s_current is overwritten; the filter rules are
    // set globally and the previous handler is kept for the destructor.
    explicit LogCapture(bool enable = true, const char* category = "lumo.fieldUpdate")
        : m_category(category)
    {
        s_current = this;
        if (enable)
            QLoggingCategory::setFilterRules(
                QStringLiteral("%1=true").arg(QLatin1String(category)));
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }

    // The filter rules are reset to none rather than to what they were before.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_current = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

    bool contains(const QString& line) const { return lines().contains(line); }

    // The thread each line was written in.
    QList<QThread*> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
        m_threads.clear();
    }

private:
    // Messages from other categories are dropped and not passed to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* self = s_current.load();
        if (!self || !context.category || qstrcmp(context.category, self->m_category) != 0)
            return;
        QMutexLocker lock(&self->m_mutex);
        self->m_lines.append(message);
        self->m_threads.append(QThread::currentThread());
    }

    // Atomic because the handler may run on any thread that logs.
    static inline std::atomic<LogCapture*> s_current{nullptr};
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    // Mutable so the const accessors can lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QThread*> m_threads;
};

} // namespace fieldupdate_test
