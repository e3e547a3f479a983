/*
 * Wraps OpenSSL's EVP block encoder and decoder. Decoding adds strict input checks and trims the
 * zero bytes that OpenSSL yields for padding.
 */
#include "common/base64.hpp"

#include <openssl/evp.h>

namespace tarvelo {

std::string base64_encode(const std::string& bytes) {
  // Four characters for every started group of three bytes: 5 bytes give 8 characters, the last of
  // them one "=".
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  if (clean.empty()) return std::string();
  size_t padding = 0;
  while (padding < 2 && clean[clean.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < clean.size() - padding; ++i) {
    char c = clean[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock returns three bytes per group, including bytes that stand for padding, so a
  // group ending in "==" yields 3, cut here to 1.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace tarvelo
