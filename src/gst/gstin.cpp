/*
 * Checks the shape of GSTINs and names the state behind their two-digit prefix, using a fixed code
 * table. It also reads and writes the company's own GSTIN in company_profile. Every path
 * normalises first by trimming and upper-casing, so the reader, the shape check and the saver all
 * agree on one form of the text.
 */
#include "gst/gstin.hpp"

#include <cctype>
#include <stdexcept>

#include "common/local_time.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

struct StateCode {
  const char* code;
  const char* state;
};

// The GST state codes GSTINs carry today (25, the old Daman & Diu, and 28,
// undivided Andhra Pradesh, are no longer issued).
constexpr StateCode kStates[] = {
    {"01", "Jammu & Kashmir"},   {"02", "Himachal Pradesh"},
    {"03", "Punjab"},            {"04", "Chandigarh"},
    {"05", "Uttarakhand"},       {"06", "Haryana"},
    {"07", "Delhi"},             {"08", "Rajasthan"},
    {"09", "Uttar Pradesh"},     {"10", "Bihar"},
    {"11", "Sikkim"},            {"12", "Arunachal Pradesh"},
    {"13", "Nagaland"},          {"14", "Manipur"},
    {"15", "Mizoram"},           {"16", "Tripura"},
    {"17", "Meghalaya"},         {"18", "Assam"},
    {"19", "West Bengal"},       {"20", "Jharkhand"},
    {"21", "Odisha"},            {"22", "Chhattisgarh"},
    {"23", "Madhya Pradesh"},    {"24", "Gujarat"},
    {"26", "Dadra & Nagar Haveli and Daman & Diu"},
    {"27", "Maharashtra"},       {"29", "Karnataka"},
    {"30", "Goa"},               {"31", "Lakshadweep"},
    {"32", "Kerala"},
    {"33", "Tamil Nadu"},        {"34", "Puducherry"},
    {"35", "Andaman & Nicobar"}, {"36", "Telangana"},
    {"37", "Andhra Pradesh"},    {"38", "Ladakh"},
    {"97", "Other Territory"},   {"99", "Centre Jurisdiction"},
};

// Plain ASCII ranges, so the checks do not depend on the locale. Lower-case letters are already
// upper-cased by normalise_gstin.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

// A linear scan over the table. Any code not listed, including 25 and 28, gives empty text, which
// is_gstin treats as an invalid prefix.
std::string state_of_code(std::string_view code) {
  for (const StateCode& s : kStates) {
    if (code == s.code) return s.state;
  }
  return "";
}

std::string normalise_gstin(std::string_view text) {
  // Only space, tab, CR and LF are trimmed. All-whitespace text gives "".
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  std::string out(text.substr(first, last - first + 1));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_gstin(std::string_view text) {
  const std::string g = normalise_gstin(text);
  // The length is checked first, so substr(0, 2) and the indexing below stay within the 15
  // characters.
  if (g.size() != 15 || state_of_code(g.substr(0, 2)).empty()) return false;
  // Positions 2–6 must be letters, 7–10 digits, 11 a letter, and 12–14 letters or digits.
  for (size_t i = 2; i < 7; ++i) {
    if (!is_letter(g[i])) return false;
  }
  for (size_t i = 7; i < 11; ++i) {
    if (!is_digit(g[i])) return false;
  }
  if (!is_letter(g[11])) return false;
  for (size_t i = 12; i < 15; ++i) {
    if (!is_letter(g[i]) && !is_digit(g[i])) return false;
  }
  return true;
}

std::string read_company_gstin(SQLite::Database& db, int64_t company_id) {
  auto row = store::query_one(db, "SELECT COALESCE(gstin, '') AS gstin FROM company_profile WHERE company_id = ?",
                              company_id);
  // COALESCE turns a NULL column into "". A missing row gives a null result, which also yields "".
  return row.is_null() ? "" : normalise_gstin(row["gstin"].get<std::string>());
}

void save_company_gstin(int64_t company_id, std::string_view gstin) {
  const std::string value = normalise_gstin(gstin);
  // Empty text passes this check, so saving "" or whitespace clears the stored GSTIN.
  if (!value.empty() && !is_gstin(value)) throw std::invalid_argument(kGstinRule);
  auto db = store::get_db();
  // The upsert sets only gstin and updated_at, so other profile columns of an existing row keep
  // their values.
  store::execute(db,
                 "INSERT INTO company_profile (company_id, gstin, updated_at) VALUES (?, ?, ?) "
                 "ON CONFLICT(company_id) DO UPDATE SET gstin = excluded.gstin, updated_at = excluded.updated_at",
                 company_id, value, local_iso_now());
}

}  // namespace tarvelo::gst
