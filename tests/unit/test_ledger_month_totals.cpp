// The monthly ledger totals: every period function gives the same record
// through the totals as through the voucher lines alone, writers keep the
// totals equal to the lines, and an older store gains them at start-up.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/local_time.hpp"
#include "demo/demo_data.hpp"
#include "insights/dashboard_insights.hpp"
#include "insights/report_insights.hpp"
#include "report_fixtures.hpp"
#include "reports/balance_sheet.hpp"
#include "reports/cash_bank.hpp"
#include "reports/dashboard.hpp"
#include "reports/expenses.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/ledgers.hpp"
#include "reports/outstanding.hpp"
#include "reports/profit_and_loss.hpp"
#include "reports/ratios.hpp"
#include "store/ledger_month_totals.hpp"
#include "tally/company_sync.hpp"

namespace tarvelo {
namespace {

using json = nlohmann::ordered_json;

// Ledgers of every kind the reports tell apart, and one the ledger table
// does not know.
struct LedgerKind {
  const char* name;
  const char* group;
};
// Eighteen ledgers, one or more per group that the reports separate.
constexpr LedgerKind kLedgers[] = {
    {"Sales GST 18%", "Sales Accounts"},     {"Job Work Income", "Direct Incomes"},
    {"Interest Received", "Indirect Incomes"}, {"Purchases Local", "Purchase Accounts"},
    {"Freight Inward", "Direct Expenses"},   {"Rent", "Indirect Expenses"},
    {"Interest on Loan", "Indirect Expenses"}, {"Salaries", "Indirect Expenses"},
    {"Mehta Traders", "Sundry Debtors"},     {"Rao & Sons", "Sundry Debtors"},
    {"Gupta Supplies", "Sundry Creditors"},  {"Cash", "Cash-in-Hand"},
    {"HDFC Current", "Bank Accounts"},       {"SBI OD", "Bank OD A/c"},
    {"Capital", "Capital Account"},          {"Machinery", "Fixed Assets"},
    {"GST Payable", "Duties & Taxes"},       {"Stock", "Stock-in-Hand"},
};
// Not added as a ledger in SetUp, so lines booked to it have no ledger row.
constexpr const char* kUnknownLedger = "Ledger Tally Dropped";

// Lines over two financial years (April 2024 to March 2026) in whole paise,
// a few pairs that cancel exactly, and a few dates no calendar has (Tally's
// eight digits are stored as they come).
std::vector<tally::VoucherLine> generated_lines(unsigned seed) {
  // Seeded, so a given seed yields the same lines on every run with the same standard library.
  std::mt19937 random(seed);
  // `ledger` has 19 outcomes; the last one selects kUnknownLedger. `day` spans 730 days, from
  // 2024-04-01 up to 2026-03-31. `paise` spans ±50,000.00 rupees.
  std::uniform_int_distribution<int> day(0, 729), ledger(0, std::size(kLedgers)), paise(-5'000'000, 5'000'000);
  std::vector<tally::VoucherLine> lines;
  const Date first{2024, 4, 1};
  for (int i = 0; i < 900; ++i) {
    const int which = ledger(random);
    const std::string name = which == static_cast<int>(std::size(kLedgers)) ? kUnknownLedger : kLedgers[which].name;
    const double amount = paise(random) / 100.0;
    // A zero draw is skipped, yet i still advances, so voucher numbers have gaps.
    if (amount == 0) continue;
    const std::string date = first.add_days(day(random)).iso();
    lines.push_back({date, "Journal", std::to_string(i), name, amount});
    // Ten indexes (0, 97, …, 873) add an exact negation on the same date, ledger and voucher,
    // unless that draw was skipped as zero.
    if (i % 97 == 0) lines.push_back({date, "Journal", std::to_string(i), name, -amount});
  }
  // Day 00, 31 April, 29 February of a non-leap year, month 13 and day 99. Each gets a balanced
  // Cash/Sales pair.
  for (const char* odd : {"2025-04-00", "2025-04-31", "2025-02-29", "2025-13-01", "2024-09-99"}) {
    lines.push_back({odd, "Journal", "X", "Cash", -123.45});
    lines.push_back({odd, "Journal", "X", "Sales GST 18%", 123.45});
  }
  return lines;
}

// A random period of one of the shapes the property names.
std::pair<std::string, std::string> random_period(std::mt19937& random, int shape) {
  // Both bounds are inclusive.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const Date start{2024, 1, 1};
  // The tests pass i from 0 to 17, so each of the six shapes is drawn three times.
  switch (shape % 6) {
    case 0: {  // whole months
      const Date month_start{pick(2024, 2026), pick(1, 12), 1};
      const int months = pick(1, 24);
      // Month arithmetic with a carry. For example, a start of 2025-11 and a length of 4 months
      // give end_month 14, which becomes year 2026 and month 2, so the period ends on 2026-02-28.
      int end_month = month_start.month + months - 1;
      const int end_year = month_start.year + (end_month - 1) / 12;
      end_month = (end_month - 1) % 12 + 1;
      return {month_start.iso(), Date{end_year, end_month, days_in_month(end_year, end_month)}.iso()};
    }
    case 1: {  // starts and ends inside months
      const Date from = start.add_days(pick(0, 900));
      return {from.iso(), from.add_days(pick(20, 500)).iso()};
    }
    case 2: {  // one day
      const Date day = start.add_days(pick(0, 900));
      return {day.iso(), day.iso()};
    }
    case 3: {  // across the end of a financial year
      const int year = pick(2024, 2026);
      // Always from March into April of the same calendar year, crossing the 31 March year end.
      return {Date{year, 3, pick(1, 31)}.iso(), Date{year, 4, pick(1, 30)}.iso()};
    }
    case 4: {  // before the first line
      // The latest end is about 700 days after 2022-01-01, which is still before 2024-04-01 and
      // before every odd date, so the period holds no lines.
      const Date from = Date{2022, 1, 1}.add_days(pick(0, 400));
      return {from.iso(), from.add_days(pick(0, 300)).iso()};
    }
    default: {  // a financial year, or a quarter
      const int year = pick(2023, 2026);
      if (pick(0, 1) == 0) return {Date{year, 4, 1}.iso(), Date{year + 1, 3, 31}.iso()};
      // Calendar quarters start in month 1, 4, 7 or 10 and end on the last day of the third month.
      const int quarter_start = 1 + 3 * pick(0, 3);
      return {Date{year, quarter_start, 1}.iso(),
              Date{year, quarter_start + 2, days_in_month(year, quarter_start + 2)}.iso()};
    }
  }
}

class LedgerMonthTotals : public testing::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // The unknown ledger is deliberately left out here.
    for (const auto& ledger : kLedgers) add_ledger(ledger.name, ledger.group, -1000, -500, -100);
    add_group("Sales Accounts", 90000, 80000);
    add_group("Stock-in-Hand", -5000, -4000);
    add_group("Indirect Expenses", -7000, -6000);
    // Pins "today" to the date of the sync timestamps used below, so snapshot and year-to-date
    // functions read the same window on every run.
    testing::freeze_on("2026-02-10");
  }

