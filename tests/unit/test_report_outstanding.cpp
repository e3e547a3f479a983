// Outstanding receivables and payables with ageing, on hand-made books.
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "reports/outstanding.hpp"
#include "report_fixtures.hpp"

namespace tarvelo {
namespace {

using reports::json;

class Outstanding : public testing::ReportTest {
 protected:
  // The row of `name` in the record's list, or null.
  static json row(const json& record, const char* list, const std::string& name) {
    for (const json& r : record[list]) {
      if (r["name"] == name) return r;
    }
    return nullptr;
  }
  static std::string days_before(const std::string& date, int days) {
    return Date::parse(date)->add_days(-days).iso();
  }
};

TEST_F(Outstanding, AsOfBandBoundaries) {
  // One debtor per age; each a single sale of 1,000 so its band is obvious.
  struct Case {
    int age;
    const char* band;
  } cases[] = {{0, "current"},     {30, "current"},     {31, "days_31_60"},   {60, "days_31_60"},
               {61, "days_61_90"}, {90, "days_61_90"}, {91, "days_90_plus"}, {400, "days_90_plus"}};
  for (const auto& c : cases) {
    std::string name = "Age " + std::to_string(c.age);
    // A sale of the previous year (before 1 April 2025) is also inside the
    // opening balance the ledger carries into this year, as synced books are.
    const std::string dated = days_before("2025-06-30", c.age);
    add_ledger(name, "Sundry Debtors", 0, 0, dated < "2025-04-01" ? -1000 : 0);
    add_line(dated, name, -1000);
  }
  add_ledger("Late", "Sundry Debtors", 0);
  add_line("2025-07-01", "Late", -1000);  // after the date: not counted

  json r = reports::get_outstanding_with_aging_as_of(company_id_, "2025-06-30");
  ASSERT_EQ(r["debtors"].size(), std::size(cases));
  for (const auto& c : cases) {
    json d = row(r, "debtors", "Age " + std::to_string(c.age));
    SCOPED_TRACE(c.age);
    ASSERT_FALSE(d.is_null());
    EXPECT_DOUBLE_EQ(d["total"], 1000);
    for (const char* band : {"current", "days_31_60", "days_61_90", "days_90_plus"}) {
      EXPECT_DOUBLE_EQ(d[band], std::string(band) == c.band ? 1000 : 0) << band;
    }
  }
  EXPECT_DOUBLE_EQ(r["summary"]["total_receivable"], 8000);
  EXPECT_DOUBLE_EQ(r["aging_totals"]["debtors"]["current"], 2000);
  EXPECT_DOUBLE_EQ(r["aging_totals"]["debtors"]["days_90_plus"], 2000);
  // So on 30 June a line of 31 May is current and one of 30 May is not.
  EXPECT_EQ(days_before("2025-06-30", 30), "2025-05-31");
}

TEST_F(Outstanding, OpeningBalancesAndSides) {
  testing::freeze_on("2025-06-30", 12);
  // Opening -50,000 (debit), receipts of 20,000 within the year; a receipt of
  // the previous year is already inside the opening and is not counted again.
  add_ledger("Mehta", "Sundry Debtors", 0, 0, -50000);
  add_line("2025-06-20", "Mehta", 5000);
  add_line("2025-04-01", "Mehta", 15000);  // 90.5 days before now
  add_line("2025-01-10", "Mehta", 7000);
  // Net credit on a debtor: an advance from a customer, listed nowhere.
  add_ledger("Advance Party", "Sundry Debtors", 0);
  add_line("2025-06-01", "Advance Party", 8000);
  // Sale and receipt that cancel: not listed.
  add_ledger("Settled", "Sundry Debtors", 0);
  add_line("2025-06-20", "Settled", -100000);
  add_line("2025-06-25", "Settled", 100000);
  // Opening balance but no lines this year: still owed, so listed, all of it
  // older than 90 days.
  add_ledger("Dormant", "Sundry Debtors", 0, 0, -9000);
  // Sale 10 days ago, receipt (an advance, last year) 95 days ago: the
  // advance is carried in as a credit opening.
  add_ledger("Patel", "Sundry Debtors", 0, 0, 30000);
  add_line("2025-06-20", "Patel", -50000);
  add_line(days_before("2025-06-30", 95), "Patel", 30000);
  // A creditor with an opening credit and a purchase.
  add_ledger("Kiran Steel", "Sundry Creditors", 0, 0, 12000);
  add_line("2025-06-10", "Kiran Steel", 40000);
  add_line("2025-06-15", "Kiran Steel", -2000);

  json r = reports::get_outstanding_with_aging(company_id_);
  json mehta = row(r, "debtors", "Mehta");
  ASSERT_FALSE(mehta.is_null());
  EXPECT_DOUBLE_EQ(mehta["total"], 30000);
  EXPECT_DOUBLE_EQ(mehta["current"], 5000);
  EXPECT_DOUBLE_EQ(mehta["days_90_plus"], 35000);  // |15,000 - 50,000|
  EXPECT_TRUE(row(r, "debtors", "Advance Party").is_null());
  EXPECT_TRUE(row(r, "creditors", "Advance Party").is_null());
  EXPECT_TRUE(row(r, "debtors", "Settled").is_null());
  EXPECT_EQ(row(r, "debtors", "Dormant"), (json{{"name", "Dormant"}, {"total", 9000.0}, {"current", 0.0},
                                               {"days_31_60", 0.0}, {"days_61_90", 0.0}, {"days_90_plus", 9000.0}}));
  json patel = row(r, "debtors", "Patel");
  EXPECT_EQ(patel, (json{{"name", "Patel"}, {"total", 20000.0}, {"current", 50000.0}, {"days_31_60", 0.0},
                         {"days_61_90", 0.0}, {"days_90_plus", 30000.0}}));
  ASSERT_EQ(r["debtors"].size(), 3u);
  EXPECT_EQ(r["debtors"][0]["name"], "Mehta");  // largest total first
  json kiran = row(r, "creditors", "Kiran Steel");
  EXPECT_DOUBLE_EQ(kiran["total"], 50000);
  EXPECT_DOUBLE_EQ(kiran["current"], 38000);
  EXPECT_DOUBLE_EQ(kiran["days_90_plus"], 12000);
  EXPECT_EQ(r["summary"], (json{{"total_receivable", 59000.0}, {"total_payable", 50000.0}, {"net", 9000.0}}));
}

TEST_F(Outstanding, AgeingAgainstNowUsesUtcTimeOfDay) {
  // A line dated exactly 30 days before today's UTC date is older than 30 days
  // as soon as the UTC day has begun.
  const auto instant = std::chrono::sys_days(std::chrono::year_month_day(
                           std::chrono::year(2025), std::chrono::month(6), std::chrono::day(30))) +
                       std::chrono::hours(6);
  clock::freeze(instant);
  add_ledger("Thirty", "Sundry Debtors", 0);
  add_line("2025-05-31", "Thirty", -1000);
  add_ledger("TwentyNine", "Sundry Debtors", 0);
  add_line("2025-06-01", "TwentyNine", -1000);
  add_ledger("Odd Date", "Sundry Debtors", 0);
  add_line("31/05/2025", "Odd Date", -700);  // unreadable: counts in the total, in no band
  json r = reports::get_outstanding_with_aging(company_id_);
  EXPECT_DOUBLE_EQ(row(r, "debtors", "Thirty")["days_31_60"], 1000);
  EXPECT_DOUBLE_EQ(row(r, "debtors", "TwentyNine")["current"], 1000);
  json odd = row(r, "debtors", "Odd Date");
  EXPECT_DOUBLE_EQ(odd["total"], 700);
  EXPECT_DOUBLE_EQ(odd["current"] .get<double>() + odd["days_31_60"].get<double>() +
                       odd["days_61_90"].get<double>() + odd["days_90_plus"].get<double>(),
                   0);
}

TEST_F(Outstanding, FallbackFromClosingBalances) {
  add_ledger("Ramesh", "Sundry Debtors", -40000);
  add_ledger("Suresh", "Sundry Debtors", 2500);  // either side is listed
  add_ledger("Kiran", "Sundry Creditors", -3000);
  add_ledger("Zero", "Sundry Creditors", 0);
  json r = reports::get_outstanding_from_balances(company_id_);
  ASSERT_EQ(r["debtors"].size(), 2u);
  EXPECT_EQ(r["debtors"][0], (json{{"name", "Ramesh"}, {"total", 40000.0}, {"current", 40000.0}, {"days_31_60", 0.0},
                                   {"days_61_90", 0.0}, {"days_90_plus", 0.0}}));
  ASSERT_EQ(r["creditors"].size(), 1u);
  EXPECT_DOUBLE_EQ(r["creditors"][0]["total"], 3000);
  EXPECT_DOUBLE_EQ(r["summary"]["total_receivable"], 42500);
  EXPECT_TRUE(r["aging_totals"].empty());
}

}  // namespace
}  // namespace tarvelo
