/*
 * Hashes release archives, signs and verifies release facts with Ed25519 through OpenSSL, and
 * reads and writes the JSON signature file. measure_file streams an archive through Sha256 for its
 * digest and size, and the caller adds the version. sign_release and signature_problem both work
 * over the text signed_text builds, so both sides see identical bytes. OpenSSL objects sit in
 * unique_ptr with the small deleter structs, so every early throw or return frees them.
 */
#include "releases/signing.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "releases/version.hpp"

namespace tarvelo::releases {
namespace {

// Ed25519 signatures are always this long, and both signing and every check of a decoded signature
// insist on exactly this size.
constexpr size_t kSignatureBytes = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Each byte becomes two digits, high nibble first, so 0x3f gives "3f" and the output is twice the
// input's length.
std::string to_hex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

// The BIO reads straight from the string's buffer, so the string must outlive the returned BIO.
std::unique_ptr<BIO, BioFree> memory_bio(const std::string& text) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

Pkey read_private_key(const std::string& pem) {
  auto bio = memory_bio(pem);
  Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // A missing BIO, unparsable PEM and a key of any other type all end in the same error.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    throw SigningError("release key is not an Ed25519 private key");
  }
  return key;
}

Pkey read_public_key(const std::string& pem) {
  auto bio = memory_bio(pem);
  Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // Unlike the private key reader, this returns null instead of throwing, so signature_problem can
  // report the reason as text.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::string pem_of(EVP_PKEY* key, bool private_part) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  int ok = private_part ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                        : PEM_write_bio_PUBKEY(bio.get(), key);
  if (ok != 1) throw SigningError("cannot write the key as PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The memory belongs to the BIO, so it is copied into the string before the BIO is freed on
  // return.
  return std::string(data, static_cast<size_t>(size));
}

bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
    // A throwing constructor never runs the destructor, so the context is freed here.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    throw SigningError("SHA-256 is not available");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(const char* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size);
  return to_hex(digest, size);
}

ReleaseFacts measure_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SigningError("cannot read " + path);
  Sha256 hash;
  ReleaseFacts facts;
  // Reads in 64 KiB pieces: a 150000-byte file takes reads of 65536, 65536 and 18928 bytes, and
  // the last one sets end-of-file, which ends the loop.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    hash.update(buffer.data(), static_cast<size_t>(got));
    facts.size += static_cast<uint64_t>(got);
  }
  // End of file also sets the fail bit, so only bad() tells a read error apart from a normal end.
  if (in.bad()) throw SigningError("cannot read " + path);
  facts.sha256 = hash.hex_digest();
  return facts;
}

// Signing and verification both build their input here, so any change to this text makes every
// signature already published fail to verify.
std::string signed_text(const ReleaseFacts& facts) {
  return "tarvelo-release\nversion=" + facts.version + "\nsha256=" + facts.sha256 +
         "\nsize=" + std::to_string(facts.size) + "\n";
}

KeyPair generate_key_pair() {
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                             EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    throw SigningError("cannot generate an Ed25519 key");
  }
  // Owning the key before pem_of runs means it is freed even when writing either PEM throws.
  Pkey key(raw);
  return KeyPair{pem_of(key.get(), true), pem_of(key.get(), false)};
}

std::string sign_release(const ReleaseFacts& facts, const std::string& private_key_pem) {
  Pkey key = read_private_key(private_key_pem);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string text = signed_text(facts);
  unsigned char signature[kSignatureBytes];
  size_t size = sizeof signature;
  // Ed25519 takes no separate digest, hence the null message digest and the one-shot
  // EVP_DigestSign over the whole text.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1 ||
      size != kSignatureBytes) {
    throw SigningError("signing failed");
  }
  return base64_encode(std::string(reinterpret_cast<const char*>(signature), size));
}

std::optional<std::string> signature_problem(const ReleaseFacts& facts, const std::string& signature,
                                             const std::string& public_key_pem) {
  Pkey key = read_public_key(public_key_pem);
  if (!key) return "release key is not an Ed25519 public key";
  auto bytes = base64_decode(signature);
  if (!bytes || bytes->size() != kSignatureBytes) return "signature is not 64 bytes of Base64";
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string text = signed_text(facts);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return "signature check could not start";
  }
  int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                            reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Any result other than 1, including an error inside OpenSSL, is reported as a mismatch.
  if (ok != 1) return "signature does not match";
  return std::nullopt;
}

SignatureFile parse_signature_file(const std::string& text) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so fails the next check.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) throw SigningError("signature file is not a JSON object");
  SignatureFile file;
  if (!doc.contains("version") || !doc["version"].is_string() ||
      !parse_version(doc["version"].get<std::string>())) {
    throw SigningError("signature file has no valid version");
  }
  // The version is kept exactly as written, so "01.2.3" passes parse_version yet stays "01.2.3" in
  // the signed text.
  file.facts.version = doc["version"].get<std::string>();
  if (!doc.contains("sha256") || !doc["sha256"].is_string()) throw SigningError("signature file has no sha256");
  file.facts.sha256 = doc["sha256"].get<std::string>();
  if (file.facts.sha256.size() != 64 || !is_lower_hex(file.facts.sha256)) {
    throw SigningError("signature file's sha256 is not 64 lower-case hex digits");
  }
  // is_number_unsigned rejects negative and fractional numbers, so the size always fits uint64_t.
  if (!doc.contains("size") || !doc["size"].is_number_unsigned()) {
    throw SigningError("signature file's size is not a whole number");
  }
  file.facts.size = doc["size"].get<uint64_t>();
  if (!doc.contains("signature") || !doc["signature"].is_string()) {
    throw SigningError("signature file has no signature");
  }
  file.signature = doc["signature"].get<std::string>();
  // The signature is decoded only to check its length, and the Base64 text itself is what is kept.
  auto bytes = base64_decode(file.signature);
  if (!bytes || bytes->size() != kSignatureBytes) throw SigningError("signature is not 64 bytes of Base64");
  return file;
}

std::string signature_file_text(const SignatureFile& file) {
  // ordered_json keeps the keys in the order given rather than sorting them, and the output has
  // two-space indentation and ends with a newline.
  nlohmann::ordered_json doc{{"version", file.facts.version},
                             {"sha256", file.facts.sha256},
                             {"size", file.facts.size},
                             {"signature", file.signature}};
  return doc.dump(2) + "\n";
}

}  // namespace tarvelo::releases
