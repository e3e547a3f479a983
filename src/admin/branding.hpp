#pragma once
// The firm's letterhead: name, designation, registration number, contacts and
// logo, kept as a single row of `firm_branding` and shown on printed pages.
//
// The logo is stored exactly as the settings form sent it: bare Base64 or a
// data URL of a PNG, JPEG, GIF or WebP image. Pages never inline it; they
// link "/firm-logo", which serves the decoded bytes.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::admin {

using json = nlohmann::ordered_json;

// The largest logo accepted, decoded.
constexpr size_t kMaxLogoBytes = 1024 * 1024;

// The row with the highest id as {column: value}, or null when none is saved.
json get_firm_branding();

// Overwrites the one row (inserting it when the table is empty): the eight
// fields as given and `updated_at` set to now. Callers trim and check first.
void save_firm_branding(const std::string& firm_name, const std::string& designation,
                        const std::string& registration_number, const std::string& address,
                        const std::string& phone, const std::string& email, const std::string& website,
                        const std::string& logo_base64);

// A logo image decoded from its stored text, with its MIME type.
struct LogoImage {
  std::string mime_type;
  std::string bytes;
};

// Decodes stored logo text (bare Base64 or "data:image/...;base64,...") and
// recognises the image by its first bytes. Nothing when the text does not
// decode, the bytes are not a PNG, JPEG, GIF or WebP image, a data URL names
// another type than the bytes are, or the image is larger than kMaxLogoBytes.
std::optional<LogoImage> decode_logo(const std::string& stored);

// The MIME type of PNG, JPEG, GIF or WebP bytes; empty for anything else.
std::string image_type(const std::string& bytes);

}  // namespace tarvelo::admin