  // Every period function of the reports and insights, as text.
  std::vector<std::pair<std::string, std::function<std::string()>>> period_functions(const std::string& from,
                                                                                     const std::string& to) {
    // Copied so the returned lambdas do not depend on the fixture's lifetime. [=] also copies from
    // and to, not just the references to them.
    const int64_t id = company_id_;
    // Each result is compared as serialized ordered JSON, so any differing value or key order
    // fails the string comparison.
    auto text = [](const auto& value) { return json(value).dump(); };
    // The cash-and-bank, balance-sheet and outstanding entries read only `to`.
    return {
        {"dashboard", [=] { return text(reports::get_dashboard_data_for_period(id, from, to)); }},
        {"trends", [=] { return text(reports::get_monthly_trends(id, from, to)); }},
        {"expense breakdown", [=] { return text(reports::get_monthly_expense_breakdown(id, from, to)); }},
        {"profit and loss", [=] { return text(reports::get_pl_data_for_period(id, from, to)); }},
        {"expenses", [=] { return text(reports::get_expense_comparison_for_period(id, from, to)); }},
        {"ratios", [=] { return text(reports::get_ratio_analysis_for_period(id, from, to)); }},
        {"drill-down", [=] { return text(reports::get_group_drilldown_for_period(id, "Indirect Expenses", from, to)); }},
        {"cash and bank", [=] { return text(reports::get_cashbank_balances_as_of(id, to)); }},
        {"balance sheet", [=] { return text(reports::get_balance_sheet_as_of(id, to)); }},
        {"outstanding", [=] { return text(reports::get_outstanding_with_aging_as_of(id, to)); }},
        {"insights", [=] { return text(insights::get_insights_for_period(id, from, to)); }},
    };
  }

