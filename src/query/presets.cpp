/*
 * Serves a fixed menu of report questions, each answered for one company as a title, column
 * headers and rows of JSON. Most entries in catalogue() pair a title and headers with a closure
 * from ledgers(), which builds SQL over the ledgers table from fixed fragments and binds only the
 * company id. Other entries run voucher queries, call the risk or outstanding reports, or classify
 * balances in C++. get_ask_results looks the id up and wraps the rows; quarter_compare is handled
 * before that lookup because it builds its own dated title from the latest voucher. preset_ids
 * gives the order in which ids are offered.
 */
#include "query/presets.hpp"

#include <cmath>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "reports/classification.hpp"
#include "reports/outstanding.hpp"
#include "risk/cash_payments.hpp"
#include "store/db.hpp"

namespace tarvelo::query {
namespace {

// Magnitudes of the stored balances, missing ones counting as 0.
constexpr const char* kClosing = "ABS(COALESCE(closing_balance, 0))";
// Magnitude of last year's stored balance, with NULL read as 0; together with kClosing it lets
// conditions compare years regardless of a balance's sign.
constexpr const char* kPrev = "ABS(COALESCE(prev_year_balance, 0))";
// Groups the expense presets treat as expenses; these are exact names, so a group spelled
// differently is left out.
constexpr const char* kExpenseLedgers = "primary_group IN ('Indirect Expenses', 'Direct Expenses', 'Purchase Accounts')";
// True when either year holds a nonzero balance, which drops ledgers empty in both years.
constexpr const char* kEitherYear =
    "(ABS(COALESCE(closing_balance, 0)) != 0 OR ABS(COALESCE(prev_year_balance, 0)) != 0)";

// One menu entry. rows is called on every request with the company id. columns are display
// headers, while row keys are the SQL or JSON field names.
struct Preset {
  std::string title;
  std::vector<std::string> columns;
  std::function<std::vector<json>(int64_t)> rows;
};

// A ledger-table question: the fields, a condition and an order, all fixed
// text; only the company id is bound.
std::function<std::vector<json>(int64_t)> ledgers(std::string fields, std::string where, std::string order,
                                                  int limit = 0) {
  // Captures the text by value, so the closure owns its SQL pieces after the arguments are gone; a
  // database handle is taken on each call.
  return [=](int64_t company_id) {
    // The condition is wrapped in parentheses so an OR inside it cannot escape the company_id
    // filter; the order text is inserted as written.
    std::string sql = "SELECT " + fields + " FROM ledgers WHERE company_id = ? AND (" + where + ") ORDER BY " + order;
    // A limit of 0, the default, leaves the query unbounded.
    if (limit > 0) sql += " LIMIT " + std::to_string(limit);
    auto db = store::get_db();
    return store::query(db, sql, company_id);
  };
}

// Only the company id is passed as a parameter, so the SQL is expected to hold exactly one ?
// placeholder.
std::vector<json> sql_rows(const std::string& sql, int64_t company_id) {
  auto db = store::get_db();
  return store::query(db, sql, company_id);
}

// Field list for presets that show the current and previous year side by side.
const std::string kNameParentCurrPrev = "name, parent, closing_balance, prev_year_balance";
// Largest magnitude first; id breaks ties so equal balances keep a fixed order.
const std::string kByClosing = std::string(kClosing) + " DESC, id";
const std::string kByPrev = std::string(kPrev) + " DESC, id";

// Cash paid out above the limit per payee per day, by the money-at-risk
// engine's own rule, over every stored line (both synced years, as the other
// presets), largest first.
std::vector<json> cash_payments_above_limit(int64_t company_id) {
  auto db = store::get_db();
  std::vector<json> rows;
  // The date bounds span every stored line, so the whole history is searched.
  for (const risk::CashPayment& p : risk::cash_payments_above_limit(db, company_id, "0000-01-01", "9999-12-31")) {
    std::string vouchers;
    for (const risk::CashVoucher& v : p.vouchers) {
      if (!vouchers.empty()) vouchers += ", ";
      // Vouchers are joined as "type number" pairs separated by commas, e.g. "Payment 12, Payment
      // 15".
      vouchers += v.type + " " + v.number;
    }
    rows.push_back(json{{"date", p.date}, {"ledger_name", p.payee}, {"amt", p.amount}, {"vouchers", vouchers}});
    // Stops after 50 payee-days; later results are not turned into rows.
    if (rows.size() == 50) break;
  }
  return rows;
}

// Calendar-quarter start: a date in November gives 1 October of the same year.
Date quarter_start(const Date& date) { return Date{date.year, ((date.month - 1) / 3) * 3 + 1, 1}; }
Date quarter_end(const Date& start) {
  // start.month is 1, 4, 7 or 10 here, so start.month + 2 stays within the year.
  return Date{start.year, start.month + 2, days_in_month(start.year, start.month + 2)};
}

std::string change_text(double current, double previous) {
  // With no base to compare against, a dash is shown instead of a percentage.
  if (previous == 0) return "—";
  // Rounded to one decimal: current 150 and previous 120 give (30 / 120) * 1000 = 250, then 25.0,
  // shown as "+25.0%"; the sign is always printed.
  const double pct = std::round((current - previous) / previous * 1000.0) / 10.0;
  return fmt::format("{:+.1f}%", pct);
}

json quarter_compare(int64_t company_id) {
  auto db = store::get_db();
  // The comparison is anchored on the latest synced voucher date, not on today, so older data
  // still yields a filled pair of quarters.
  const json latest = store::query_one(db, "SELECT MAX(date) AS d FROM voucher_ledger_entries WHERE company_id = ?",
                                       company_id);
  // MAX over no rows gives NULL, so a non-string d means no vouchers; a string that fails to parse
  // also ends with no date.
  const auto last = latest["d"].is_string() ? Date::parse(latest["d"].get<std::string>()) : std::nullopt;
  // Placeholder result; when a latest date is found, the title is overwritten and the rows are
  // filled.
  json result = {{"title", "This quarter vs previous quarter — no voucher data synced"},
                 {"columns", {"Ledger", "Group", "This Quarter", "Prev Quarter", "Change"}},
                 {"rows", json::array()}};
  // Without a date, the placeholder title and empty rows are returned unchanged.
  if (!last) return result;
  const Date this_start = quarter_start(*last), this_end = quarter_end(this_start);
  // A January start steps to October of the year before, e.g. latest 2026-02-14 compares
  // 2026-01-01..2026-03-31 with 2025-10-01..2025-12-31.
  const Date prev_start = this_start.month == 1 ? Date{this_start.year - 1, 10, 1}
                                                : Date{this_start.year, this_start.month - 3, 1};
  const Date prev_end = quarter_end(prev_start);
  result["title"] = "This quarter (" + this_start.iso() + " to " + this_end.iso() + ") vs previous quarter (" +
                    prev_start.iso() + " to " + prev_end.iso() + ")";
  // Parameters bind in this order: this quarter's bounds, the previous quarter's bounds, the
  // company id, then the outer window from the previous start to this end. Signed amounts are
  // summed per quarter before ABS, so debits and credits net off. The LEFT JOIN keeps voucher
  // ledgers missing from the ledger table, with an empty group. HAVING drops ledgers with nothing
  // in either quarter.
  const auto rows = store::query(
      db,
      // The sums are named apart from the ledger table's own quarter columns,
      // which HAVING and ORDER BY would otherwise read instead.
      "SELECT v.ledger_name AS name, COALESCE(MAX(l.primary_group), '') AS parent, "
      "ABS(SUM(CASE WHEN v.date BETWEEN ? AND ? THEN v.amount ELSE 0 END)) AS this_sum, "
      "ABS(SUM(CASE WHEN v.date BETWEEN ? AND ? THEN v.amount ELSE 0 END)) AS prev_sum "
      "FROM voucher_ledger_entries v LEFT JOIN ledgers l ON l.company_id = v.company_id AND l.name = v.ledger_name "
      "WHERE v.company_id = ? AND v.date BETWEEN ? AND ? GROUP BY v.ledger_name "
      "HAVING this_sum + prev_sum > 0 ORDER BY this_sum DESC, v.ledger_name LIMIT 50",
      this_start.iso(), this_end.iso(), prev_start.iso(), prev_end.iso(), company_id, prev_start.iso(), this_end.iso());
  // Each row is renamed to the quarter field names, with change_text added; a ledger with nothing
  // in the previous quarter gets a dash.
  for (const json& row : rows) {
    const double this_sum = row["this_sum"].get<double>(), prev_sum = row["prev_sum"].get<double>();
    result["rows"].push_back(json{{"name", row["name"]},
                                  {"parent", row["parent"]},
                                  {"this_quarter_balance", this_sum},
                                  {"prev_quarter_balance", prev_sum},
                                  {"change_pct", change_text(this_sum, prev_sum)}});
  }
  return result;
}

std::vector<json> negative_ledgers(int64_t company_id) {
  auto db = store::get_db();
  // The WHERE clause excludes NULL balances, so every closing_balance read below holds a number.
  const auto ledgers = store::query(db,
                                    "SELECT name, primary_group, closing_balance FROM ledgers "
                                    "WHERE company_id = ? AND COALESCE(closing_balance, 0) != 0 ORDER BY id",
                                    company_id);
  std::vector<json> rows;
  for (const json& ledger : ledgers) {
    const std::string group = ledger["primary_group"].is_string() ? ledger["primary_group"].get<std::string>() : "";
    const double balance = ledger["closing_balance"].get<double>();
    // _natural_side gives the group's usual side. A row is kept only for Dr with a positive stored
    // balance or Cr with a negative one; any other side value is skipped.
    const auto side = reports::_natural_side(group);
    std::string expected;
    if (side == "Dr" && balance > 0) expected = "Dr (Asset)";
    if (side == "Cr" && balance < 0) expected = "Cr (Liability)";
    if (expected.empty()) continue;
    // The balance is shown as a magnitude; the expected text names the group's natural side.
    rows.push_back(json{{"name", ledger["name"]}, {"primary_group", group}, {"closing_balance", std::fabs(balance)},
                        {"expected", expected}});
  }
  // stable_sort keeps the query's id order among equal magnitudes.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    return a["closing_balance"].get<double>() > b["closing_balance"].get<double>();
  });
  return rows;
}

