/*
 * Wraps libsodium's Ed25519 detached signatures for update packages and converts between raw bytes
 * and hex text. Each libsodium call first goes through SodiumReady, which runs sodium_init once
 * and caches whether it succeeded, so verifying, signing and key generation fail instead of using
 * an unready library. VerifyFileSignature reads the whole file into memory and passes it to
 * VerifySignature. BuiltInUpdateKey decodes the compiled-in hex key on first use and keeps it for
 * the life of the process.
 */
#include "update/signature.h"

#include <sodium.h>

#include <cstdio>
#include <memory>

#include "update/update_key.h"

namespace brumkey {

// The header's sizes are written by hand; these checks stop the build if libsodium's Ed25519 sizes
// differ from them.
static_assert(kUpdateKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kUpdateSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kUpdateSignatureBytes == crypto_sign_BYTES);

namespace {

bool SodiumReady() {
  // A function-local static is initialised once even with concurrent first callers, so sodium_init
  // runs once; a negative result leaves every later call refused.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only the first token is decoded and anything after it is ignored, such as a file name in a
// digest file. Example: size 2 and text "  0aFf x" give the token "0aFf", whose length is 4, and
// the bytes 0x0a and 0xff.
std::optional<std::string> ParseHexBytes(std::string_view text, size_t size) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0;
  while (b < text.size() && blank(text[b])) ++b;
  size_t e = b;
  while (e < text.size() && !blank(text[e])) ++e;
  const std::string_view token = text.substr(b, e - b);
  if (token.size() != 2 * size) return std::nullopt;
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < token.size(); i += 2) {
    const int hi = HexDigit(token[i]), lo = HexDigit(token[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first, so the byte 0x3c becomes "3c".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

SignatureCheck VerifySignature(std::string_view message, const std::string& signature,
                               const std::string& publicKey) {
  // Wrong sizes are turned away before libsodium sees the buffers, because it reads fixed lengths
  // from them.
  if (!SodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return SignatureCheck::Invalid;
  const int rc = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                             reinterpret_cast<const unsigned char*>(message.data()),
                                             message.size(),
                                             reinterpret_cast<const unsigned char*>(publicKey.data()));
  return rc == 0 ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

SignatureCheck VerifyFileSignature(const std::string& path, const std::string& signature,
                                   const std::string& publicKey) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return SignatureCheck::Unreadable;
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
  // Bytes read before an error are not verified as if they were the whole file.
  if (std::ferror(f.get())) return SignatureCheck::Unreadable;
  return VerifySignature(bytes, signature, publicKey);
}

std::optional<std::string> SignMessage(std::string_view message, const std::string& secretKey) {
  if (!SodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES) return std::nullopt;
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secretKey.data()));
  return sig;
}

bool MakeKeyPair(std::string& publicKey, std::string& secretKey) {
  if (!SodiumReady()) return false;
  publicKey.assign(crypto_sign_PUBLICKEYBYTES, '\0');
  secretKey.assign(crypto_sign_SECRETKEYBYTES, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                      reinterpret_cast<unsigned char*>(secretKey.data()));
  return true;
}

// If the text does not parse, the key is empty, and the size check in VerifySignature then reports
// every package as Invalid.
const std::string& BuiltInUpdateKey() {
  // The build checked the text: 64 hex digits.
  static const std::string key = ParseHexBytes(kBuiltInUpdateKeyHex, kUpdateKeyBytes).value_or(std::string());
  return key;
}

}  // namespace brumkey
