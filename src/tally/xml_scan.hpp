#pragma once
// Reading Tally's XML answers.
//
// Tally's answers are scanned as text, not parsed into a document: an answer
// of a busy month runs to tens of megabytes and only a handful of fields of
// each object are read. The rules every reader of Tally's answers shares:
//
// - An object is an element whose start tag is the object's tag, whitespace
//   and then NAME="..." (further attributes may follow). Its body runs to the
//   first closing tag of the same name; its name is the NAME attribute's text.
// - A field of an object is the first element with the field's tag inside
//   the body (attributes allowed); its value is the text up to the next "<".
//   A self-closing element has the empty value.
// - In names and values only "&amp;" is turned back into "&"; every other
//   entity stays as it came unless a reader says otherwise.
// - Dates are taken only from elements whose whole text is eight digits
//   (yyyymmdd) of a real calendar date in the years 1900 to 2199, and are
//   returned as "YYYY-MM-DD"; any other text is no date.
//
// All functions are pure and safe to call from any thread. string_views they
// return point into the scanned text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo::tally {

// One ledger line of a voucher. Amounts keep Tally's sign (negative debit,
// positive credit) and are never 0.
struct VoucherLine {
  std::string date;  // "YYYY-MM-DD"
  std::string voucher_type;
  std::string voucher_number;
  std::string ledger_name;
  double amount = 0;
};

// Tally's amount text as a number: blanks around it and every "," removed,
// then read as a decimal number with an optional "-". Empty text and text that
// is no such number give 0. "-12,345.50" gives -12345.5.
double _parse_amount(std::string_view text);

// Tally's quantity text as (number, unit): blanks around it and every ","
// removed; it must begin with an optional "-", digits and optionally "." and
// digits; blanks after the number are skipped and the trimmed remainder is
// the unit. Anything else gives (0, ""). "-3 Nos 250 gms" gives (-3, "Nos 250
// gms"); ".5 Kg" gives (0, "").
std::pair<double, std::string> _parse_qty(std::string_view text);

// XML character data decoded in one pass: the five named entities ("&amp;",
// "&lt;", "&gt;", "&quot;", "&apos;") and numeric references ("&#39;",
// "&#x20B9;"). References to control characters (Tally writes "&#4;" into
// some names) and invalid ones are dropped; with `drop_numeric` every numeric
// reference is dropped (party-detail fields, where Tally's "&#13;&#10;" line
// breaks must not reach the store). Anything else after "&" is kept as it
// stands, and nothing is decoded twice ("&amp;lt;" gives "&lt;").
std::string decode_xml_text(std::string_view text, bool drop_numeric = false);

// Blanks (space, tab, CR, LF) removed at both ends.
std::string_view trim(std::string_view text);

// True when `text` is exactly eight ASCII digits.
bool is_eight_digits(std::string_view text);

// "20250401" -> "2025-04-01". Nothing when the text is not eight digits of a
// real calendar date in the years 1900 to 2199 ("20250230", "18991231" and
// "22000101" alike).
std::optional<std::string> tally_date_to_iso(std::string_view text);

// Calls `visit(name, body)` for every object with that tag, in the order of
// the answer. `name` is the raw NAME attribute text (entities not decoded).
// With `ignore_case` the tag is compared without regard to ASCII case.
void for_each_object(std::string_view text, std::string_view tag,
                     const std::function<void(std::string_view name, std::string_view body)>& visit,
                     bool ignore_case = false);

// The value of the first element with that tag inside `body`, or nothing when
// there is no such element. The value is raw (entities not decoded).
std::optional<std::string_view> first_field(std::string_view body, std::string_view tag);

// The text of the first element with that tag whose whole text is a date
// (as tally_date_to_iso reads it), as "YYYY-MM-DD"; nothing when there is none.
std::optional<std::string> first_date(std::string_view body, std::string_view tag);

// The value of the first element with that tag (compared without regard to
// case, attributes allowed) whose text is followed directly by its closing
// tag; "&amp;" decoded, numeric character references removed, trimmed.
// Empty text when there is none.
std::string first_leaf_field(std::string_view body, std::string_view tag);

// The raw values (text up to the next "<") of every element with that tag
// inside `body`, in document order.
std::vector<std::string_view> field_values(std::string_view body, std::string_view tag, bool ignore_case = false);

// The bodies of every element with that tag (compared without regard to case)
// in document order; each body runs to the first closing tag of the same name.
std::vector<std::string_view> element_bodies(std::string_view body, std::string_view tag, bool ignore_case = true);

// Reads every voucher of a voucher answer and appends its ledger lines to
// `out`. A voucher is a VOUCHER element whose start tag carries VCHTYPE; its
// date is the first DATE that tally_date_to_iso reads (a voucher without one
// is skipped); its type the first VOUCHERTYPENAME, else the VCHTYPE attribute;
// its number the first VOUCHERNUMBER as it comes. Lines come from every
// LEDGERENTRIES.LIST, then every ALLLEDGERENTRIES.LIST, then every
// ACCOUNTINGALLOCATIONS.LIST element, wherever nested, each kind in document
// order: the first non-empty LEDGERNAME and the first non-empty AMOUNT of the
// element; lines without either or with amount 0 are dropped.
// Single pass over the text; no allocation per element beyond the output.
void scan_vouchers(std::string_view text, std::vector<VoucherLine>& out);

// The number of times "<VOUCHER " occurs in `text`: the voucher count that
// messages report.
size_t count_vouchers(std::string_view text);

}  // namespace tarvelo::tally
