/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, either by streaming a file through a
 * digest context in 64 KiB reads or by hashing an in-memory buffer in one call. Both return
 * lower-case hex built by HexText from the signature code. ParseSha256Text accepts a published
 * digest through ParseHexBytes and re-encodes it, so it can be compared as plain text with a
 * computed one.
 */
#include "update/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "update/signature.h"

namespace brumkey {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::string Hex(const unsigned char* d, unsigned n) {
  return HexText(std::string_view(reinterpret_cast<const char*>(d), n));
}

}  // namespace

std::optional<std::string> Sha256FileHex(const std::string& path) {
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    if (EVP_DigestUpdate(ctx.get(), buf, n) != 1) return std::nullopt;
  }
  // A read error also ends the loop, so ferror is what tells a finished file from a failed read;
  // without it, the digest of a truncated prefix would be returned.
  if (std::ferror(f.get())) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  return Hex(digest, len);
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return Hex(digest, len);
}

std::optional<std::string> ParseSha256Text(std::string_view text) {
  // Digests are compared as lower-case hex.
  const std::optional<std::string> bytes = ParseHexBytes(text, 32);
  if (!bytes) return std::nullopt;
  return HexText(*bytes);
}

}  // namespace brumkey
