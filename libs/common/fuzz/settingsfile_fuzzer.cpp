// The start's check of the settings file against QSettings' own reader; the
// input is the file. After the check, QSettings reads every key of what the
// check left, in an object that read the file itself and in one that finds
// it read by another (the two decode values otherwise under a byte-order
// mark), and writes the values back as a change does: nothing may crash or
// allocate past the run's limit, and the keys and values must be exactly
// those that the check found in the file. The mutator plants
// what the check must find (values that would end the program, beside
// values that the application's parts write) and the forms of INI text
// that Qt's reader treats in its own way.

#include <common/damagedsettings.h>

#include "inifile_p.h"
#include "storedvariants_p.h"

#include <tessel_test/silentlogger.h>

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using velt::IniFile::Entry;

const QByteArray byteOrderMark("\xef\xbb\xbf");

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

[[noreturn]] void fail(const char* what, const QString& key = QString(),
                       const QVariant& read = QVariant(), const QVariant& expected = QVariant())
{
    QString values;
    QDebug(&values) << read << expected;
    std::fprintf(stderr, "%s %s: %s\n", what, qPrintable(key), qPrintable(values));
    std::abort();
}

QByteArray stream(const std::function<void(QDataStream&)>& write,
                  QDataStream::Version version = QDataStream::Qt_4_0)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    write(out);
    return bytes;
}

// What the mutator plants: the texts QSettings writes for values that the
// application's parts store, and stored values whose reading would end
// the program, as the bytes inside @Variant( ).
struct Plants
{
    QList<QByteArray> goodTexts;
    QList<QByteArray> bombs;
};

Plants makePlants(const QString& folder)
{
    Plants plants;
    const QString file = folder + QStringLiteral("/written.conf");
    {
        const QList<QVariant> values{
            QVariantList{QUrl(QStringLiteral("file:///home/user/profiles"))},
            QVariantList{QUrl(QStringLiteral("file:///a")), QUrl(QStringLiteral("file:///b, c"))},
            QStringList{QStringLiteral("a, b"), QString(), QStringLiteral("\\x41")},
            QVariantList{1, QStringLiteral("x"), QRect(1, 2, 3, 4), 0.5, true, QByteArray("b")},
            QVariantMap{{QStringLiteral("k"), QVariantList{}}, {QStringLiteral("l"), 2}},
            QVariant::fromValue(QJsonValue(QJsonObject{{QStringLiteral("hash"), 1}})),
            QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}},
            QByteArray::fromHex("000000ff7fffffff2c22"),
            QDateTime(QDate(2026, 12, 14), QTime(19, 30), Qt::UTC),
            QSize(5, 6),
            QPoint(-7, 8),
            QStringLiteral("ä, \"b\"; c=d\n"),
            QStringLiteral("@Variant(x)"),
            146.47500000000002,
            true,
            QVariant()};
        QSettings written(file, QSettings::IniFormat);
        for (int i = 0; i < values.size(); ++i)
            written.setValue(QStringLiteral("k%1").arg(i), values.at(i));
    }
    QFile read(file);
    read.open(QIODevice::ReadOnly);
    for (const QByteArray& line : read.readAll().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            plants.goodTexts.append(line.mid(equals + 1));
    }

    constexpr quint32 announced = 0x7fffffff;
    plants.bombs = {
        stream([](QDataStream& s) { s << quint32(QMetaType::QStringList) << announced; }),
        stream([](QDataStream& s) { s << quint32(QMetaType::QVariantList) << announced; }),
        stream([](QDataStream& s) {
            s << quint32(QMetaType::QVariantList) << quint32(2) << quint32(QMetaType::Int)
              << qint32(5) << quint32(QMetaType::QStringList) << announced;
        }),
        stream([](QDataStream& s) {
            s << quint32(QMetaType::QVariantMap) << quint32(1) << QStringLiteral("k")
              << quint32(QMetaType::QVariantList) << announced;
        }),
        // A key of an odd length fails without taking its bytes; the value
        // is read from them.
        stream([](QDataStream& s) {
            s << quint32(QMetaType::QVariantMap) << quint32(1) << quint32(3)
              << quint32(QMetaType::QStringList) << announced;
        }),
        // A QRegion whose points announce 2^31-1.
        QByteArray::fromHex("0000004800000008000000037fffffff"),
        stream([](QDataStream& s) { s << quint32(QMetaType::QByteArrayList + 97) << announced; }),
        stream(
            [](QDataStream& s) { s << quint32(127) << QByteArray("QVector<int>") << announced; }),
        stream([](QDataStream& s) {
            for (int i = 0; i < 100; ++i)
                s << quint32(QMetaType::QVariantList) << quint32(1);
            s << quint32(QMetaType::Int) << qint32(1);
        })};
    // As QSettings keeps a QDateTime, naming a list instead.
    plants.bombs.append("@DateTime:" + stream([](QDataStream& s) {
                            s << quint32(QMetaType::QVariantList) << qint8(0) << announced;
                        }));
    return plants;
}

