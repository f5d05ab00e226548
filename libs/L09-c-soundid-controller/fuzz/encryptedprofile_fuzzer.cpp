// Encrypts each input with the test pass phrase first, so that the bytes
// reach the XML reader through the decryption of an encrypted profile file.

#include "fuzzenvironment.h"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

QByteArray encrypt(const QByteArray& plain)
{
    static const QByteArray iv = QByteArrayLiteral("fuzz-init-vector");
    std::array<unsigned char, 32> key{};
    unsigned int keyLength = 0;
    EVP_Digest(profile_fuzz::passPhrase.constData(),
               static_cast<size_t>(profile_fuzz::passPhrase.size()), key.data(), &keyLength,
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static profile_fuzz::Environment environment;
    const QByteArray plain(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // An input that looks like plain XML would not be encrypted by the
    // exporting software either; it is read as such.
    environment.load(encrypt(plain));
    return 0;
}