  // The snapshot functions that read lines.
  std::vector<std::pair<std::string, std::function<std::string()>>> snapshot_functions() {
    const int64_t id = company_id_;
    auto text = [](const auto& value) { return json(value).dump(); };
    return {
        {"trends", [=] { return text(reports::get_monthly_trends(id)); }},
        {"expense breakdown", [=] { return text(reports::get_monthly_expense_breakdown(id)); }},
        {"expense comparison", [=] { return text(reports::get_expense_comparison(id)); }},
        {"cash and bank trend", [=] { return text(reports::get_monthly_cashbank_trend(id)); }},
        {"outstanding", [=] { return text(reports::get_outstanding_with_aging(id)); }},
        {"expense insights", [=] { return text(insights::get_expense_insights(id)); }},
    };
  }

  // The first read takes the normal path. The second runs while a reports::LinesOnlyForTesting is
  // alive, which is the lines-only path the header compares against. The guard lives until return,
  // so swapping the two reads would compare lines with lines.
  static void expect_same_through_lines(const std::string& label, const std::function<std::string()>& read) {
    const std::string through_totals = read();
    reports::LinesOnlyForTesting lines_only;
    EXPECT_EQ(through_totals, read()) << label;
  }

  // Runs a scalar query and returns its first column.
  int64_t count(const std::string& sql) {
    auto db = store::get_db();
    return db.execAndGet(sql).getInt64();
  }

  // Zero means every stored monthly total agrees with the sum of its lines.
  int64_t totals_disagreeing_with_lines() {
    auto db = store::get_db();
    return store::ledger_month_totals_differing_from_lines(db);
  }
};

TEST_F(LedgerMonthTotals, EveryPeriodFunctionGivesTheSameRecordAsTheLinesAlone) {
  tally::store_voucher_lines(company_id_, generated_lines(11), {}, "2026-02-10T10:00:00");
  // A precondition: if the totals were already wrong, report mismatches would not point at the
  // readers.
  ASSERT_EQ(totals_disagreeing_with_lines(), 0);
  std::mt19937 random(2026);
  for (int i = 0; i < 18; ++i) {
    const auto [from, to] = random_period(random, i);
    for (const auto& [name, read] : period_functions(from, to)) expect_same_through_lines(name + " " + from + ".." + to, read);
  }
  for (const auto& [name, read] : snapshot_functions()) expect_same_through_lines(name, read);
}

