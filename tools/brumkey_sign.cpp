// brumkey-sign: the key pair update packages are signed with, and their
// signatures.
//   brumkey-sign keygen SECRET_FILE PUBLIC_FILE
//   brumkey-sign sign SECRET_FILE PACKAGE > PACKAGE.sig
//   brumkey-sign verify PUBLIC_FILE PACKAGE SIGNATURE_FILE
// Every file holds hex text ending in a newline. The secret file is made
// readable by its owner only, and an existing file is never overwritten.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "update/signature.h"

namespace {

using brumkey::HexText;
using brumkey::ParseHexBytes;

// Exit status 2 marks wrong arguments, apart from the 1 that Fail gives.
int Usage() {
  std::cerr << "usage: brumkey-sign keygen SECRET_FILE PUBLIC_FILE\n"
               "       brumkey-sign sign SECRET_FILE PACKAGE > PACKAGE.sig\n"
               "       brumkey-sign verify PUBLIC_FILE PACKAGE SIGNATURE_FILE\n";
  return 2;
}

// Prints the reason after the tool's name and yields exit status 1, so callers write return
// Fail(...).
int Fail(const std::string& what) {
  std::cerr << "brumkey-sign: " << what << "\n";
  return 1;
}

// The whole file as bytes; nullopt when it cannot be opened or a read fails, and an empty string
// for an empty file.
std::optional<std::string> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

// A new file only: a key must not replace another one by accident.
bool WriteNew(const std::string& path, const std::string& text, mode_t mode, std::string& why) {
  // O_EXCL refuses an existing path and O_NOFOLLOW a symbolic link as the last component; the mode
  // is reduced by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // An interrupted write is retried, and a short one continues from `done`.
      if (errno == EINTR) continue;
      // On a write error the half-written file is removed, so no partial key stays behind.
      why = path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // fsync before close puts the key on disk before success is reported; a failure here removes the
  // file as well.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    why = path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// Reads a hex file that must hold exactly `size` bytes; on failure it sets rc through Fail and
// returns nullopt, so callers just return rc. For a size of 32 the message asks for 64 hex digits.
std::optional<std::string> ReadKey(const std::string& path, size_t size, const char* kind, int& rc) {
  const std::optional<std::string> text = ReadAll(path);
  if (!text) {
    rc = Fail("cannot read " + path);
    return std::nullopt;
  }
  std::optional<std::string> key = ParseHexBytes(*text, size);
  if (!key) rc = Fail(path + " does not hold " + kind + " (" + std::to_string(2 * size) + " hex digits)");
  return key;
}

int Keygen(const std::string& secretPath, const std::string& publicPath) {
  std::string pub, sec;
  if (!brumkey::MakeKeyPair(pub, sec)) return Fail("the crypto library could not start");
  std::string why;
  // The secret half is written first with owner-only mode 0600; if the public file then cannot be
  // made, the secret file is removed so no unmatched half is left.
  if (!WriteNew(secretPath, HexText(sec) + "\n", 0600, why)) return Fail(why);
  if (!WriteNew(publicPath, HexText(pub) + "\n", 0644, why)) {
    ::unlink(secretPath.c_str());
    return Fail(why);
  }
  return 0;
}

int Sign(const std::string& secretPath, const std::string& package) {
  int rc = 1;
  // ReadKey sets rc to Fail's 1 when it returns nullopt.
  const std::optional<std::string> sec = ReadKey(secretPath, brumkey::kUpdateSecretKeyBytes, "a secret key", rc);
  if (!sec) return rc;
  const std::optional<std::string> bytes = ReadAll(package);
  if (!bytes) return Fail("cannot read " + package);
  const std::optional<std::string> sig = brumkey::SignMessage(*bytes, *sec);
  if (!sig) return Fail("the crypto library could not sign");
  // One line of hex on stdout; flushing first lets the stream state show a failed write before 0
  // is returned.
  std::cout << HexText(*sig) << "\n" << std::flush;
  return std::cout ? 0 : Fail("cannot write the signature");
}

int Verify(const std::string& publicPath, const std::string& package, const std::string& sigPath) {
  int rc = 1;
  const std::optional<std::string> pub = ReadKey(publicPath, brumkey::kUpdateKeyBytes, "a public key", rc);
  if (!pub) return rc;
  const std::optional<std::string> sig = ReadKey(sigPath, brumkey::kUpdateSignatureBytes, "a signature", rc);
  if (!sig) return rc;
  // Only Valid succeeds; Unreadable concerns the package, and Invalid falls through to the message
  // after the switch.
  switch (brumkey::VerifyFileSignature(package, *sig, *pub)) {
    case brumkey::SignatureCheck::Valid:
      std::cout << "good signature\n";
      return 0;
    case brumkey::SignatureCheck::Unreadable: return Fail("cannot read " + package);
    case brumkey::SignatureCheck::Invalid: break;
  }
  return Fail("bad signature: " + package + " was not signed with the secret half of " + publicPath);
}

}  // namespace

int main(int argc, char** argv) {
  // Each command needs its exact argument count; anything else, no command included, prints the
  // usage and returns 2.
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keygen" && argc == 4) return Keygen(argv[2], argv[3]);
  if (cmd == "sign" && argc == 4) return Sign(argv[2], argv[3]);
  if (cmd == "verify" && argc == 5) return Verify(argv[2], argv[3], argv[4]);
  return Usage();
}