// QSaveFile and QSettings put each file on the disk before they rename it:
// in a folder in memory an input takes milliseconds, not tens of them.
QString folderTemplate()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    return (memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath()) +
        QStringLiteral("/settingsfile_fuzzer-XXXXXX");
}

struct Environment
{
    tessel_test::SilentLogger logger;
    QTemporaryDir folder{folderTemplate()};
    Plants plants = makePlants(folder.path());
    int inputs = 0;
};

// Destroyed at the exit, which takes the folder away.
Environment& environment()
{
    static Environment instance;
    return instance;
}

// One byte of a stored value, in one of the forms that reads back as it.
QByteArray escapedByte(uchar byte, std::mt19937& random, bool utf8)
{
    const bool plain = byte > 0x20 && byte < 0x7f && byte != '\\' && byte != '"' && byte != ',' &&
        byte != ';' && byte != '=';
    switch (random() % 4) {
    case 0:
        if (plain)
            return QByteArray(1, char(byte));
        break;
    case 1:
        return '\\' + QByteArray::number(byte, 8);
    case 2:
        // Under a byte-order mark, the UTF-8 form of the byte.
        if (byte >= 0x80 && utf8)
            return QString(QChar(byte)).toUtf8();
        if (byte >= 0x80)
            return QByteArray(1, char(byte));
        break;
    default:
        break;
    }
    // A hexadecimal escape must not run on into the next byte's digits.
    return "\\x" + QByteArray::number(byte, 16) + (random() % 2 ? "\\x" : "");
}

QByteArray plantedValue(std::mt19937& random, bool utf8)
{
    const Plants& plants = environment().plants;
    if (random() % 2)
        return plants.goodTexts.at(int(random() % plants.goodTexts.size()));
    QByteArray bomb = plants.bombs.at(int(random() % plants.bombs.size()));
    QByteArray text;
    if (bomb.startsWith("@DateTime:")) {
        bomb = bomb.mid(10);
        text = "@DateTime(";
    } else {
        static const char* const openings[] = {"@Variant(", "\\x40Variant(", "\\100Variant("};
        text = openings[random() % 3];
    }
    for (const char byte : bomb)
        text += escapedByte(uchar(byte), random, utf8);
    text += ')';
    switch (random() % 4) {
    case 0:
        return '"' + text + '"';
    case 1:
        return "1, " + text;
    default:
        return text;
    }
}

QByteArray plantedKey(std::mt19937& random)
{
    static const char* const keys[] = {
        "k", "tutorialShown",  "Analytics\\enabled", "%U0041b", "a%2Fb", " spaced ", "k%4",
        "%", "favoriteFolders"};
    return keys[random() % (sizeof keys / sizeof *keys)];
}