// The query bar's quick readers give the figures of the page functions they
// stand for, over random periods (stray dates inside months included).
TEST_F(LedgerMonthTotals, QuickReadersGiveThePagesFigures) {
  tally::store_voucher_lines(company_id_, generated_lines(13), {}, "2026-02-10T10:00:00");
  // EXPECT_EQ on doubles is exact, so the quick readers must sum to identical values, not just
  // close ones.
  auto number = [](const json& value) { return value.get<double>(); };
  auto expect_column = [&](const reports::PlCurrentColumn& quick, const json& page, const std::string& label) {
    EXPECT_EQ(quick.column.groups.sales, number(page["trading"]["sales_curr"])) << label;
    EXPECT_EQ(quick.column.groups.purchases, number(page["trading"]["purchases_curr"])) << label;
    EXPECT_EQ(quick.column.groups.direct_expenses, number(page["trading"]["direct_exp_curr"])) << label;
    EXPECT_EQ(quick.column.groups.indirect_expenses, number(page["pnl"]["indirect_exp_curr"])) << label;
    EXPECT_EQ(quick.column.groups.indirect_income, number(page["pnl"]["indirect_income_curr"])) << label;
    EXPECT_EQ(quick.column.gross_profit(), number(page["trading"]["gp_curr"])) << label;
    EXPECT_EQ(quick.column.net_profit(), number(page["pnl"]["np_curr"])) << label;
    // The quick column's heading must be the page's label for its current column.
    EXPECT_EQ(quick.heading, page["fy_labels"]["curr"].get<std::string>()) << label;
  };
  std::mt19937 random(22);
  for (int i = 0; i < 18; ++i) {
    const auto [from, to] = random_period(random, i);
    const json page = reports::get_pl_data_for_period(company_id_, from, to);
    const auto quick = reports::get_pl_current_column_for_period(company_id_, from, to);
    expect_column(quick, page, from + ".." + to);
    EXPECT_EQ(quick.stock_source, page["stock_source"].get<std::string>()) << from << ".." << to;
  }
  // The forms without a period are compared too, against the page's year-to-date figures.
  expect_column(reports::get_pl_current_column(company_id_), reports::get_pl_data(company_id_), "year to date");

  const json outstanding = reports::get_outstanding_with_aging(company_id_);
  const reports::OutstandingTotals totals = reports::get_outstanding_totals(company_id_);
  // Guards against a vacuous pass where both sides are empty.
  ASSERT_GT(outstanding["debtors"].size() + outstanding["creditors"].size(), 0u);
  EXPECT_EQ(totals.receivable, number(outstanding["summary"]["total_receivable"]));
  EXPECT_EQ(totals.payable, number(outstanding["summary"]["total_payable"]));
  // The quick counts must equal the lengths of the page's lists.
  EXPECT_EQ(totals.debtors, outstanding["debtors"].size());
  EXPECT_EQ(totals.creditors, outstanding["creditors"].size());

  const json cash_bank = reports::get_cashbank_balances(company_id_);
  const json closing = reports::get_cashbank_closing_balances(company_id_);
  for (const char* key : {"total_cash", "total_bank"}) EXPECT_EQ(closing[key], cash_bank[key]) << key;
  for (const char* list : {"cash_ledgers", "bank_ledgers"}) {
    // Compared element by element, so the lists must also come in the same order.
    ASSERT_EQ(closing[list].size(), cash_bank[list].size()) << list;
    for (size_t i = 0; i < closing[list].size(); ++i) {
      EXPECT_EQ(closing[list][i]["name"], cash_bank[list][i]["name"]) << list;
      EXPECT_EQ(closing[list][i]["closing_balance"], cash_bank[list][i]["closing_balance"]) << list;
    }
  }
}

TEST_F(LedgerMonthTotals, PerLedgerSumsMatchTheLinesOnOddEnds) {
  tally::store_voucher_lines(company_id_, generated_lines(5), {}, "2026-02-10T10:00:00");
  auto db = store::get_db();
  // Open ends as nullopt, stray dates on either side of April, a range holding "2025-13-01", a
  // reversed range, and ends that are not dates.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> periods = {
      {std::nullopt, std::nullopt},          {std::nullopt, "2025-04-30"},
      {"2025-04-01", std::nullopt},          {"2025-04-01", "2025-04-30"},  // strays on both sides of April
      {"2024-09-30", "2024-10-01"},          {"2025-12-01", "2026-01-31"},  // "2025-13-01" between
      {"2025-03-31", "2025-03-01"},          {"", "2025-04-31"},             // reversed; ends that are not dates
      {"2025-02-29", "2025-02-29"},
  };
  for (const auto& [from, to] : periods) {
    // An absent end shows as "open"; the empty-string start shows as nothing.
    const std::string label = from.value_or("open") + ".." + to.value_or("open");
    auto through_totals = reports::ledger_month_sums(db, company_id_, from, to);
    // Declared after the first call and ending with each loop pass, so only the second call of
    // each period goes by lines.
    reports::LinesOnlyForTesting lines_only;
    auto through_lines = reports::ledger_month_sums(db, company_id_, from, to);
    // Both size and order must match before rows are compared pairwise.
    ASSERT_EQ(through_totals.size(), through_lines.size()) << label;
    for (size_t i = 0; i < through_lines.size(); ++i) {
      EXPECT_EQ(through_totals[i].ledger, through_lines[i].ledger) << label;
      EXPECT_EQ(through_totals[i].month, through_lines[i].month) << label;
      EXPECT_EQ(through_totals[i].amount, through_lines[i].amount) << label << " " << through_lines[i].ledger;
      EXPECT_EQ(through_totals[i].lines, through_lines[i].lines) << label;
    }
  }
}

