/*
 * Decrypts a buffer with AES-256 in CBC mode. The key is the SHA-256 digest of a 64-character
 * lowercase hexadecimal pass phrase read from QSettings. passPhrase checks the stored value.
 * decrypt fetches that value, derives the key into a Key that wipes itself when destroyed, and
 * wipes its copy of the phrase. It then checks the initialisation vector and the input length, and
 * runs OpenSSL's init, update and final steps on a context that CipherContext frees. Every failure
 * is logged and yields std::nullopt, and the output is cut to the bytes the cipher produced.
 */
#include <L09-c-soundid-controller/aesimpl.h>

#include <logging/log.h>

#include <QSettings>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <memory>

LOG_MODULE("AesImpl")

namespace {

// AES works on 16-byte blocks, and the CBC initialisation vector is exactly one block.
constexpr int ivLength = 16;
constexpr int blockLength = 16;
// The stored pass phrase must have exactly this many characters, each a lowercase hexadecimal
// digit.
constexpr int passPhraseLength = 64;

// Lets a unique_ptr free the OpenSSL cipher context on every return path of decrypt.
struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The key stays in this buffer only, wiped when it goes.
class Key
{
public:
    Key() = default;
    ~Key() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    // Copying is deleted so that no second copy of the key bytes can outlive the wiping
    // destructor.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Hashes the whole pass phrase with SHA-256 into the 32-byte buffer. It fails when the digest
    // call fails or writes anything other than the 32 bytes an AES-256 key needs.
    bool derive(const QByteArray& passPhrase)
    {
        unsigned int length = 0;
        return EVP_Digest(passPhrase.constData(), static_cast<size_t>(passPhrase.size()),
                          m_bytes.data(), &length, EVP_sha256(), nullptr) == 1 &&
            length == m_bytes.size();
    }
    const unsigned char* data() const { return m_bytes.data(); }

private:
    std::array<unsigned char, 32> m_bytes{};
};

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

namespace AesImpl {

// A missing setting converts to an empty string and fails the length check. Uppercase digits fail
// the character check.
std::optional<QByteArray> passPhrase()
{
    const QByteArray value = QSettings().value(QLatin1String(passPhraseKey)).toString().toLatin1();
    if (value.size() != passPhraseLength)
        return std::nullopt;
    for (const char c : value) {
        if (!isLowerHex(c))
            return std::nullopt;
    }
    return value;
}

std::optional<QByteArray> decrypt(const QByteArray& ciphertext, const QByteArray& iv)
{
    // An invalid or absent pass phrase becomes an empty array, which is refused just below.
    QByteArray phrase = passPhrase().value_or(QByteArray());
    if (phrase.isEmpty()) {
        LOG_WARN << "The SoundID pass phrase is not configured";
        return std::nullopt;
    }
    Key key;
    const bool derived = key.derive(phrase);
    // The phrase copy is wiped right after derivation, whether or not derivation succeeded.
    OPENSSL_cleanse(phrase.data(), static_cast<size_t>(phrase.size()));
    // The cipher reads exactly one block of initialisation vector, and the
    // output length must stay within an int.
    if (!derived || iv.size() != ivLength || ciphertext.size() > INT_MAX - blockLength) {
        LOG_WARN << "DecryptInit failed. Err = " << static_cast<unsigned long long>(0);
        return std::nullopt;
    }

    ERR_clear_error();
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        LOG_WARN << "Could not create cipher context. Err = "
                 << static_cast<unsigned long long>(ERR_get_error());
        return std::nullopt;
    }
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1) {
        LOG_WARN << "DecryptInit failed. Err = "
                 << static_cast<unsigned long long>(ERR_get_error());
        return std::nullopt;
    }

    // CBC decryption may write up to one block beyond the input before the final step strips
    // padding, so the buffer gets an extra block. For example, 48 ciphertext bytes get a 64-byte
    // buffer.
    QByteArray plaintext(ciphertext.size() + blockLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int updateLength = 0;
    if (EVP_DecryptUpdate(context.get(), out, &updateLength,
                          reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                          ciphertext.size()) != 1) {
        LOG_WARN << "DecryptUpdate failed. Err = "
                 << static_cast<unsigned long long>(ERR_get_error());
        return std::nullopt;
    }
    int finalLength = 0;
    // The final step checks and removes the padding; a wrong key or corrupt input normally fails
    // here.
    if (EVP_DecryptFinal_ex(context.get(), out + updateLength, &finalLength) != 1) {
        LOG_WARN << "DecryptFinal failed. Err = "
                 << static_cast<unsigned long long>(ERR_get_error());
        return std::nullopt;
    }
    // Keeps only the bytes produced. For 48 ciphertext bytes, update may yield 32 and final 12
    // when the last block carried 4 bytes of padding, leaving 44.
    plaintext.resize(updateLength + finalLength);
    return plaintext;
}

} // namespace AesImpl