// A piece of INI text that Qt's reader treats in its own way.
QByteArray plantedPiece(std::mt19937& random, bool utf8)
{
    static const char* const pieces[] = {"\v",          "\f",
                                         "\r",          "\n\r",
                                         "\r\n",        "\t",
                                         "\x7f",        "\"",
                                         ";",           "#",
                                         "\\\n",        "\\\r\n",
                                         "\\",          "\\x40",
                                         "\\100",       "\\x",
                                         "\\0",         "\\n",
                                         "\\\\",        ",",
                                         " , ",         "=",
                                         "\xff",        "\xc3",
                                         "\xc3\xbf",    "\xe2\x82",
                                         "%U0041",      "%40",
                                         "@@",          "@Variant(",
                                         "@DateTime(",  ")",
                                         "[General]\n", "[%General]\n",
                                         "[general]\n", "[Analytics]\n",
                                         "[a\\b]\n",    "[QQControlsFileDialog]\n",
                                         "[unclosed\n"};
    switch (random() % 4) {
    case 0:
    case 1:
        return '\n' + plantedKey(random) + '=' + plantedValue(random, utf8) + '\n';
    default:
        return pieces[random() % (sizeof pieces / sizeof *pieces)];
    }
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A text of a value turned into the value, as QSettings does it.
QVariant textValue(const QString& text)
{
    const auto arguments = [&text](int open) {
        QStringList arguments;
        QString argument;
        for (int i = open + 1; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char(')')) {
                arguments.append(argument);
            } else if (text.at(i) == QLatin1Char(' ')) {
                arguments.append(argument);
                argument.clear();
            } else {
                argument += text.at(i);
            }
        }
        return arguments;
    };
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.midRef(11, text.size() - 12).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return text.midRef(8, text.size() - 9).toString();
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = text.midRef(dateTime ? 10 : 9).toLatin1();
            QDataStream in(&bytes, QIODevice::ReadOnly);
            in.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            in >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList parts = arguments(5);
            if (parts.size() == 4)
                return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(),
                             parts[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList parts = arguments(5);
            if (parts.size() == 2)
                return QSize(parts[0].toInt(), parts[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList parts = arguments(6);
            if (parts.size() == 2)
                return QPoint(parts[0].toInt(), parts[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

QVariant entryValue(const Entry& entry)
{
    if (!entry.isList)
        return textValue(entry.texts.first());
    QStringList texts = entry.texts;
    for (QString& text : texts) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.size() < 2 || text.at(1) != QLatin1Char('@')) {
            QVariantList values;
            for (const QString& each : entry.texts)
                values.append(textValue(each));
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

// Texts compare as texts, whether null or empty; the rest as stored.
bool same(const QVariant& read, const QVariant& expected)
{
    if (read.userType() != expected.userType())
        return false;
    switch (read.userType()) {
    case QMetaType::QString:
        return read.toString() == expected.toString();
    case QMetaType::QStringList:
        return read.toStringList() == expected.toStringList();
    case QMetaType::QVariantList: {
        const QVariantList left = read.toList();
        const QVariantList right = expected.toList();
        return left.size() == right.size() &&
            std::equal(left.cbegin(), left.cend(), right.cbegin(), same);
    }
    default:
        return stream([&](QDataStream& s) { s << read; }, QDataStream::Qt_5_15) ==
            stream([&](QDataStream& s) { s << expected; }, QDataStream::Qt_5_15);
    }
}

bool isNormalKey(const QString& key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) &&
        !key.contains(QLatin1String("//"));
}

// QSettings reads the file under a name of its own: an object that reads
// the file itself decodes values as UTF-8 under a byte-order mark; one that
// finds the file already read by another decodes them as Latin-1.
void compareWithQSettings(const QString& path, const QByteArray& file, bool shared)
{
    if (!writeAll(path, file))
        fail("no file");
    const velt::IniFile::Values values = velt::IniFile::startsWithByteOrderMark(file) && !shared
        ? velt::IniFile::Values::Utf8
        : velt::IniFile::Values::Latin1;
    QMap<QString, QVariant> expected;
    for (const Entry& entry : velt::IniFile::entries(file, values))
        expected.insert(entry.key, entryValue(entry));
    if (shared) {
        // Reads the file, and hands what it read on to the next object.
        const QSettings first(path, QSettings::IniFormat);
    }
    QSettings settings(path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    if (QSet<QString>(keys.cbegin(), keys.cend()) !=
        QSet<QString>(expected.keyBegin(), expected.keyEnd()))
        fail("QSettings reads other keys than the check");
    for (const QString& key : keys) {
        // QSettings finds a key by its name made plain.
        if (isNormalKey(key) && !same(settings.value(key), expected.value(key))) {
            fail("QSettings reads another value than the check for", key, settings.value(key),
                 expected.value(key));
        }
    }
    // A change writes every value back as QSettings read it.
    settings.setValue(QStringLiteral("written"), 1);
    settings.sync();
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys,
// which stored JSON values may hold.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(ignoreMessages);
    environment();
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed)
{
    std::mt19937 random(seed);
    if (random() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    QByteArray file(reinterpret_cast<const char*>(data), int(size));
    const int plants = 1 + int(random() % 3);
    for (int i = 0; i < plants; ++i) {
        if (random() % 12 == 0 && !file.startsWith(byteOrderMark)) {
            file.prepend(byteOrderMark);
            continue;
        }
        const QByteArray piece = plantedPiece(random, file.startsWith(byteOrderMark));
        const int at = int(random() % uint(file.size() + 1));
        const int replaced = random() % 4 == 0 ? int(random() % 8) : 0;
        file.replace(at, replaced, piece);
    }
    if (std::size_t(file.size()) > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, file.constData(), std::size_t(file.size()));
    return std::size_t(file.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), int(size));
    // A folder of its own for each input: QSettings keeps what it read of
    // a file by the file's name.
    const QString folder = environment().folder.filePath(QString::number(environment().inputs++));
    const QString path = folder + QStringLiteral("/Tessel.conf");
    if (!QDir().mkpath(folder) || !writeAll(path, file))
        fail("no file");

    {
        const velt::DamagedSettings rescued = velt::DamagedSettings::rescue(
            QSettings(path, QSettings::IniFormat), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        if (rescued.readsCleanedCopy())
            fail("the settings' folder could not be written");
    }
    const QByteArray checked = readAll(path);
    if (!velt::StoredVariants::unreadableLines(checked).isEmpty())
        fail("the check left a value that must not be read");
    compareWithQSettings(folder + QStringLiteral("/Own.conf"), checked, false);
    compareWithQSettings(folder + QStringLiteral("/Shared.conf"), checked, true);
    QDir(folder).removeRecursively();
    return 0;
}