const std::map<std::string, Preset>& catalogue() {
  // Built once on the first call and shared afterwards, keyed by question id. quarter_compare has
  // no entry here because get_ask_results serves it directly.
  static const std::map<std::string, Preset> presets = {
      {"not_booked",
       {"Expenses not yet booked this year (were there last year)",
        {"Ledger", "Group", "Previous Year", "Current Year"},
        ledgers("name, parent, prev_year_balance, closing_balance",
                std::string(kExpenseLedgers) + " AND " + kPrev + " > 0 AND " + kClosing + " = 0", kByPrev)}},
      {"top_expenses",
       {"Top 20 expenses by amount (current year)",
        {"Ledger", "Group", "Current Year", "Previous Year", "Change %"},
        ledgers(kNameParentCurrPrev, std::string(kExpenseLedgers) + " AND " + kClosing + " != 0", kByClosing, 20)}},
      {"top_debtors",
       {"Top 20 debtors (who owes you)",
        {"Party", "Current Balance", "Previous Year"},
        ledgers("name, closing_balance, prev_year_balance",
                "LOWER(primary_group) LIKE '%debtor%' AND " + std::string(kClosing) + " != 0", kByClosing, 20)}},
      {"top_creditors",
       {"Top 20 creditors (who you owe)",
        {"Party", "Current Balance", "Previous Year"},
        ledgers("name, closing_balance, prev_year_balance",
                "LOWER(primary_group) LIKE '%creditor%' AND " + std::string(kClosing) + " != 0", kByClosing, 20)}},
      {"new_expenses",
       {"New expenses this year (didn't exist last year)",
        {"Ledger", "Group", "Current Year"},
        ledgers("name, parent, closing_balance",
                std::string(kExpenseLedgers) + " AND " + kClosing + " > 0 AND " + kPrev + " = 0", kByClosing)}},
      {"low_expenses",
       {"Expenses significantly lower than last year (<50%)",
        {"Ledger", "Group", "Current Year", "Previous Year", "Ratio"},
        ledgers(kNameParentCurrPrev,
                std::string(kExpenseLedgers) + " AND " + kPrev + " > 0 AND " + kClosing + " > 0 AND " + kClosing +
                    " < 0.5 * " + kPrev,
                kByPrev)}},
      {"high_growth",
       {"Expenses that grew more than 100% vs last year",
        {"Ledger", "Group", "Current Year", "Previous Year", "Growth"},
        ledgers(kNameParentCurrPrev,
                std::string(kExpenseLedgers) + " AND " + kPrev + " > 0 AND " + kClosing + " > 2 * " + kPrev,
                kByClosing)}},
      {"zero_balance",
       {"Ledgers with zero balance (both years)",
        {"Ledger", "Group", "Primary Group"},
        ledgers("name, parent, primary_group", std::string(kClosing) + " = 0 AND " + kPrev + " = 0",
                "primary_group, name")}},
      {"salary_expenses",
       {"All salary and staff expenses",
        {"Ledger", "Group", "Current Year", "Previous Year"},
        ledgers(kNameParentCurrPrev,
                "(LOWER(name) LIKE '%salary%' OR LOWER(name) LIKE '%staff%' OR LOWER(name) LIKE '%wage%' OR "
                "LOWER(name) LIKE '%employee%' OR LOWER(parent) LIKE '%employee%') AND " + std::string(kEitherYear),
                kByClosing)}},
      {"negative_ledgers",
       {"Ledgers with abnormal (negative/wrong-side) balances",
        {"Ledger", "Group", "Balance", "Expected Side"},
        negative_ledgers}},
      {"top_revenue",
       {"Top 20 revenue sources",
        {"Ledger", "Group", "Current Year", "Previous Year"},
        ledgers(kNameParentCurrPrev,
                "primary_group IN ('Sales Accounts', 'Direct Incomes') AND " + std::string(kClosing) + " != 0",
                kByClosing, 20)}},
      {"overdue_debtors",
       {"Debtors outstanding more than 90 days",
        {"Party", "Total Outstanding", "90+ Days Amount"},
        [](int64_t company_id) {
          // The outstanding page's own figures: each debtor's balance owed.
          std::vector<json> rows;
          // Takes at most 30 debtors in the order the outstanding report lists them, with each
          // debtor's total as net_balance and a fixed note pointing to that report.
          const json owed = reports::get_outstanding_with_aging(company_id);
          for (const json& debtor : owed["debtors"]) {
            if (rows.size() >= 30) break;
            rows.push_back(json{{"name", debtor["name"]},
                                {"net_balance", debtor["total"]},
                                {"note", "Check aging in Outstanding report"}});
          }
          return rows;
        }}},
      {"large_transactions",
       {"Largest single transactions (top 30)",
        {"Date", "Voucher Type", "Ledger", "Amount"},
        [](int64_t company_id) {
          // Largest by magnitude across all stored voucher lines, ties broken by id, top 30.
          return sql_rows("SELECT date, voucher_type, ledger_name, ABS(amount) AS amt FROM voucher_ledger_entries "
                          "WHERE company_id = ? ORDER BY ABS(amount) DESC, id LIMIT 30",
                          company_id);
        }}},
      {"cash_payments_10k",
       {"Cash payments above Rs 10,000 (Sec 40A(3) risk)",
        {"Date", "Ledger", "Amount", "Vouchers"},
        cash_payments_above_limit}},
      {"gst_liability",
       {"GST tax ledger balances (what you owe / can claim)",
        {"Tax Ledger", "Current Balance", "Previous Year"},
        ledgers("name, closing_balance, prev_year_balance", "LOWER(primary_group) LIKE '%duties%'", kByClosing)}},
      {"loan_balances",
       {"All loan and borrowing balances",
        {"Ledger", "Group", "Current Balance", "Previous Year"},
        ledgers(kNameParentCurrPrev,
                "(LOWER(primary_group) LIKE '%loan%' OR LOWER(primary_group) LIKE '%unsecured%' OR "
                "LOWER(primary_group) LIKE '%secured%' OR LOWER(primary_group) LIKE '%bank od%' OR "
                "LOWER(parent) LIKE '%loan%') AND " + std::string(kEitherYear),
                kByClosing)}},
      {"provisions",
       {"All provisions and reserves",
        {"Ledger", "Group", "Current Balance", "Previous Year"},
        ledgers(kNameParentCurrPrev,
                "(LOWER(name) LIKE '%provision%' OR LOWER(name) LIKE '%reserve%' OR LOWER(parent) LIKE '%reserve%' "
                "OR LOWER(primary_group) LIKE '%reserve%') AND " + std::string(kEitherYear),
                kByClosing)}},
      {"suspense",
       {"Suspense and unclassified ledgers",
        {"Ledger", "Group", "Balance"},
        ledgers("name, parent, closing_balance",
                "(LOWER(name) LIKE '%suspense%' OR LOWER(name) LIKE '%miscellaneous%' OR LOWER(name) LIKE "
                "'%unclassified%' OR LOWER(primary_group) LIKE '%suspense%') AND " + std::string(kClosing) + " != 0",
                kByClosing)}},
      {"top_customers",
       {"Top 20 customers by sales volume",
        {"Customer", "Sales Amount"},
        [](int64_t company_id) {
          // The inner join counts only voucher ledgers present in the ledger table under a debtor
          // group; ABS before SUM adds each line's size regardless of sign.
          return sql_rows("SELECT v.ledger_name AS name, SUM(ABS(v.amount)) AS total FROM voucher_ledger_entries v "
                          "JOIN ledgers l ON l.company_id = v.company_id AND l.name = v.ledger_name "
                          "WHERE v.company_id = ? AND v.voucher_type = 'Sales' AND LOWER(l.primary_group) LIKE "
                          "'%debtor%' GROUP BY v.ledger_name ORDER BY total DESC, v.ledger_name LIMIT 20",
                          company_id);
        }}},
      {"top_vendors",
       {"Top 20 vendors by purchase volume",
        {"Vendor", "Purchase Amount"},
        [](int64_t company_id) {
          // Same shape as top_customers, for Purchase vouchers and creditor groups.
          return sql_rows("SELECT v.ledger_name AS name, SUM(ABS(v.amount)) AS total FROM voucher_ledger_entries v "
                          "JOIN ledgers l ON l.company_id = v.company_id AND l.name = v.ledger_name "
                          "WHERE v.company_id = ? AND v.voucher_type = 'Purchase' AND LOWER(l.primary_group) LIKE "
                          "'%creditor%' GROUP BY v.ledger_name ORDER BY total DESC, v.ledger_name LIMIT 20",
                          company_id);
        }}},
      {"fixed_assets",
       {"Fixed assets and depreciation",
        {"Asset/Depreciation Ledger", "Group", "Current Balance", "Previous Year"},
        ledgers(kNameParentCurrPrev,
                "(LOWER(primary_group) LIKE '%fixed asset%' OR LOWER(name) LIKE '%depreciation%') AND " +
                    std::string(kEitherYear),
                kByClosing)}},
      {"capital_accounts",
       {"Capital, reserves, and partner accounts",
        {"Ledger", "Group", "Current Balance", "Previous Year"},
        ledgers(kNameParentCurrPrev,
                "(LOWER(primary_group) LIKE '%capital%' OR LOWER(primary_group) LIKE '%reserve%' OR LOWER(parent) "
                "LIKE '%partner%') AND " + std::string(kEitherYear),
                kByClosing)}},
      {"monthly_sales",
       {"Month-wise sales breakdown",
        {"Month", "Sales Amount"},
        [](int64_t company_id) {
          // SUBSTR(date, 1, 7) keeps the year and month of an ISO date, e.g. 2026-04-15 gives
          // 2026-04, which also sorts in calendar order; amount < 0 keeps one side of each sales
          // voucher.
          return sql_rows("SELECT SUBSTR(date, 1, 7) AS month, SUM(ABS(amount)) AS total FROM voucher_ledger_entries "
                          "WHERE company_id = ? AND voucher_type = 'Sales' AND amount < 0 GROUP BY month ORDER BY month",
                          company_id);
        }}},
      {"journal_entries",
       {"Recent journal entries (last 50)",
        {"Date", "Ledger", "Amount", "Voucher Number"},
        [](int64_t company_id) {
          // Newest first, with id descending among lines of the same date.
          return sql_rows("SELECT date, ledger_name, amount, voucher_number FROM voucher_ledger_entries "
                          "WHERE company_id = ? AND voucher_type = 'Journal' ORDER BY date DESC, id DESC LIMIT 50",
                          company_id);
        }}},
  };
  return presets;
}

}  // namespace

