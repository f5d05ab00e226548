#pragma once

// What the SoundID tests share: the application's settings in a folder of
// the test's own (the pass phrase among them), profile documents written
// here, and their encrypted form made with OpenSSL as the exporting
// software makes it.

#include <L09-c-soundid-controller/aesimpl.h>

#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace soundid_test {

inline const QByteArray testPassPhrase =
    QByteArrayLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
inline const QByteArray otherPassPhrase =
    QByteArrayLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
inline const QByteArray testIv = QByteArrayLiteral("0123456789ABCDEF");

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

// The initialisation vector, then plain under AES-256-CBC with PKCS#7
// padding and the SHA-256 digest of phrase as the key.
inline QByteArray encrypt(const QByteArray& plain, const QByteArray& phrase,
                          const QByteArray& iv = testIv)
{
    std::array<unsigned char, 32> key{};
    unsigned int keyLength = 0;
    EVP_Digest(phrase.constData(), static_cast<size_t>(phrase.size()), key.data(), &keyLength,
               EVP_sha256(), nullptr);
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                             EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    QByteArray out(plain.size() + 16, '\0');
    int written = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    int last = 0;
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                        &last);
    out.resize(written + last);
    return iv + out;
}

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

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace soundid_test
