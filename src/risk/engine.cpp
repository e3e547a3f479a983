#include "risk/engine.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "format/indian.hpp"
#include "store/db.hpp"

namespace tarvelo::risk {
namespace {

constexpr const char* kSectionCashPayments = "Sec 41(3) [old 40A(3)]";
constexpr const char* kSectionStatutoryDues = "Sec 42 [old 43B]";
constexpr const char* kSectionCashLoans = "Sec 271/272 [old 269SS/269T]";

constexpr double kCashPaymentLimit = 10000;
constexpr double kCashLoanLimit = 20000;
constexpr size_t kCashPaymentDetails = 20;
constexpr size_t kCashLoanDetails = 15;

std::string inr(double amount) { return format::_fmt_inr(amount); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains_any(const std::string& lowered, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

// Ledgers Tally files as cash: under its own "Cash-in-Hand" group (or a group
// named "Cash"). The cash payment check also takes ledgers stored under
// "Current Assets" whose name says cash.
const char* const kCashLedgerTest = "(parent IN ('Cash-in-Hand', 'Cash') OR lower(name) = 'cash')";
const char* const kCashPaymentLedgerTest =
    "(parent IN ('Cash-in-Hand', 'Cash')"
    " OR (primary_group = 'Current Assets' AND instr(lower(name), 'cash') > 0))";

struct Context {
  SQLite::Database& db;
  int64_t company_id;
  Period period;
};

bool any_ledger(Context& c, const std::string& test) {
  return !store::query_one(c.db, "SELECT 1 AS found FROM ledgers WHERE company_id = ? AND " + test + " LIMIT 1",
                           c.company_id)
              .is_null();
}

json detail(const std::string& voucher, const std::string& date, const std::string& party, double amount) {
  return json{{"voucher", voucher}, {"date", date}, {"party", party}, {"amount", amount}};
}

json risk_record(const char* category, const std::string& section, const std::string& title, double at_risk,
                 double tax_impact, bool critical, json details, const std::string& fix, json deadline) {
  json r = json::object();
  r["category"] = category;
  r["section"] = section;
  r["title"] = title;
  r["amount_at_risk"] = round_rupees(at_risk);
  r["tax_impact"] = round_rupees(tax_impact);
  r["severity"] = critical ? "critical" : "warning";
  if (!details.is_null()) r["details"] = std::move(details);
  r["fix"] = fix;
  r["deadline"] = std::move(deadline);
  return r;
}

// Voucher lines of the period whose voucher (number, date and type) also has
// a line on a cash ledger. `cash_test` picks the cash ledgers, `types` limits
// both sides to some voucher types ("" for any).
std::string cash_voucher_lines_sql(const char* cash_test, const char* types) {
  return fmt::format(
      "WITH cash AS (SELECT name FROM ledgers WHERE company_id = :company AND {0}),"
      " cash_vouchers AS (SELECT DISTINCT voucher_number, voucher_type, date FROM voucher_ledger_entries"
      "   WHERE company_id = :company AND date BETWEEN :from AND :to {1}"
      "     AND COALESCE(voucher_number, '') <> '' AND ledger_name IN (SELECT name FROM cash))"
      " SELECT e.id, e.voucher_number, e.voucher_type, e.date, e.ledger_name, abs(e.amount) AS amount"
      " FROM voucher_ledger_entries e"
      " JOIN cash_vouchers v ON v.voucher_number = e.voucher_number AND v.voucher_type = e.voucher_type"
      "   AND v.date = e.date"
      " WHERE e.company_id = :company AND e.date BETWEEN :from AND :to",
      cash_test, types);
}

void bind_period(SQLite::Statement& s, const Context& c) {
  s.bind(":company", c.company_id);
  s.bind(":from", c.period.from);
  s.bind(":to", c.period.to);
}

// 1. Cash payments above ₹10,000: each voucher counted once, by its largest
// line on a ledger other than cash.
void check_cash_payments(Context& c, json& risks) {
  if (!any_ledger(c, kCashPaymentLedgerTest)) return;
  SQLite::Statement s(c.db, cash_voucher_lines_sql(kCashPaymentLedgerTest, "AND voucher_type IN ('Payment', 'Purchase')") +
                                fmt::format(" AND e.voucher_type IN ('Payment', 'Purchase') AND abs(e.amount) > {}"
                                            " AND e.ledger_name NOT IN (SELECT name FROM cash)"
                                            " ORDER BY abs(e.amount) DESC, e.id",
                                            kCashPaymentLimit));
  bind_period(s, c);
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  json entries = json::array();
  double total = 0;
  while (s.executeStep()) {
    std::string number = s.getColumn("voucher_number").getString();
    std::string type = s.getColumn("voucher_type").getString();
    std::string date = s.getColumn("date").getString();
    if (!seen.emplace(number, date, type).second) continue;
    const double amount = s.getColumn("amount").getDouble();
    total += amount;
    entries.push_back(detail(number, date, s.getColumn("ledger_name").getString(), amount));
  }
  if (entries.empty()) return;
  const double extra_tax = total * TAX_RATE;
  const size_t n = entries.size();
  if (n > kCashPaymentDetails) entries.erase(entries.begin() + kCashPaymentDetails, entries.end());
  risks.push_back(risk_record(
      "tax_compliance", kSectionCashPayments, fmt::format("{} cash payments above ₹10,000", n), total, extra_tax,
      extra_tax > 50000, std::move(entries),
      "These payments will be disallowed as business expenditure. Use bank transfers for payments above ₹10,000.",
      nullptr));
}

// 2. Statutory dues left unpaid: credit balances of ledgers whose name holds
// one of the due's phrases as whole words.
void check_statutory_dues(Context& c, json& risks) {
  struct Due {
    const char* name;
    std::regex pattern;
  };
  static const auto make = [](const char* phrases) {
    return std::regex(std::string(R"(\b()") + phrases + R"()\b)", std::regex::ECMAScript | std::regex::icase);
  };
  static const std::array<Due, 4> kDues = {{
      {"PF/ESI", make(R"(provident\s+fund|pf\s+contribution|epf|employer\s+pf|esi|esic)")},
      {"GST Payable", make(R"(gst\s+payable|gst\s+liability|output\s+cgst|output\s+sgst|output\s+igst)")},
      {"Professional Tax", make(R"(profession\s+tax|professional\s+tax)")},
      {"Gratuity", make(R"(gratuity)")},
  }};
  auto credits = store::query(c.db, "SELECT name, closing_balance FROM ledgers WHERE company_id = ? AND closing_balance > 0",
                              c.company_id);
  for (const Due& due : kDues) {
    double unpaid = 0;
    for (const json& ledger : credits) {
      if (std::regex_search(ledger["name"].get<std::string>(), due.pattern)) unpaid += ledger["closing_balance"].get<double>();
    }
    if (unpaid <= 1000) continue;
    risks.push_back(risk_record(
        "tax_compliance", kSectionStatutoryDues, fmt::format("{} — ₹{} outstanding", due.name, inr(unpaid)), unpaid,
        unpaid * TAX_RATE, unpaid > 100000, nullptr,
        fmt::format("Pay before return filing date. If unpaid by due date, ₹{} will be disallowed as deduction.",
                    inr(unpaid)),
        "31-Jul or 31-Oct (audit cases)"));
  }
}

// 3. Loans taken or repaid in cash above ₹20,000.
void check_cash_loans(Context& c, json& risks) {
  const std::string loan_test =
      "parent IN ('Loans (Liability)', 'Unsecured Loans', 'Secured Loans', 'Loans & Advances (Asset)',"
      " 'Loans and Advances (Asset)')";
  if (!any_ledger(c, loan_test) || !any_ledger(c, kCashLedgerTest)) return;
  SQLite::Statement s(
      c.db, cash_voucher_lines_sql(kCashLedgerTest, "") +
                fmt::format(" AND abs(e.amount) > {} AND e.ledger_name IN (SELECT name FROM ledgers"
                            "   WHERE company_id = :company AND {})"
                            " GROUP BY e.voucher_number, e.date, e.ledger_name, abs(e.amount) ORDER BY MIN(e.id)",
                            kCashLoanLimit, loan_test));
  bind_period(s, c);
  json rows = json::array();
  double total = 0;
  while (s.executeStep()) {
    const double amount = s.getColumn("amount").getDouble();
    total += amount;
    rows.push_back(detail(s.getColumn("voucher_number").getString(), s.getColumn("date").getString(),
                          s.getColumn("ledger_name").getString(), amount));
  }
  if (rows.empty()) return;
  const size_t n = rows.size();
  if (n > kCashLoanDetails) rows.erase(rows.begin() + kCashLoanDetails, rows.end());
  risks.push_back(risk_record("tax_compliance", kSectionCashLoans,
                              fmt::format("{} cash loan transactions above ₹20,000", n), total, total, true,
                              std::move(rows),
                              "Penalty equal to loan amount (100%). All loans above ₹20,000 must be via banking channels.",
                              nullptr));
}

// 4. Expense heads large enough for TDS with too little TDS booked.
void check_tds(Context& c, json& risks) {
  struct Check {
    const char* section;
    std::initializer_list<std::string_view> keywords;
    double threshold;
    int rate;  // percent
  };
  static const std::array<Check, 5> kChecks = {{
      {"Sec 393 [old 194J]",
       {"professional", "legal", "consultancy", "technical", "architect", "ca fees", "audit fee", "lawyer", "advocate"},
       50000,
       10},
      {"Sec 393 [old 194C]",
       {"labour", "labor", "manpower", "cartage", "coolie", "loading", "unloading", "wages to contractor"},
       100000,
       1},
      {"Sec 393 [old 194C]", {"transport", "freight", "gta", "lorry hire", "truck hire", "vehicle hire"}, 100000, 1},
      {"Sec 393 [old 194C]",
       {"contractor", "contract", "sub-contract", "courier", "catering", "housekeeping", "security service", "amc"},
       100000,
       2},
      {"Sec 393 [old 194I]",
       {"rent", "lease rent", "office rent", "godown rent", "warehouse rent", "shop rent", "factory rent"},
       240000,
       10},
  }};
  auto expenses = store::query(c.db,
                               "SELECT name, abs(closing_balance) AS total FROM ledgers WHERE company_id = ?"
                               " AND primary_group IN ('Indirect Expenses', 'Direct Expenses', 'Purchase Accounts',"
                               " 'Misc. Expenses') ORDER BY id",
                               c.company_id);
  const double tds_total =
      store::query_one(c.db,
                       "SELECT TOTAL(abs(closing_balance)) AS t FROM ledgers WHERE company_id = ? AND closing_balance > 0"
                       " AND (instr(lower(name), 'tds') > 0 OR instr(lower(name), 'tax deducted') > 0)",
                       c.company_id)["t"]
          .get<double>();
  for (const Check& check : kChecks) {
    for (const json& ledger : expenses) {
      const std::string name = ledger["name"].get<std::string>();
      const double total = ledger["total"].get<double>();
      if (total <= check.threshold || !contains_any(lower(name), check.keywords)) continue;
      const double expected = total * check.rate / 100;
      if (tds_total >= 0.3 * expected) continue;
      risks.push_back(risk_record(
          "tds_default", check.section, fmt::format("TDS likely not deducted: {} (₹{})", name, inr(total)), total,
          expected * 1.12, expected > 50000, nullptr,
          fmt::format("Deduct TDS @ {}% and deposit by 7th of next month. Interest @ 1%/month on late deduction. "
                      "30% disallowance under Sec 41(1) if not deducted.",
                      check.rate),
          "7th of following month"));
    }
  }
}

// 5. Depreciation not booked on the fixed assets. A group's balance already
// includes its sub-groups, so a listed group counts only when no group above
// it is listed too.
void check_depreciation(Context& c, json& recoverable) {
  static const std::set<std::string> kAssetGroups = {"Fixed Assets", "Plant & Machinery", "Furniture & Fixtures",
                                                     "Vehicles",     "Office Equipment",  "Computer",
                                                     "Building",     "Intangible Assets"};
  std::unordered_map<std::string, std::string> parent_of;
  std::vector<std::pair<std::string, double>> listed;
  for (const json& g :
       store::query(c.db, "SELECT name, COALESCE(parent, '') AS parent, closing_balance FROM groups_tally WHERE company_id = ?",
                    c.company_id)) {
    const std::string name = g["name"].get<std::string>();
    parent_of[name] = g["parent"].get<std::string>();
    const double closing = g["closing_balance"].is_number() ? g["closing_balance"].get<double>() : 0.0;
    if (kAssetGroups.count(name) && closing != 0) listed.emplace_back(name, std::fabs(closing));
  }
  auto under_listed_group = [&](const std::string& name) {
    std::set<std::string> visited{name};
    for (auto it = parent_of.find(name); it != parent_of.end() && !it->second.empty();
         it = parent_of.find(it->second)) {
      if (kAssetGroups.count(it->second)) return true;
      if (!visited.insert(it->second).second) break;  // a loop in the stored parents
    }
    return false;
  };
  if (listed.empty()) return;
  double assets = 0;
  for (const auto& [name, closing] : listed) {
    if (!under_listed_group(name)) assets += closing;
  }
  if (assets < 50000) return;
  SQLite::Statement s(c.db,
                      "SELECT TOTAL(abs(amount)) FROM voucher_ledger_entries WHERE company_id = :company"
                      " AND date BETWEEN :from AND :to AND voucher_type = 'Journal'"
                      " AND (instr(lower(ledger_name), 'depreciation') > 0 OR instr(lower(ledger_name), 'dep ') > 0)");
  bind_period(s, c);
  s.executeStep();
  const double booked = s.getColumn(0).getDouble();
  const double estimated = assets * 0.15;
  if (booked >= 0.3 * estimated) return;
  const double missed = estimated - booked;
  json r = json::object();
  r["category"] = "missed_deduction";
  r["title"] = fmt::format("Depreciation not fully booked (assets: ₹{})", inr(assets));
  r["amount_recoverable"] = round_rupees(missed);
  r["tax_saving"] = round_rupees(missed * TAX_RATE);
  r["fix"] = fmt::format("Book depreciation journal entry. Estimated ₹{} deduction available — saves ₹{} in tax.",
                         inr(missed), inr(missed * TAX_RATE));
  recoverable.push_back(std::move(r));
}

// 6. Cash ledgers in credit: cash cannot go below nothing.
void check_negative_cash(Context& c, json& risks) {
  for (const json& ledger : store::query(c.db,
                                         std::string("SELECT name, closing_balance FROM ledgers WHERE company_id = ? AND ") +
                                             kCashLedgerTest + " AND closing_balance > 100 ORDER BY id",
                                         c.company_id)) {
    const double closing = ledger["closing_balance"].get<double>();
    risks.push_back(risk_record(
        "tax_compliance", "Data Integrity",
        fmt::format("Negative cash balance: {} (₹{} Cr)", ledger["name"].get<std::string>(), inr(closing)), closing, 0,
        true, nullptr,
        "Physically impossible — cash cannot have a credit balance. Indicates unrecorded receipts or wrong entries. "
        "Fix before audit.",
        nullptr));
  }
}

int64_t sum_of(const json& list, const char* key, const char* category = nullptr) {
  int64_t total = 0;
  for (const json& r : list) {
    if (category == nullptr || r["category"] == category) total += r[key].get<int64_t>();
  }
  return total;
}

std::string level_of(int64_t total_risk) {
  if (total_risk > 100000) return "critical";
  if (total_risk > 10000) return "warning";
  return "info";
}

json result_of(json risks, json recoverable) {
  const int64_t total_risk = sum_of(risks, "tax_impact");
  const int64_t total_recoverable = sum_of(recoverable, "tax_saving");
  json r = json::object();
  r["total_risk"] = total_risk;
  r["total_recoverable"] = total_recoverable;
  r["risk_level"] = level_of(total_risk);
  r["risk_count"] = risks.size();
  r["recoverable_count"] = recoverable.size();
  const int64_t tax_risk = sum_of(risks, "tax_impact", "tax_compliance");
  const int64_t gst_risk = sum_of(risks, "tax_impact", "gst");
  const int64_t tds_risk = sum_of(risks, "tax_impact", "tds_default");
  r["risks"] = std::move(risks);
  r["recoverable"] = std::move(recoverable);
  r["tax_risk"] = tax_risk;
  r["gst_risk"] = gst_risk;
  r["tds_risk"] = tds_risk;
  r["missed_deductions"] = total_recoverable;
  return r;
}

}  // namespace

Period financial_year_to_date(const Date& today) {
  return Period{Date{today.financial_year_start(), 4, 1}.iso(), today.iso()};
}

int64_t round_rupees(double amount) { return static_cast<int64_t>(std::nearbyint(amount)); }

json compute_money_at_risk(int64_t company_id) {
  auto db = store::get_db();
  Context c{db, company_id, financial_year_to_date(today())};
  json risks = json::array();
  json recoverable = json::array();
  check_cash_payments(c, risks);
  check_statutory_dues(c, risks);
  check_cash_loans(c, risks);
  check_tds(c, risks);
  check_depreciation(c, recoverable);
  check_negative_cash(c, risks);
  json result = result_of(std::move(risks), std::move(recoverable));
  result["computed_at"] = local_iso(clock::now());
  return result;
}

std::string computed_at_label(const json& result) {
  if (!result.is_object() || !result.contains("computed_at") || !result["computed_at"].is_string()) return "";
  std::string text = result["computed_at"].get<std::string>().substr(0, 16);
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  return text;
}

json zero_result() { return result_of(json::array(), json::array()); }

}  // namespace tarvelo::risk
