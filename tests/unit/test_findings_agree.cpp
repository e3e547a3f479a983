// Findings agree with the statements beside them, over generated companies.
//
// Each case generates a company with the simulator's generator (a seed of
// its own, books up to a day inside the financial year; one case is the
// simulator's sample company in mid-September), syncs it through a
// simulated Tally into a fresh store, and then reads every profit-type and
// ratio finding on both paths (the year-end snapshot and several periods)
// with the project clock inside the synced year and after it. Each figure a
// finding prints must be the figure the profit and loss statement, the
// dashboard or the ratio page prints for the same company and span; growth
// and days inside an unfinished year are checked against hand sums of the
// stored lines.
#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "format/indian.hpp"
#include "insights/dashboard_insights.hpp"
#include "insights/report_insights.hpp"
#include "reports/dashboard.hpp"
#include "reports/figures.hpp"
#include "reports/profit_and_loss.hpp"
#include "reports/ratios.hpp"
#include "store/db.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/sim_server.hpp"
#include "tally/company_sync.hpp"
#include "test_support.hpp"

namespace tarvelo::insights {
namespace {

// The text of the first capture of `pattern` in the first finding whose
// `field` matches it, if any.
std::optional<std::string> capture(const Findings& findings, const std::string& pattern,
                                   const char* field = "title") {
  const std::regex re(pattern);
  for (const auto& f : findings) {
    std::smatch m;
    const std::string text = f[field].get<std::string>();
    if (std::regex_search(text, m, re)) return m[1].str();
  }
  return std::nullopt;
}

bool has_title(const Findings& findings, const std::string& prefix) {
  for (const auto& f : findings) {
    if (f["title"].get<std::string>().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string pct(double part, double whole) { return number(part / whole * 100, 1); }

// A ratio page entry's current value by name.
json ratio_entry(const json& sections, const char* section, const char* name) {
  for (const auto& entry : sections[section]) {
    if (entry["name"] == name) return entry;
  }
  ADD_FAILURE() << "no ratio " << name;
  return json::object();
}

std::string period_ratio(const json& sections, const char* name) {
  for (const auto& section : sections) {
    for (const auto& ratio : section["ratios"]) {
      if (ratio["name"] == name) return ratio["value"].get<std::string>();
    }
  }
  ADD_FAILURE() << "no period ratio " << name;
  return "";
}

// Sum of the stored lines of ledgers filed under `groups`, signed as stored.
double lines_of(int64_t company_id, const std::string& groups, const Date& from, const Date& to) {
  auto db = store::get_db();
  const auto row = store::query_one(db,
      "SELECT TOTAL(v.amount) AS s FROM voucher_ledger_entries v JOIN ledgers l "
      "ON l.company_id = v.company_id AND l.name = v.ledger_name "
      "WHERE v.company_id = ? AND v.date >= ? AND v.date <= ? AND l.primary_group IN (" + groups + ")",
      company_id, from.iso(), to.iso());
  return row["s"].get<double>();
}

const std::string kSalesGroups = "'Sales Accounts', 'Direct Incomes'";
const std::string kCostGroups = "'Purchase Accounts', 'Direct Expenses'";

class FindingsAgree : public testing::StoreTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    const int seed = GetParam();
    sim::GeneratorOptions options;
    if (seed == 0) {
      // The simulator's sample company in mid-September.
      options = sim::sample_options(Date{2025, 9, 15});
    } else {
      options.name = "Agree Traders " + std::to_string(seed);
      options.seed = static_cast<std::uint64_t>(seed);
      options.ledgers = 49;
      options.vouchers_per_year = 240;
      options.stock_items = 4;
      // Books up to a day between July and December.
      options.today = Date{2025, 7 + seed % 6, 3 + seed * 3 % 25};
    }
    today_ = options.today;
    clock::freeze(to_time_point(today_));

    sim::Simulator simulator({sim::generate_company(options)});
    const int port = simulator.listen(0);
    std::thread serving([&] { simulator.run(); });
    const json result = tally::sync_company(port, options.name);
    simulator.stop();
    serving.join();
    ASSERT_FALSE(result.is_null());
    company_ = result["company_id"].get<int64_t>();
  }

  // The snapshot's margins, current ratio and gross margin.
  void snapshot_findings_agree() {
    const json dashboard = reports::get_dashboard_data(company_);
    const json pl = reports::get_pl_data(company_);
    const json ratios = reports::get_ratio_analysis(company_);
    const double sales = dashboard["sales"].get<double>();
    ASSERT_GT(sales, 0);
    const double revenue = pl["trading"]["revenue_curr"].get<double>();
    const double net = pl["pnl"]["np_curr"].get<double>();
    const double gross = pl["trading"]["gp_curr"].get<double>();

    // Net margin: dashboard card, statement and ratio page say the same.
    const std::string margin = pct(dashboard["profit"].get<double>(), sales);
    EXPECT_EQ(margin, pct(net, revenue));
    EXPECT_EQ(margin, reports::fixed_text(ratio_entry(ratios, "profitability", "Net Profit Margin")["curr"], 1));
    const Findings year = get_insights(company_);
    if (net >= 0) {
      EXPECT_EQ(capture(year, "[Pp]rofit margin (?:at |\u2014 only )(-?[0-9.]+)%"), margin);
    } else {
      EXPECT_EQ(capture(year, "^Net loss of (.*)$"), format::fmt(net));
      EXPECT_EQ(capture(year, "^Expenses \\((.*)\\) exceed", "detail"),
                format::fmt(dashboard["expenses"].get<double>()));
    }
    if (auto thin = capture(year, "^Thin net margin \u2014 ([0-9.]+)%")) {
      EXPECT_EQ(*thin, margin);
    }

    // Current ratio: the dashboard's finding, the balance sheet's and the ratio page's.
    const std::string ratio = reports::fixed_text(ratio_entry(ratios, "liquidity", "Current Ratio")["curr"], 2);
    const Findings bs = get_bs_insights(company_);
    EXPECT_EQ(capture(bs, "^(?:Current ratio below 1 \\(|Current ratio is tight at |High current ratio: |"
                          "Healthy current ratio: )([0-9.]+)"),
              ratio);
    const auto dash = capture(year, "^Current ratio (?:below 1 \\(|tight \\()([0-9.]+)\\)");
    if (std::stod(ratio) < 1.325) {
      EXPECT_EQ(dash, ratio);
    }
    if (std::stod(ratio) > 1.335) {
      EXPECT_FALSE(dash.has_value());
    }

    // Gross margin: the profit and loss finding, the statement and the ratio page.
    const std::string gross_margin = pct(gross, revenue);
    EXPECT_EQ(gross_margin,
              reports::fixed_text(ratio_entry(ratios, "profitability", "Gross Profit Margin")["curr"], 1));
    const Findings pl_findings = get_pl_insights(company_);
    const auto at = capture(pl_findings, "^Gross profit margin at (-?[0-9.]+)%");
    const auto moved = capture(pl_findings, "to (-?[0-9.]+)%\\.", "detail");
    ASSERT_TRUE(at || moved) << "no gross margin finding";
    EXPECT_EQ(at ? *at : *moved, gross_margin);
  }

  // While the year runs: growth against the same span of last year and days
  // over the days covered, both against hand sums of the stored lines.
  void unfinished_year_compares_like_with_like() {
    const json dashboard = reports::get_dashboard_data(company_);
    const Date span_from{today_.financial_year_start() - 1, 4, 1};
    const Date span_to{today_.year - 1, today_.month, today_.day};
    const double sales_before = lines_of(company_, kSalesGroups, span_from, span_to);
    const double sales = dashboard["sales"].get<double>();
    ASSERT_GT(sales_before, 0);
    EXPECT_NEAR(dashboard["sales_prev"].get<double>(), sales_before, 0.01);
    EXPECT_EQ(dashboard["prev_label"], "1 Apr - " + std::to_string(span_to.day) + " " +
                                           std::string("JanFebMarAprMayJunJulAugSepOctNovDec")
                                               .substr((span_to.month - 1) * 3, 3) +
                                           " " + std::to_string(span_to.year));
    const Findings year = get_insights(company_);
    const double growth = (sales - sales_before) / sales_before * 100;
    if (growth > 10.05) {
      EXPECT_EQ(capture(year, "^Sales up ([0-9.]+)% year-on-year"), number(growth, 1));
    }
    if (growth < -10.05) {
      EXPECT_EQ(capture(year, "^Sales declined ([0-9.]+)%"), number(-growth, 1));
    }
    if (growth >= 0.05 && growth < 9.95) {
      EXPECT_EQ(capture(year, "^Sales steady \u2014 up ([0-9.]+)%"), number(growth, 1));
    }
    if (growth < -0.05 && growth > -9.95) {
      EXPECT_FALSE(has_title(year, "Sales"));
    }

    const long days = today_.to_days() - Date{today_.financial_year_start(), 4, 1}.to_days() + 1;
    const double dso = dashboard["total_receivable"].get<double>() / sales * static_cast<double>(days);
    if (dso > 90.5) {
      EXPECT_EQ(capture(year, "^Debtor collection slow \u2014 ([0-9]+) days"), number(dso, 0));
    }
    if (dso < 29.5) {
      EXPECT_EQ(capture(year, "^Fast debtor collection \u2014 ([0-9]+) days"), number(dso, 0));
    }
    if (dso > 30.5 && dso < 89.5) {
      EXPECT_FALSE(has_title(year, "Debtor collection") || has_title(year, "Fast debtor"));
    }

    // The gross margin the statement had a year earlier over the same span.
    const double costs_before = -lines_of(company_, kCostGroups, span_from, span_to);
    const Findings pl_findings = get_pl_insights(company_);
    if (auto from = capture(pl_findings, "from (-?[0-9.]+)% to", "detail")) {
      EXPECT_EQ(*from, pct(sales_before - costs_before, sales_before));
    } else if (auto stable = capture(pl_findings, "^Stable vs last year \\((-?[0-9.]+)%\\)", "detail")) {
      EXPECT_EQ(*stable, pct(sales_before - costs_before, sales_before));
    }

    // The statement says its comparison column is the whole previous year.
    EXPECT_EQ(reports::get_pl_data(company_)["fy_labels"]["prev"],
              "FY " + std::to_string(today_.financial_year_start() - 1) + "-" +
                  std::to_string(today_.financial_year_start() % 100) + ", full year");
  }

  // A period's margins on the dashboard, the statement and the ratio page.
  void period_findings_agree(const std::string& from, const std::string& to) {
    SCOPED_TRACE(from + ".." + to);
    reports::PeriodReading reading;
    const json dashboard = reports::get_dashboard_data_for_period(company_, from, to, &reading);
    const json pl = reports::get_pl_data_for_period(company_, from, to);
    const json ratios = reports::get_ratio_analysis_for_period(company_, from, to);
    const double sales = dashboard["sales"].get<double>();
    if (!(sales > 0)) return;
    const std::string margin = pct(dashboard["profit"].get<double>(), sales);
    EXPECT_EQ(margin, pct(pl["pnl"]["np_curr"].get<double>(), pl["trading"]["revenue_curr"].get<double>()));
    EXPECT_EQ(margin + "%", period_ratio(ratios, "Net Profit Margin"));
    EXPECT_EQ(pct(dashboard["gross_profit"].get<double>(), sales) + "%", period_ratio(ratios, "Gross Profit Margin"));
    const Findings found = get_insights_for_period(company_, from, to);
    // The page's findings, read from the cards' own sums, are the same.
    EXPECT_EQ(json(get_insights_for_period(company_, from, to, reading)), json(found));
    const auto shown = capture(found, "[Pp]rofit margin: (-?[0-9.]+)%");
    const auto loss = capture(found, "^Loss margin (-?[0-9.]+)%", "detail");
    ASSERT_TRUE(shown || loss);
    EXPECT_EQ(shown ? *shown : *loss, margin);
  }

  void periods_agree() {
    const int y = today_.financial_year_start();
    const auto iso = [](int year, int month, int day) { return Date{year, month, day}.iso(); };
    period_findings_agree(iso(y, 4, 1), iso(y, 6, 30));              // a quarter
    period_findings_agree(iso(y, 5, 1), iso(y, 5, 31));              // a month
    period_findings_agree(iso(y, 4, 15), iso(y, 6, 20));             // cut months
    period_findings_agree(iso(y, 4, 1), today_.iso());               // the year to date
    period_findings_agree(iso(y - 1, 4, 1), iso(y, 3, 31));          // last year whole, stock valued
    period_findings_agree(iso(y - 1, 10, 1), iso(y - 1, 12, 31));    // a quarter of last year
  }

  Date today_;
  int64_t company_ = 0;
};

// One sync per company serves both clocks.
TEST_P(FindingsAgree, InsideAndAfterTheSyncedYear) {
  {
    SCOPED_TRACE("clock inside the synced year");
    snapshot_findings_agree();
    unfinished_year_compares_like_with_like();
    periods_agree();
  }
  SCOPED_TRACE("clock after the synced year");
  clock::freeze(to_time_point(Date{today_.financial_year_start() + 1, 6, 1}));
  snapshot_findings_agree();
  periods_agree();
  // A finished year compares with last year's stored column, headed as usual.
  const json dashboard = reports::get_dashboard_data(company_);
  EXPECT_TRUE(dashboard["prev_label"].is_null());
  const json ratios = reports::get_ratio_analysis(company_);
  EXPECT_EQ(dashboard["sales_prev"].get<double>(), ratios["summary"]["sales_prev"].get<double>());
  EXPECT_EQ(reports::get_pl_data(company_)["fy_labels"]["prev"],
            "FY " + std::to_string(today_.financial_year_start() - 1) + "-" +
                std::to_string(today_.financial_year_start() % 100));
}

// 0 is the simulator's sample company; the others are small generated books.
INSTANTIATE_TEST_SUITE_P(Seeds, FindingsAgree, ::testing::Range(0, 4));

}  // namespace
}  // namespace tarvelo::insights
