#pragma once

// Encrypted profile files made as the exporting software makes them, with
// OpenSSL, for the tests and the fuzz targets.

#include <QByteArray>

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <memory>

namespace soundid_test {

inline const QByteArray testPassPhrase =
    QByteArrayLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
inline const QByteArray testIv = QByteArrayLiteral("0123456789ABCDEF");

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

} // namespace soundid_test
