/*
 * Reads the voucher lines on debtor and creditor ledgers, runs four independent checks over them
 * and returns the findings ordered by severity. read_party_lines fills one owned vector of
 * PartyLine; the purchase list and the per-party map hold pointers into it, so that vector must
 * outlive the checks and stay unresized while they run. Each check appends anomaly objects to one
 * shared array, which run_invoice_intelligence then copies into HIGH, MEDIUM and LOW buckets,
 * keeping the check order within each, and counts.
 */
#include "gst/invoice_intelligence.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "format/indian.hpp"
#include "gst/tax_ledgers.hpp"
#include "reports/figures.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

// One line on a party ledger; date is set only when date_text reads as a date, and shown() falls
// back to the raw text otherwise.
struct PartyLine {
  std::string date_text;
  std::optional<Date> date;
  std::string party;
  double amount = 0;  // absolute
  std::string type;
  std::string number;
};

std::string inr(double amount) { return "\u20B9" + format::_fmt_indian_amt(amount); }

std::string shown(const PartyLine& line) { return line.date ? day_month_year(*line.date) : line.date_text; }

// The double modulo keeps the result in 0..6 even for a negative day count; 0 marks Sunday.
bool is_sunday(const Date& date) { return ((date.to_days() + 4) % 7 + 7) % 7 == 0; }

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Digits only with a value below 10 ("7", "07"): a serial, not an invoice number.
bool is_small_serial(const std::string& number) {
  // "07" gives first = 1 and one significant digit, so it is a serial; "10" has two and is not;
  // "000" and the empty string have no non-zero digit and also count as serials.
  if (number.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto first = number.find_first_not_of('0');
  return first == std::string::npos || number.size() - first <= 1;
}

// ordered_json keeps insertion order, so every anomaly has its keys in the order documented;
// amount and related are json so callers can pass null.
json anomaly(const char* severity, const char* check_type, const char* title, std::string detail,
             std::string voucher_no, std::string party, json amount, std::string date, json related) {
  json a = json::object();
  a["severity"] = severity;
  a["check_type"] = check_type;
  a["title"] = title;
  a["detail"] = std::move(detail);
  a["voucher_no"] = std::move(voucher_no);
  a["party"] = std::move(party);
  a["amount"] = std::move(amount);
  a["date"] = std::move(date);
  a["related_voucher"] = std::move(related);
  return a;
}

std::vector<PartyLine> read_party_lines(int64_t company_id, const std::optional<std::string>& from,
                                        const std::optional<std::string>& to) {
  auto db = store::get_db();
  // Only both bounds together filter by date; a single bound reads every line. Dates compare as
  // text, which orders correctly for YYYY-MM-DD.
  const bool bounded = from && to;
  SQLite::Statement statement(db,
      std::string("SELECT v.date, v.ledger_name, v.amount, COALESCE(v.voucher_type, ''), COALESCE(v.voucher_number, '') "
                  "FROM ledgers l JOIN voucher_ledger_entries v ON v.company_id = l.company_id AND v.ledger_name = l.name "
                  "WHERE l.company_id = ? AND l.primary_group IN ('Sundry Debtors', 'Sundry Creditors')") +
          (bounded ? " AND v.date BETWEEN ? AND ?" : "") + " ORDER BY v.ledger_name, v.date, v.id");
  statement.bind(1, company_id);
  if (bounded) {
    statement.bind(2, *from);
    statement.bind(3, *to);
  }
  std::vector<PartyLine> lines;
  while (statement.executeStep()) {
    PartyLine line;
    line.date_text = statement.getColumn(0).getString();
    line.date = Date::parse(line.date_text);
    line.party = statement.getColumn(1).getString();
    // Stored sign marks debit or credit; the absolute value lets a vendor's lines compare by size
    // alone.
    line.amount = std::fabs(statement.getColumn(2).getDouble());
    line.type = statement.getColumn(3).getString();
    line.number = statement.getColumn(4).getString();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Exact, case-insensitive match: "Purchase Return" is not a purchase here.
bool is_purchase(const PartyLine& line) {
  const std::string type = reports::lower_ascii(line.type);
  return type == "purchase" || type == "purchase order";
}

// Per vendor, undated lines are dropped, the rest stable-sorted by date (equal dates keep read
// order) and only neighbours compared. Example: 10,000 on 1 Apr and 10,000.80 on 3 Apr differ by
// 0.80 and 2 days, so they are flagged, with the second number as related_voucher.
void check_duplicates(const std::map<std::string, std::vector<const PartyLine*>>& purchases, json& out) {
  for (const auto& [party, lines] : purchases) {
    std::vector<const PartyLine*> dated;
    for (const PartyLine* line : lines) {
      if (line->date) dated.push_back(line);
    }
    std::stable_sort(dated.begin(), dated.end(), [](const PartyLine* a, const PartyLine* b) { return *a->date < *b->date; });
    for (size_t i = 1; i < dated.size(); ++i) {
      const PartyLine& a = *dated[i - 1];
      const PartyLine& b = *dated[i];
      // The 1e-9 lets a difference of exactly 1.00 pass despite floating error; a zero amount
      // never pairs.
      if (a.amount <= 0 || std::fabs(a.amount - b.amount) > 1.0 + 1e-9) continue;
      if (b.date->to_days() - a.date->to_days() > 3) continue;
      out.push_back(anomaly("HIGH", "duplicate", "Possible duplicate purchase",
                            "Possible duplicate: " + a.type + " " + a.number + " (" + shown(a) + ") and " + b.number +
                                " (" + shown(b) + ") \u2014 both to " + party + " for " + inr(a.amount),
                            a.number, party, a.amount, shown(a), b.number));
    }
  }
}

void check_shared_numbers(const std::vector<const PartyLine*>& purchases, json& out) {
  // Keyed by (financial year, number) in order of first use; -1 for a line
  // whose date does not read.
  std::vector<std::pair<int, std::string>> order;
  std::map<std::pair<int, std::string>, std::set<std::string>> parties;
  for (const PartyLine* line : purchases) {
    const std::string number = trim(line->number);
    if (number.empty() || is_small_serial(number)) continue;
    // All undated lines share year -1, so they are grouped together whatever their real year.
    std::pair<int, std::string> key{line->date ? line->date->financial_year_start() : -1, number};
    auto [it, fresh] = parties.try_emplace(key);
    // The order vector makes findings follow first use rather than the map's sorted key order.
    if (fresh) order.push_back(key);
    it->second.insert(line->party);
  }
  for (const auto& key : order) {
    const auto& names = parties[key];
    if (names.size() < 2) continue;
    // The set is alphabetical, so with Gamma, Beta and Alpha on "INV-101" the detail names "Alpha
    // and Beta (+1 more)" and party lists "Alpha, Beta, Gamma".
    std::vector<std::string> sorted(names.begin(), names.end());
    std::string detail = "Same invoice number '" + key.second + "' from different vendors: " + sorted[0] + " and " + sorted[1];
    if (sorted.size() > 2) detail += " (+" + std::to_string(sorted.size() - 2) + " more)";
    std::string listed;
    for (size_t i = 0; i < sorted.size() && i < 3; ++i) listed += (i ? ", " : "") + sorted[i];
    out.push_back(anomaly("MEDIUM", "same_invoice", "Same invoice number from different vendors", detail, key.second,
                          listed, nullptr, "", nullptr));
  }
}

// The mean includes the line tested. Nine lines of 10,000 and one of 5,00,000 give a mean of
// 59,000; 5,00,000 exceeds 2,95,000 and 1,00,000, so it is flagged as "8.5x".
void check_large(const std::map<std::string, std::vector<const PartyLine*>>& purchases, json& out) {
  for (const auto& [party, lines] : purchases) {
    if (lines.size() < 2) continue;
    double sum = 0;
    for (const PartyLine* line : lines) sum += line->amount;
    const double mean = sum / static_cast<double>(lines.size());
    // A vendor whose amounts are all zero has nothing to compare against.
    if (mean <= 0) continue;
    for (const PartyLine* line : lines) {
      if (line->amount <= 5 * mean || line->amount <= 100000) continue;
      out.push_back(anomaly("MEDIUM", "large_anomaly", "Unusually large transaction",
                            inr(line->amount) + " from " + party + " is " + fmt::format("{:.1f}", line->amount / mean) +
                                "x their average (" + inr(mean) + "). Verify this transaction.",
                            line->number, party, line->amount, shown(*line), nullptr));
    }
  }
}

// Runs over all party lines, not just purchases, and matches the types exactly, so a "purchase
// order" is not checked here.
void check_sundays(const std::vector<PartyLine>& lines, json& out) {
  for (const PartyLine& line : lines) {
    const std::string type = reports::lower_ascii(line.type);
    if ((type != "sales" && type != "purchase") || !line.date || !is_sunday(*line.date)) continue;
    out.push_back(anomaly("LOW", "weekend", "Sunday-dated invoice",
                          "Invoice " + line.number + " to " + line.party + " dated " + shown(line) +
                              " (Sunday). Verify date accuracy.",
                          line.number, line.party, line.amount, shown(line), nullptr));
  }
}

}  // namespace

json run_invoice_intelligence(int64_t company_id, const std::optional<std::string>& period_start,
                              const std::optional<std::string>& period_end) {
  // Bounds are validated before any read, so a bad one throws even when the other is absent.
  if (period_start) reports::parse_report_date(*period_start, "period_start");
  if (period_end) reports::parse_report_date(*period_end, "period_end");
  const std::vector<PartyLine> lines = read_party_lines(company_id, period_start, period_end);

  std::vector<const PartyLine*> purchases;
  std::map<std::string, std::vector<const PartyLine*>> by_party;
  for (const PartyLine& line : lines) {
    if (!is_purchase(line)) continue;
    purchases.push_back(&line);
    by_party[line.party].push_back(&line);
  }

  json found = json::array();
  check_duplicates(by_party, found);
  check_shared_numbers(purchases, found);
  check_large(by_party, found);
  check_sundays(lines, found);

  // Three passes over the found array group by severity while keeping each check's order within a
  // severity.
  json checks = json::array();
  int counts[3] = {0, 0, 0};
  const char* const severities[] = {"HIGH", "MEDIUM", "LOW"};
  for (int s = 0; s < 3; ++s) {
    for (const json& a : found) {
      if (a["severity"] == severities[s]) {
        checks.push_back(a);
        ++counts[s];
      }
    }
  }
  json result = json::object();
  // Counts party lines read, not distinct vouchers.
  result["total_vouchers_scanned"] = lines.size();
  result["anomalies_found"] = checks.size();
  result["high_count"] = counts[0];
  result["medium_count"] = counts[1];
  result["low_count"] = counts[2];
  result["checks"] = std::move(checks);
  return result;
}

}  // namespace tarvelo::gst