TEST_F(LedgerMonthTotals, WritersKeepTheTotalsEqualToTheLines) {
  const auto lines = generated_lines(3);
  tally::store_voucher_lines(company_id_, lines, {}, "2026-02-10T10:00:00");
  EXPECT_EQ(totals_disagreeing_with_lines(), 0);
  // Guards against agreement only because the table is empty.
  EXPECT_GT(count("SELECT COUNT(*) FROM ledger_month_totals"), 0);

  // A later sync keeping the months Tally did not deliver this time.
  std::vector<tally::VoucherLine> later;
  for (const auto& line : generated_lines(4)) {
    // The first seven characters are "YYYY-MM", so every line of June 2025 is dropped.
    if (line.date.substr(0, 7) != "2025-06") later.push_back(line);
  }
  // The last argument names June 2025 as a range this sync did not deliver. The check below
  // confirms that the totals still match the lines that remain for that month.
  tally::store_voucher_lines(company_id_, later, {}, "2026-02-11T10:00:00", {{"2025-06-01", "2025-06-30"}});
  EXPECT_EQ(totals_disagreeing_with_lines(), 0);

  // The demo company comes and goes with its totals.
  const int64_t demo = demo::seed_demo_data();
  EXPECT_GT(count(fmt::format("SELECT COUNT(*) FROM ledger_month_totals WHERE company_id = {}", demo)), 0);
  EXPECT_EQ(totals_disagreeing_with_lines(), 0);
  demo::cleanup_demo_data();
  // After cleanup, no total remains under the demo company's id.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM ledger_month_totals WHERE company_id = {}", demo)), 0);
  EXPECT_EQ(totals_disagreeing_with_lines(), 0);
}

TEST_F(LedgerMonthTotals, AnOlderStoreGainsTheTotalsOnceAtStartWithItsReportsUnchanged) {
  tally::store_voucher_lines(company_id_, generated_lines(8), {}, "2026-02-10T10:00:00");
  // Counted before the drop, because the start-up message must report this exact number.
  const int64_t lines = count("SELECT COUNT(*) FROM voucher_ledger_entries");
  {
    auto db = store::get_db();
    // The block ends the handle's lifetime before the reads and init_db below.
    db.exec("DROP TABLE ledger_month_totals");  // as a store written before the table existed
  }
  std::vector<std::string> before;
  {
    // The table is gone, so the baseline is taken lines-only. The guard ends with the block,
    // before start-up rebuilds the table.
    reports::LinesOnlyForTesting lines_only;
    for (const auto& [name, read] : period_functions("2024-05-17", "2025-11-30")) before.push_back(read());
    for (const auto& [name, read] : snapshot_functions()) before.push_back(read());
  }

  ::testing::internal::CaptureStdout();
  store::init_db();
  store::init_db();  // the second start finds the table and builds nothing
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string built = fmt::format("[DB] Monthly ledger totals built from {} voucher lines", lines);
  ASSERT_NE(console.find(built), std::string::npos) << console;
  // With the message found, equal first and last positions mean it was printed exactly once across
  // both starts.
  EXPECT_EQ(console.find(built), console.rfind(built)) << console;
  EXPECT_EQ(totals_disagreeing_with_lines(), 0);

  std::vector<std::string> after;
  for (const auto& [name, read] : period_functions("2024-05-17", "2025-11-30")) after.push_back(read());
  for (const auto& [name, read] : snapshot_functions()) after.push_back(read());
  // Read through the rebuilt totals, every function must give the text it gave from the lines
  // before the rebuild.
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace tarvelo
