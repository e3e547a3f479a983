#include "reports/outstanding.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "reports/classification.hpp"
#include "reports/periods.hpp"
#include "reports/store_reads.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

constexpr const char* kBandKeys[] = {"current", "days_31_60", "days_61_90", "days_90_plus"};

// Sums below half a paisa are rounding left over from adding rupee amounts
// with paise; such a balance is settled, not a receivable of 0.00.
constexpr double kSettled = 0.005;

// Band 0..3 of an age in days, or nothing for a line whose age is unknown.
std::optional<int> band_of(std::optional<double> age_days) {
  if (!age_days) return std::nullopt;
  if (*age_days <= 30) return 0;
  if (*age_days <= 60) return 1;
  if (*age_days <= 90) return 2;
  return 3;
}

struct Party {
  std::string name;
  bool debtor = false;
  bool creditor = false;
  double lines = 0;                    // sum of all its lines
  std::array<double, 4> bands{};       // sum of its lines per band
};

using AgeOfDate = std::function<std::optional<double>(const std::string&)>;

// Per debtor or creditor ledger, the sum of its lines dated up to `up_to`
// (all lines when empty), in total and per age band. One aggregate by ledger
// and date; parties are returned by |sum of lines| descending.
std::vector<Party> party_lines(SQLite::Database& db, int64_t company_id, const std::string& up_to,
                               const AgeOfDate& age_of) {
  std::string sql =
      "SELECT v.ledger_name, l.primary_group, v.date, SUM(v.amount) FROM voucher_ledger_entries v "
      "JOIN ledgers l ON l.company_id = v.company_id AND l.name = v.ledger_name "
      "WHERE v.company_id = ? AND (instr(lower(l.primary_group), 'debtor') > 0 "
      "OR instr(lower(l.primary_group), 'creditor') > 0)";
  if (!up_to.empty()) sql += " AND v.date <= ?";
  sql += " GROUP BY v.ledger_name, v.date";
  SQLite::Statement statement(db, sql);
  statement.bind(1, company_id);
  if (!up_to.empty()) statement.bind(2, up_to);

  std::map<std::string, Party> by_name;
  while (statement.executeStep()) {
    const std::string name = statement.getColumn(0).getString();
    Party& party = by_name[name];
    if (party.name.empty()) {
      const std::string group = statement.getColumn(1).isNull() ? "" : statement.getColumn(1).getString();
      party.name = name;
      party.debtor = is_debtor_group(group);
      party.creditor = is_creditor_group(group);
    }
    const double amount = statement.getColumn(3).getDouble();
    party.lines += amount;
    // A date that cannot be read falls in no band but still counts in the total.
    if (auto band = band_of(age_of(statement.getColumn(2).getString()))) party.bands[*band] += amount;
  }
  std::vector<Party> parties;
  for (auto& [name, party] : by_name) {
    if (std::fabs(party.lines) >= kSettled) parties.push_back(std::move(party));
  }
  std::stable_sort(parties.begin(), parties.end(),
                   [](const Party& a, const Party& b) { return std::fabs(a.lines) > std::fabs(b.lines); });
  return parties;
}

std::map<std::string, double> opening_balances(SQLite::Database& db, int64_t company_id) {
  std::map<std::string, double> openings;
  SQLite::Statement statement(db,
                              "SELECT name, opening_balance FROM ledgers WHERE company_id = ? "
                              "AND opening_balance IS NOT NULL AND opening_balance != 0 "
                              "AND (instr(lower(primary_group), 'debtor') > 0 "
                              "OR instr(lower(primary_group), 'creditor') > 0)");
  statement.bind(1, company_id);
  while (statement.executeStep()) openings[statement.getColumn(0).getString()] = statement.getColumn(1).getDouble();
  return openings;
}

json row_of(const std::string& name, double total, const std::array<double, 4>& bands) {
  json row = json{{"name", name}, {"total", total}};
  for (int i = 0; i < 4; ++i) row[kBandKeys[i]] = bands[i];
  return row;
}