const std::vector<std::string>& preset_ids() {
  // Display order of the menu: 25 ids, including quarter_compare, which lives outside the
  // catalogue and is handled by name in preset_title and get_ask_results.
  static const std::vector<std::string> ids = {
      "not_booked",      "top_expenses",    "top_debtors",       "top_creditors",   "new_expenses",
      "low_expenses",    "high_growth",     "zero_balance",      "quarter_compare", "salary_expenses",
      "negative_ledgers", "top_revenue",    "overdue_debtors",   "large_transactions", "cash_payments_10k",
      "gst_liability",   "loan_balances",   "provisions",        "suspense",        "top_customers",
      "top_vendors",     "fixed_assets",    "capital_accounts",  "monthly_sales",   "journal_entries"};
  return ids;
}

std::string preset_title(const std::string& question_id) {
  // Short title for quarter_compare; its results carry a longer title with dates.
  if (question_id == "quarter_compare") return "This quarter vs previous quarter";
  const auto& presets = catalogue();
  auto it = presets.find(question_id);
  // An unknown id gives an empty title.
  return it == presets.end() ? "" : it->second.title;
}

json get_ask_results(int64_t company_id, const std::string& question_id) {
  if (question_id == "quarter_compare") return quarter_compare(company_id);
  const auto& presets = catalogue();
  auto it = presets.find(question_id);
  // Unknown ids get an empty table rather than an error.
  if (it == presets.end()) return json{{"title", ""}, {"columns", json::array()}, {"rows", json::array()}};
  json rows = json::array();
  // Each row is moved out of the returned vector into the JSON array.
  for (auto& row : it->second.rows(company_id)) rows.push_back(std::move(row));
  return json{{"title", it->second.title}, {"columns", it->second.columns}, {"rows", rows}};
}

}  // namespace tarvelo::query
