#pragma once

// What the SoundID tests share: the application's settings in a folder of
// the test's own (the pass phrase among them), profile documents written
// here, and their encrypted form made with OpenSSL as the exporting
// software makes it.

#include "profileencryption.h"

#include <L09-c-soundid-controller/aesimpl.h>

#include <lumo-oca/lumotypes.h>

#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace lumo_oca {
inline void PrintTo(const BiquadDirect& biquad, std::ostream* os)
{
    *os << "{" << biquad.index << ", " << biquad.a1 << ", " << biquad.a2 << ", " << biquad.b0
        << ", " << biquad.b1 << ", " << biquad.b2 << "}";
}
} // namespace lumo_oca

namespace soundid_test {

inline const QByteArray otherPassPhrase =
    QByteArrayLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

// The application's settings, kept in a temporary folder. The log capture
// is made ready first, so that no record of an earlier test reaches it late.
class SettingsFolder
{
public:
    SettingsFolder()
    {
        tessel_test::LogCapture::instance().clear();
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("Tessel"));
        EXPECT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        QSettings().clear();
    }

    static void setPassPhrase(const QByteArray& phrase)
    {
        QSettings settings;
        if (phrase.isNull())
            settings.remove(QLatin1String(AesImpl::passPhraseKey));
        else
            settings.setValue(QLatin1String(AesImpl::passPhraseKey), QString::fromLatin1(phrase));
        settings.sync();
    }

private:
    QTemporaryDir m_dir;
};

// Profile documents.
inline QByteArray biquad(const char* a1, const char* a2, int idx = 0, const char* b0 = "1")
{
    return QByteArray("<biquad a1=\"") + a1 + "\" a2=\"" + a2 + "\" b0=\"" + b0 +
        "\" b1=\"0.5\" b2=\"0.25\" idx=\"" + QByteArray::number(idx) + "\"/>";
}

inline QByteArray channel(const QByteArray& name, const QByteArray& inner)
{
    return "<channel friendlyName=\"" + name + "\">" + inner + "</channel>";
}

inline QByteArray profile(int sampleRate, const QByteArray& name, const QByteArray& inner,
                          const QByteArray& type = "Speaker")
{
    return "<profile id=\"7\" sampleRate=\"" + QByteArray::number(sampleRate) + "\" type=\"" +
        type + "\" friendlyName=\"" + name + "\">" + inner + "</profile>";
}

inline QByteArray document(const QByteArray& profiles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profiles>" + profiles + "</profiles>\n";
}

// A profile of two channels, "Left" with three filters, "Right" with none.
inline QByteArray roomDocument(const QByteArray& name = "Room")
{
    return document(profile(96000, name,
                            "<listeningSpotOptimization enabled=\"1\"/>" +
                                channel("Left",
                                        "<delay ms=\"1.5\"/><makeupGain dB=\"-2.5\"/>" +
                                            biquad("-1.5", "0.6", 4) + biquad("0.1", "0.2", 0) +
                                            biquad("0.25", "-0.5", 19)) +
                                channel("Right", "<delay ms=\"0.25\"/>")));
}

// A channel "C" whose filters sit at the given indexes of a loudspeaker's
// twenty, for the tests that apply it.
struct FilterPlacement
{
    const char* name;
    std::vector<int> indexes;
};

inline void PrintTo(const FilterPlacement& placement, std::ostream* os)
{
    *os << placement.name;
}

inline const std::vector<FilterPlacement> filterPlacements{{"FirstThree", {0, 1, 2}},
                                                           {"Spread", {4, 9, 15}}};

// The filter placed at index: stable coefficients of its own, exact in
// single precision.
inline lumo_oca::BiquadDirect placedFilter(int index)
{
    const float step = float(index) / 64.0f;
    return {quint32(index), -0.5f + step, 0.25f - step / 4.0f, 1.0f + step, 0.5f, 0.25f};
}

inline QByteArray placementDocument(const FilterPlacement& placement)
{
    const auto text = [](float value) { return QByteArray::number(double(value), 'g', 9); };
    QByteArray filters;
    for (const int index : placement.indexes) {
        const lumo_oca::BiquadDirect filter = placedFilter(index);
        filters += biquad(text(filter.a1).constData(), text(filter.a2).constData(), index,
                          text(filter.b0).constData());
    }
    return document(profile(96000, "Room", channel("C", filters)));
}

// The loudspeaker's twenty filters once the channel is applied: each used one
// holds its own coefficients, every other one zero.
inline QVector<lumo_oca::BiquadDirect> appliedBank(const FilterPlacement& placement)
{
    QVector<lumo_oca::BiquadDirect> bank;
    for (int index = 0; index < 20; ++index) {
        const bool used = std::find(placement.indexes.cbegin(), placement.indexes.cend(), index) !=
            placement.indexes.cend();
        bank.append(used ? placedFilter(index) : lumo_oca::BiquadDirect{quint32(index)});
    }
    return bank;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace soundid_test