json band_totals(const json& rows) {
  json totals = json::object();
  for (const char* key : kBandKeys) {
    double sum = 0;
    for (const json& row : rows) sum += row[key].get<double>();
    totals[key] = sum;
  }
  return totals;
}

double sum_of_totals(const json& rows) {
  double sum = 0;
  for (const json& row : rows) sum += row["total"].get<double>();
  return sum;
}

void sort_by_total(json& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const json& a, const json& b) { return a["total"].get<double>() > b["total"].get<double>(); });
}

json outstanding_record(SQLite::Database& db, int64_t company_id, const std::string& up_to, const AgeOfDate& age_of) {
  const auto parties = party_lines(db, company_id, up_to, age_of);
  const auto openings = opening_balances(db, company_id);

  json debtors = json::array(), creditors = json::array();
  for (const Party& party : parties) {
    auto it = openings.find(party.name);
    const double opening = it == openings.end() ? 0.0 : it->second;
    const double net = party.lines + opening;
    std::array<double, 4> bands = {std::fabs(party.bands[0]), std::fabs(party.bands[1]), std::fabs(party.bands[2]),
                                   std::fabs(party.bands[3] + opening)};
    // A debit balance is money owed to the company; a credit one, money it owes.
    if (party.debtor && net <= -kSettled) debtors.push_back(row_of(party.name, std::fabs(net), bands));
    if (party.creditor && net >= kSettled) creditors.push_back(row_of(party.name, std::fabs(net), bands));
  }
  sort_by_total(debtors);
  sort_by_total(creditors);

  const double receivable = sum_of_totals(debtors), payable = sum_of_totals(creditors);
  json record = json::object();
  record["debtors"] = debtors;
  record["creditors"] = creditors;
  record["summary"] = json{{"total_receivable", receivable}, {"total_payable", payable}, {"net", receivable - payable}};
  record["aging_totals"] = json{{"debtors", band_totals(debtors)}, {"creditors", band_totals(creditors)}};
  return record;
}

}  // namespace

json get_outstanding_with_aging(int64_t company_id) {
  using namespace std::chrono;
  const double now_seconds = duration<double>(clock::now().time_since_epoch()).count();
  AgeOfDate age_of = [now_seconds](const std::string& text) -> std::optional<double> {
    auto date = Date::parse(text);
    if (!date) return std::nullopt;
    // Midnight UTC at the start of the line's date.
    return (now_seconds - static_cast<double>(date->to_days()) * 86400.0) / 86400.0;
  };
  auto db = store::get_db();
  return outstanding_record(db, company_id, "", age_of);
}

json get_outstanding_with_aging_as_of(int64_t company_id, const std::string& date) {
  const Date as_of = parse_report_date(date, "date");
  AgeOfDate age_of = [as_of](const std::string& text) -> std::optional<double> {
    auto line_date = Date::parse(text);
    if (!line_date) return std::nullopt;
    return static_cast<double>(as_of.to_days() - line_date->to_days());
  };
  auto db = store::get_db();
  return outstanding_record(db, company_id, as_of.iso(), age_of);
}

json get_outstanding_from_balances(int64_t company_id) {
  auto db = store::get_db();
  json debtors = json::array(), creditors = json::array();
  for (const LedgerRow& ledger : read_ledgers(db, company_id)) {  // largest |closing| first
    if (ledger.closing_balance == 0) continue;
    const double amount = std::fabs(ledger.closing_balance);
    if (is_debtor_group(ledger.primary_group)) debtors.push_back(row_of(ledger.name, amount, {amount, 0, 0, 0}));
    if (is_creditor_group(ledger.primary_group)) creditors.push_back(row_of(ledger.name, amount, {amount, 0, 0, 0}));
  }
  const double receivable = sum_of_totals(debtors), payable = sum_of_totals(creditors);
  json record = json::object();
  record["debtors"] = debtors;
  record["creditors"] = creditors;
  record["summary"] = json{{"total_receivable", receivable}, {"total_payable", payable}, {"net", receivable - payable}};
  record["aging_totals"] = json::object();
  return record;
}

}  // namespace tarvelo::reports
