#pragma once
// Standard Base64 (RFC 4648 alphabet, with "=" padding).
#include <optional>
#include <string>

namespace tarvelo {

std::string base64_encode(const std::string& bytes);

// Strict decoding: length a multiple of 4 and padding only at the end, after
// blanks and line breaks are skipped. Nothing for anything else.
std::optional<std::string> base64_decode(const std::string& text);

}  // namespace tarvelo
