#pragma once
// Ed25519 signatures of update packages. A package "<name>.zip" is published
// with "<name>.zip.sig" beside it: the detached signature of the zip's bytes
// as 128 hex digits. Keys and signatures travel as hex text so that key
// files, signature files and the build's key setting are plain text.
#include <optional>
#include <string>
#include <string_view>

namespace brumkey {

constexpr size_t kUpdateKeyBytes = 32;        // public key
constexpr size_t kUpdateSecretKeyBytes = 64;  // secret key (with its public half)
constexpr size_t kUpdateSignatureBytes = 64;

// The first blank-separated token of `text` as exactly `size` bytes written
// in hex (either case); nothing otherwise.
std::optional<std::string> ParseHexBytes(std::string_view text, size_t size);
std::string HexText(std::string_view bytes);

enum class SignatureCheck {
  Valid,
  Unreadable,  // the package file cannot be read
  Invalid,     // not made by the secret half of `publicKey` over these bytes
};

// `signature` and `publicKey` are raw bytes; a key of the wrong size
// verifies nothing.
SignatureCheck VerifySignature(std::string_view message, const std::string& signature,
                               const std::string& publicKey);
SignatureCheck VerifyFileSignature(const std::string& path, const std::string& signature,
                                   const std::string& publicKey);

// The detached signature of `message` (raw bytes); nothing when the secret
// key has the wrong size or the crypto library cannot start.
std::optional<std::string> SignMessage(std::string_view message, const std::string& secretKey);
// A new key pair as raw bytes.
bool MakeKeyPair(std::string& publicKey, std::string& secretKey);

// The public key this program was built to trust, raw bytes.
const std::string& BuiltInUpdateKey();

}  // namespace brumkey
