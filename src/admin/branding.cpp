/*
 * Keeps the firm's letterhead in the `firm_branding` table and turns stored logo text back into
 * image bytes. `save_firm_branding` works inside one transaction: it updates the lowest-id row, or
 * inserts one when the table is empty, so the table holds at most one row and `get_firm_branding`
 * reads that same row. `decode_logo` removes an optional data-URL header and bounds the text
 * length before decoding the Base64. It then identifies the bytes with `image_type` and refuses
 * them when they disagree with the type the header declared.
 */
#include "admin/branding.hpp"

#include "common/base64.hpp"
#include "common/local_time.hpp"
#include "store/db.hpp"

namespace tarvelo::admin {
namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

// Reads the highest id while the save writes the lowest; the two agree because the save inserts
// only into an empty table.
json get_firm_branding() {
  auto db = store::get_db();
  return store::query_one(db, "SELECT * FROM firm_branding ORDER BY id DESC LIMIT 1");
}

void save_firm_branding(const std::string& firm_name, const std::string& designation,
                        const std::string& registration_number, const std::string& address,
                        const std::string& phone, const std::string& email, const std::string& website,
                        const std::string& logo_base64) {
  auto db = store::get_db();
  // The lookup of the first row and the insert or update commit together, so the row found is the
  // row written.
  SQLite::Transaction transaction(db);
  // The first row is the one ever overwritten, so the table keeps a single row.
  json first = store::query_one(db, "SELECT id FROM firm_branding ORDER BY id LIMIT 1");
  std::string now = local_iso_now();
  if (first.is_null()) {
    store::execute(db,
                   "INSERT INTO firm_branding (firm_name, designation, registration_number, address, phone, email, "
                   "website, logo_base64, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   firm_name, designation, registration_number, address, phone, email, website, logo_base64, now);
  } else {
    store::execute(db,
                   "UPDATE firm_branding SET firm_name = ?, designation = ?, registration_number = ?, address = ?, "
                   "phone = ?, email = ?, website = ?, logo_base64 = ?, updated_at = ? WHERE id = ?",
                   firm_name, designation, registration_number, address, phone, email, website, logo_base64, now,
                   first["id"].get<int64_t>());
  }
  transaction.commit();
}

std::string image_type(const std::string& bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
  // The size guard ensures that offsets 8 to 11 exist before comparing them with "WEBP" after the
  // "RIFF" prefix.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.compare(8, 4, "WEBP") == 0) return "image/webp";
  return "";
}

std::optional<LogoImage> decode_logo(const std::string& stored) {
  std::string declared;
  std::string payload = stored;
  if (starts_with(stored, "data:")) {
    size_t comma = stored.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string header = stored.substr(5, comma - 5);
    const std::string suffix = ";base64";
    // The header must end in ";base64" with something before it, so "data:;base64,..." and a
    // header without ";base64" are both refused.
    if (header.size() <= suffix.size() || header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return std::nullopt;
    }
    declared = header.substr(0, header.size() - suffix.size());
    // A data URL that declares image/jpg still matches the image/jpeg reported by image_type
    // below.
    if (declared == "image/jpg") declared = "image/jpeg";
    payload = stored.substr(comma + 1);
  }
  // Base64 of kMaxLogoBytes is at most 4/3 as long, plus any wrapping.
  if (payload.size() > kMaxLogoBytes / 3 * 4 + 8 + payload.size() / 60) return std::nullopt;
  // With kMaxLogoBytes at 1,048,576 the length bound above is 1,398,108 characters plus one per 60
  // of payload. Text that passes it can still decode to slightly more than 1 MB, which the exact
  // check on the next line catches.
  auto bytes = base64_decode(payload);
  if (!bytes || bytes->empty() || bytes->size() > kMaxLogoBytes) return std::nullopt;
  std::string type = image_type(*bytes);
  if (type.empty() || (!declared.empty() && declared != type)) return std::nullopt;
  return LogoImage{type, std::move(*bytes)};
}


}  // namespace tarvelo::admin
