// The encoder and decoder under every OCP.1 value: the same bytes and the
// same short-data rules as a configured QDataStream, and the fallback to
// QDataStream operators for types that have nothing else.

#include "testsupport.h"

#include <oca/devicevalues.h>
#include <oca/objectmodel.h>
#include <oca/ocp1codec.h>

#include <gtest/gtest.h>

using oca_test::hex;

namespace {

// What one run of reads gave: the values as text, the bytes consumed and
// whether the data ran out.
struct ReadOutcome
{
    QStringList values;
    qint64 consumed = 0;
    bool pastEnd = false;

    bool operator==(const ReadOutcome& other) const
    {
        return values == other.values && consumed == other.consumed && pastEnd == other.pastEnd;
    }
};

void PrintTo(const ReadOutcome& outcome, std::ostream* os)
{
    *os << outcome.values.join(QLatin1Char(' ')).toStdString() << " consumed " << outcome.consumed
        << (outcome.pastEnd ? " past end" : "");
}

template <typename Source>
ReadOutcome readMixed(Source& source)
{
    quint8 a = 0;
    quint16 b = 0;
    quint32 c = 0;
    float d = 0;
    qint64 e = 0;
    bool f = false;
    qint16 g = 0;
    double h = 0;
    source >> a >> b >> c >> d >> e >> f >> g >> h;
    ReadOutcome outcome;
    outcome.values =
        QStringList{QString::number(a), QString::number(b), QString::number(c), QString::number(d),
                    QString::number(e), QString::number(f), QString::number(g), QString::number(h)};
    return outcome;
}

// Every value of the mixed run, cut short at every length: the reader gives
// what Qt's own stream gives, value for value.
TEST(Ocp1CodecTest, readerFollowsTheRulesOfQDataStream)
{
    const QByteArray full = hex("ab 01 02 03 04 05 06 c0 d0 00 00 ff ff ff ff ff ff ff fe 01 "
                                "ff fe 3f c0 00 00");
    for (int length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        const QByteArray bytes = full.left(length);

        QDataStream stream(bytes);
        Ocp1::configureStream(stream);
        ReadOutcome expected = readMixed(stream);
        expected.consumed = length - stream.device()->bytesAvailable();
        expected.pastEnd = stream.status() == QDataStream::ReadPastEnd;

        Ocp1::Reader reader(bytes);
        ReadOutcome actual = readMixed(reader);
        actual.consumed = reader.position() - bytes.constData();
        actual.pastEnd = reader.hasReadPastEnd();

        EXPECT_EQ(actual, expected);
    }
}

TEST(Ocp1CodecTest, writerWritesWhatQDataStreamWrites)
{
    QByteArray expected;
    QDataStream stream(&expected, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    stream << quint8(0xab) << qint16(-2) << quint32(0x01020304) << qint64(-5) << -6.5f << 0.1
           << true;

    Ocp1::Writer writer(1); // grows as needed
    writer << quint8(0xab) << qint16(-2) << quint32(0x01020304) << qint64(-5) << -6.5f << 0.1
           << true;
    EXPECT_EQ(writer.take(), expected);
    EXPECT_EQ(writer.size(), 0);
    EXPECT_TRUE(writer.take().isEmpty());
}

TEST(Ocp1CodecTest, writerKeepsEverythingAcrossGrowth)
{
    Ocp1::Writer writer(3);
    for (quint32 i = 0; i < 1000; ++i)
        writer << i;
    const QByteArray bytes = writer.take();
    ASSERT_EQ(bytes.size(), 4000);
    Ocp1::Reader reader(bytes);
    for (quint32 i = 0; i < 1000; ++i)
        ASSERT_EQ(reader.readInteger<quint32>(), i);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.hasReadPastEnd());
}

enum class Mode : quint16 { Off = 0, On = 0x0102 };

// A tuple may hold types that only have QDataStream operators: they keep
// Qt's own encoding (a QString is not an OcaString), between values written
// by the codec.
TEST(Ocp1CodecTest, parametersFallBackToQDataStreamOperators)
{
    const auto arguments = std::make_tuple(quint8(7), QString(QStringLiteral("ab")), Mode::On,
                                           oca::DeviceName{QStringLiteral("x")}, OcaUint16(9));
    const Ocp1::Parameters parameters = oca::encodeParameters(arguments);
    EXPECT_EQ(parameters.count, 5);
    EXPECT_EQ(parameters.data, hex("07  00 00 00 04 00 61 00 62  01 02  00 01 78  00 09"));

    using Returns = std::tuple<quint8, QString, Mode, OcaString, OcaUint16>;
    const Returns values = oca::decodeReturns<Returns>(parameters);
    EXPECT_EQ(std::get<0>(values), 7);
    EXPECT_EQ(std::get<1>(values), QStringLiteral("ab"));
    EXPECT_EQ(std::get<2>(values), Mode::On);
    EXPECT_EQ(std::get<3>(values).value, QStringLiteral("x"));
    EXPECT_EQ(std::get<4>(values), 9);
}

// A QDataStream reading partly through its own operators and partly through
// the codec keeps one position.
TEST(Ocp1CodecTest, streamOperatorsShareTheStreamsPosition)
{
    const QByteArray bytes = hex("00 2a 00 02 68 69 00 00 00 07 63");
    QDataStream stream(bytes);
    Ocp1::configureStream(stream);
    quint16 first = 0;
    OcaString text;
    OcaONo oNo = 0;
    quint8 last = 0;
    stream >> first >> text >> oNo >> last;
    EXPECT_EQ(first, 42);
    EXPECT_EQ(text.value, QStringLiteral("hi"));
    EXPECT_EQ(oNo, 7u);
    EXPECT_EQ(last, 0x63);
    EXPECT_EQ(stream.status(), QDataStream::Ok);
    EXPECT_TRUE(stream.atEnd());
}

} // namespace
