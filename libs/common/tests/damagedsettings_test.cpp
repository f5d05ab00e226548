#include "analyticstestsupport.h"

#include <common/damagedsettings.h>

#include <tessel_test/logcapture.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <gmock/gmock.h>

#include <functional>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const QDateTime startTime(QDate(2026, 12, 14), QTime(19, 30, 5, 42));

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A stored QVariant as QSettings writes it, every byte escaped.
QByteArray storedVariant(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        write(stream);
    }
    QByteArray text("@Variant(");
    for (const char byte : bytes)
        text += "\\x" + QByteArray::number(uchar(byte), 16) + "\\x";
    text.chop(2);
    return text + ')';
}

class DamagedSettingsTest : public testing::Test
{
protected:
    void SetUp() override { log.clear(); }

    QString rescue(const QDateTime& now = startTime) const
    {
        return velt::DamagedSettings::rescue(QSettings(), now);
    }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> lines;
        const auto messages = log.messages();
        const auto severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (severities[i] == Logging::Error)
                lines.push_back(messages[i]);
        }
        return lines;
    }

    QStringList copies() const
    {
        return QFileInfo(settings.userFile())
            .absoluteDir()
            .entryList({QStringLiteral("Tessel.conf.damaged-*")}, QDir::Files, QDir::Name);
    }

    TemporarySettings settings;
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

struct UnreadableCase
{
    const char* name;
    QByteArray file;
};

class DamagedSettingsUnreadable : public DamagedSettingsTest,
                                  public testing::WithParamInterface<UnreadableCase>
{};

TEST_P(DamagedSettingsUnreadable, IsCopiedAsideBeforeTheFirstWrite)
{
    writeAll(settings.userFile(), GetParam().file);

    const QString copy = rescue();

    const QString expected = settings.userFile() + ".damaged-2026-12-14_19-30-05-042";
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(readAll(copy), GetParam().file);
    EXPECT_THAT(errors(),
                ElementsAre("The settings file \"" + settings.userFile().toStdString() +
                            "\" could not be read without error; it was copied to \"" +
                            expected.toStdString() + "\""));
    // The application goes on with what could be read; the copy stays.
    QSettings after;
    after.setValue(QStringLiteral("written"), 1);
    after.sync();
    EXPECT_EQ(readAll(copy), GetParam().file);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsUnreadable,
    testing::Values(
        UnreadableCase{"RandomBytes", QByteArray::fromHex("8f00c3ff5b0a13e7d2a97c01ff0a5d3d22")},
        UnreadableCase{"JunkLinesAppended",
                       "[General]\ntutorialShown=true\n\n[Analytics]\nenabled=true\n"
                       "these are no settings\nnor this\n"},
        UnreadableCase{"CutInAKey", "[General]\ntutorialShown=true\nsnapsh"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });
// clang-format on

TEST_F(DamagedSettingsTest, ReadableFileIsLeftAlone)
{
    {
        QSettings written;
        written.setValue(QStringLiteral("snapshots"),
                         QVariant::fromValue(QJsonValue(QJsonObject{
                             {"hash", "1"}, {"content", QJsonArray{1, ",;=\" x", QJsonValue()}}})));
        written.setValue(QStringLiteral("names"), QStringList{"a, b", "", "\\x41"});
        written.setValue(QStringLiteral("list"),
                         QVariantList{1, QStringList{"x"}, QVariantMap{{"k", QVariantList{}}}});
        written.setValue(QStringLiteral("Devices/1/Features/BPEQ/value"),
                         QByteArray::fromHex("000000ff7fffffff0000000b2c22"));
        written.setValue(QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        written.setValue(QStringLiteral("tutorialShown"), true);
    }
    const QByteArray before = readAll(settings.userFile());

    EXPECT_EQ(rescue(), QString());
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(readAll(settings.userFile()), before);
    EXPECT_THAT(copies(), IsEmpty());
}

TEST_F(DamagedSettingsTest, NothingStoredIsNoDamage)
{
    EXPECT_EQ(rescue(), QString());
    EXPECT_THAT(errors(), IsEmpty());
}

struct HugeListCase
{
    const char* name;
    std::function<void(QDataStream&)> write;
};

class DamagedSettingsHugeList : public DamagedSettingsTest,
                                public testing::WithParamInterface<HugeListCase>
{};

// QSettings would reserve room for every announced element and end the
// program.
TEST_P(DamagedSettingsHugeList, IsLeftOutAndTheRestKept)
{
    const QByteArray file =
        "[General]\ntutorialShown=true\nsnapshots=" + storedVariant(GetParam().write) +
        "\n\n[Analytics]\nenabled=true\n";
    writeAll(settings.userFile(), file);

    const QString copy = rescue();

    EXPECT_EQ(readAll(copy), file);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1], "A stored setting could not be read and was left out: \"snapshots\"");
    QSettings after;
    EXPECT_EQ(after.allKeys(),
              (QStringList{QStringLiteral("Analytics/enabled"), QStringLiteral("tutorialShown")}));
    EXPECT_EQ(after.status(), QSettings::NoError);
}

constexpr quint32 announced = 0x7fffffff;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsHugeList,
    testing::Values(
        HugeListCase{"StringList", [](QDataStream& s) { s << quint32(QMetaType::QStringList) << announced; }},
        HugeListCase{"VariantList", [](QDataStream& s) { s << quint32(QMetaType::QVariantList) << announced; }},
        HugeListCase{"ByteArrayList", [](QDataStream& s) { s << quint32(QMetaType::QByteArrayList + 97) << announced; }},
        HugeListCase{"InsideAList", [](QDataStream& s) {
            s << quint32(QMetaType::QVariantList) << quint32(2) << quint32(QMetaType::Int) << qint32(5)
              << quint32(QMetaType::QStringList) << announced; }},
        HugeListCase{"InsideAMap", [](QDataStream& s) {
            s << quint32(QMetaType::QVariantMap) << quint32(1) << QStringLiteral("k")
              << quint32(QMetaType::QVariantList) << announced; }},
        HugeListCase{"VectorByName", [](QDataStream& s) {
            s << quint32(127) << QByteArray("QVector<int>") << announced; }}),
    [](const testing::TestParamInfo<HugeListCase>& info) { return info.param.name; });
// clang-format on

TEST_F(DamagedSettingsTest, OnlyTheNewestCopiesAreKept)
{
    for (int i = 0; i < velt::DamagedSettings::keptCopies + 2; ++i) {
        writeAll(settings.userFile(), "[General]\nnot a setting " + QByteArray::number(i) + '\n');
        rescue(startTime.addDays(i));
    }

    const QStringList kept = copies();
    ASSERT_EQ(kept.size(), velt::DamagedSettings::keptCopies);
    EXPECT_EQ(kept.first(), QStringLiteral("Tessel.conf.damaged-2026-12-16_19-30-05-042"));
    EXPECT_EQ(kept.last(), QStringLiteral("Tessel.conf.damaged-2026-12-20_19-30-05-042"));
}

} // namespace
