#pragma once
// GSTINs: their shape, the state their first two digits name, and the
// company's own GSTIN kept in its profile.
//
// A GSTIN has 15 characters once trimmed and upper-cased: two digits naming a
// state of the GST state-code table, the holder's PAN (five letters, four
// digits, a letter) and three letters or digits. Anything else ("NA", "URP",
// a short or mistyped one) is treated as no GSTIN at all.
#include <cstdint>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace tarvelo::gst {

// The rule, as told to someone who typed a GSTIN of the wrong shape.
inline constexpr const char* kGstinRule =
    "A GSTIN has 15 characters: two digits naming a state, the PAN (five letters, four digits, a letter) "
    "and three letters or digits.";

// The state of a two-character GST state code ("27" -> "Maharashtra"), or
// empty text for a code not in the table.
std::string state_of_code(std::string_view code);

// The text trimmed and upper-cased.
std::string normalise_gstin(std::string_view text);

// True when the text, normalised, has a GSTIN's shape (see above).
bool is_gstin(std::string_view text);

// The company's GSTIN from its profile, normalised; empty text when there is
// no profile row or no GSTIN. Uses the caller's connection.
std::string read_company_gstin(SQLite::Database& db, int64_t company_id);

// Stores the normalised GSTIN in the company's profile (creating the row
// when there is none) and leaves every other field of the profile as it was;
// empty text clears it. Throws std::invalid_argument with kGstinRule, storing
// nothing, when a non-empty value does not have a GSTIN's shape. One
// statement, so the row is changed wholly or not at all.
void save_company_gstin(int64_t company_id, std::string_view gstin);

}  // namespace tarvelo::gst
