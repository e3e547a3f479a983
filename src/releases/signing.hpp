#pragma once
// Signed releases: the facts a release signature covers, Ed25519 signing and
// verification (OpenSSL), SHA-256 of archives and the ".sig" file.
//
// The signature is made over the text
//   "tarvelo-release\nversion={X.Y.Z}\nsha256={lower-case hex}\nsize={bytes}\n"
// so it binds the archive's bytes to the version it is published as: an
// archive re-published under another version number fails verification.
// All functions are safe across threads.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvelo::releases {

// What a release signature vouches for.
struct ReleaseFacts {
  std::string version;  // "X.Y.Z"
  std::string sha256;   // 64 lower-case hex digits
  uint64_t size = 0;    // bytes of the archive
};

// The ".sig" file beside an archive: the facts and the Base64 signature.
struct SignatureFile {
  ReleaseFacts facts;
  std::string signature;  // Base64 of the 64 signature bytes
};

// A key, signature file or signing step that cannot be used; the message says why.
class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Incremental SHA-256 for data that is streamed (uploads, downloads).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const char* data, size_t size);
  // Lower-case hex of the digest; call once, after the last update.
  std::string hex_digest();

 private:
  void* context_;
};

// SHA-256 (lower-case hex) and size of a file, read in pieces. Throws
// SigningError when the file cannot be read.
ReleaseFacts measure_file(const std::string& path);

// The text the signature is made over.
std::string signed_text(const ReleaseFacts& facts);

// A fresh Ed25519 key pair as PEM texts (PKCS#8 private key, SubjectPublicKeyInfo public key).
struct KeyPair {
  std::string private_pem;
  std::string public_pem;
};
KeyPair generate_key_pair();

// The Base64 signature of `facts` under the private key. Throws SigningError
// for a key that is not an Ed25519 private key.
std::string sign_release(const ReleaseFacts& facts, const std::string& private_key_pem);

// Nothing when `signature` (Base64) is a valid signature of `facts` under the
// public key; otherwise the reason ("signature does not match", "signature is
// not 64 bytes of Base64", "release key is not an Ed25519 public key").
std::optional<std::string> signature_problem(const ReleaseFacts& facts, const std::string& signature,
                                             const std::string& public_key_pem);

// Reads a ".sig" file's JSON text: `version` (three runs of digits),
// `sha256` (64 hex digits), `size` (whole number), `signature` (Base64 of
// 64 bytes). Throws SigningError naming the first fault.
SignatureFile parse_signature_file(const std::string& text);

// The JSON text of a ".sig" file.
std::string signature_file_text(const SignatureFile& file);

}  // namespace tarvelo::releases
