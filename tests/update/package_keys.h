#pragma once
// A key pair of the test's own for signing update packages; the program's
// real secret key is never needed.
#include <gtest/gtest.h>

#include <string>

#include "update/signature.h"

namespace brumkey::test {

struct PackageKeys {
  std::string publicKey, secretKey;  // raw bytes
  PackageKeys() { EXPECT_TRUE(MakeKeyPair(publicKey, secretKey)); }
  // What "<package>.sig" holds for `bytes`.
  std::string SignatureText(const std::string& bytes) const {
    return HexText(SignMessage(bytes, secretKey).value_or(std::string())) + "\n";
  }
};

}  // namespace brumkey::test
