#pragma once

// Decryption of encrypted SoundID profile files: AES-256 in CBC mode with
// PKCS#7 padding, the key being the SHA-256 digest of the pass phrase.
//
// The pass phrase is the application's setting "SoundId/passphrase": 64
// lowercase hexadecimal characters, used as their ASCII bytes. Neither it
// nor the key is ever logged.

#include <QByteArray>

#include <optional>

namespace AesImpl {

inline constexpr char passPhraseKey[] = "SoundId/passphrase";

// The configured pass phrase; none when the setting is missing or not of
// the required form.
std::optional<QByteArray> passPhrase();

// The plaintext of ciphertext under the 16-byte initialisation vector iv;
// none (and one Warn) when it does not decrypt or no pass phrase is
// configured.
std::optional<QByteArray> decrypt(const QByteArray& ciphertext, const QByteArray& iv);

} // namespace AesImpl
