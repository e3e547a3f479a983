// Money at risk and the stock signals on the simulator's sample company,
// synced over HTTP as a new user would: the banner's tax at risk is what its
// cash lines, GST and TDS can carry, each finding worked again from the
// stored lines; and on 5 April an item sold all through March is neither dead
// nor never sold, while nothing of last year is claimed as this year's.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// The sample company synced on `today`, stock included.
struct SyncedSample {
  explicit SyncedSample(const std::string& today)
      : sim({"--sample", "--today", today}),
        server(std::map<std::string, std::string>{
            {"TARVELO_TALLY_PORTS", std::to_string(sim.port()) + "-" + std::to_string(sim.port())},
            {"TARVELO_SYNC_PAUSES", "0"},
            {"TARVELO_CLOCK_START", today}}) {
    token = server.login("admin", "quilp905");
    for (int i = 0; i < 1200 && rows("SELECT id FROM inventory_sync_log").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    company_id = rows("SELECT id FROM companies")[0]["id"].get<int64_t>();
  }

  std::vector<store::json> rows(const std::string& sql) const {
    auto db = store::open_db(server.db_path());
    return store::query(db, sql);
  }
  double number(const std::string& sql) const {
    auto r = rows(sql);
    return r.empty() || r[0]["n"].is_null() ? 0.0 : r[0]["n"].get<double>();
  }
  std::string page(const std::string& path) const {
    auto r = server.get(path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=" +
                            std::to_string(company_id),
                        token);
    return r && r->status == 200 ? r->body : std::string();
  }
  // The banner's figures, as the dashboard cached them.
  json banner() const {
    page("/dashboard");
    auto cached = rows("SELECT results_json FROM risk_results");
    return cached.empty() ? json() : json::parse(cached[0]["results_json"].get<std::string>());
  }

  Simulator sim;
  Server server;
  std::string token;
  int64_t company_id = 0;
};

// A name as the pages write it (the sample's names hold no other character
// that is escaped).
std::string in_html(std::string name) {
  for (size_t at = name.find('&'); at != std::string::npos; at = name.find('&', at + 1)) name.insert(at + 1, "amp;");
  return name;
}

const json* finding(const json& result, const std::string& title_part) {
  for (const json& r : result["risks"]) {
    if (r["title"].get<std::string>().find(title_part) != std::string::npos) return &r;
  }
  return nullptr;
}

// Ledgers of a kind by the stored group names the sample files them under.
const char* const kCash = "(SELECT name FROM ledgers WHERE parent = 'Cash-in-Hand')";
const char* const kOwn =
    "(SELECT name FROM ledgers WHERE parent IN ('Cash-in-Hand', 'Bank Accounts', 'Bank OD A/c', 'Duties & Taxes'))";

TEST(SampleCompanyMoneyAtRisk, TheBannerIsWhatTheBooksCanCarry) {
  SyncedSample books("2026-03-15");
  const json result = books.banner();
  ASSERT_TRUE(result.is_object()) << books.server.output();
  const std::string from = "2025-04-01", to = "2026-03-15";
  const std::string in_year = " date BETWEEN '" + from + "' AND '" + to + "'";

  // Cash that left the business: cash credited in payment and purchase vouchers.
  const double cash_out = books.number(
      std::string("SELECT TOTAL(amount) AS n FROM voucher_ledger_entries WHERE amount > 0 AND ledger_name IN ") +
      kCash + " AND voucher_type IN ('Payment', 'Purchase') AND" + in_year);
  // Worked again: each voucher's cash goes to its one payee (the sample pays a
  // head with its GST, or freight inside a purchase, never two payees), summed
  // per payee per day, above ₹10,000 or ₹35,000 for freight.
  const double above_limit = books.number(
      std::string("WITH v AS (SELECT date, voucher_type, voucher_number, TOTAL(amount) AS cash") +
      " FROM voucher_ledger_entries WHERE amount > 0 AND ledger_name IN " + kCash +
      "   AND voucher_type IN ('Payment', 'Purchase') AND" + in_year +
      "   GROUP BY date, voucher_type, voucher_number),"
      " p AS (SELECT v.date, v.cash, e.ledger_name AS payee, ROW_NUMBER() OVER (PARTITION BY v.date,"
      "   v.voucher_type, v.voucher_number ORDER BY abs(abs(e.amount) - v.cash), e.id) AS pick"
      "   FROM v JOIN voucher_ledger_entries e ON e.date = v.date AND e.voucher_type = v.voucher_type"
      "     AND e.voucher_number = v.voucher_number AND e.amount < 0 AND e.ledger_name NOT IN " + kOwn + "),"
      " d AS (SELECT date, payee, TOTAL(cash) AS cash FROM p WHERE pick = 1 GROUP BY date, payee)"
      " SELECT TOTAL(cash) AS n FROM d WHERE round(cash, 2) >"
      "   CASE WHEN instr(lower(payee), 'freight') > 0 THEN 35000 ELSE 10000 END");
  const json* cash = finding(result, "cash payments above");
  if (above_limit > 0) {
    ASSERT_NE(cash, nullptr) << result.dump(2);
    EXPECT_NEAR((*cash)["amount_at_risk"].get<double>(), above_limit, 1.0);
    EXPECT_LE((*cash)["amount_at_risk"].get<double>(), cash_out);
  } else {
    EXPECT_EQ(cash, nullptr);
  }

  // GST: at most the summary's net payable, at 30 %.
  const double gst_net = books.number(
      "SELECT TOTAL(closing_balance) AS n FROM ledgers WHERE parent = 'Duties & Taxes'"
      " AND instr(lower(name), 'gst') > 0");
  EXPECT_LE(result["gst_risk"].get<double>(), 0.3 * std::max(0.0, gst_net) + 1);

  // TDS: each head's payments in the year, at most 10 % plus 12 % interest.
  double tds_carry = 0;
  for (const json& r : result["risks"]) {
    if (r["category"] != "tds_default") continue;
    const std::string head = r["title"].get<std::string>().substr(r["title"].get<std::string>().find(": ") + 2);
    const std::string name = head.substr(0, head.rfind(" (₹"));
    auto db = store::open_db(books.server.db_path());
    const double paid = -store::query_one(db,
                                          "SELECT TOTAL(amount) AS n FROM voucher_ledger_entries WHERE ledger_name = ?"
                                          " AND date BETWEEN ? AND ?",
                                          name, from, to)["n"]
                             .get<double>();
    EXPECT_NEAR(r["amount_at_risk"].get<double>(), paid, 1.0) << name;
    EXPECT_LE(r["tax_impact"].get<double>(), paid * 0.112 + 1) << name;
    tds_carry += paid * 0.112;
  }
  // No loan is taken or repaid in cash in the sample, and PF and the like are
  // not kept: the banner is the cash, GST and TDS findings alone.
  EXPECT_EQ(finding(result, "in cash at or above"), nullptr);
  const double carry = 0.3 * cash_out + 0.3 * std::max(0.0, gst_net) + tds_carry;
  EXPECT_LE(result["total_risk"].get<double>(), carry + 1);
  EXPECT_EQ(result["total_risk"].get<int64_t>(),
            result["tax_risk"].get<int64_t>() + result["gst_risk"].get<int64_t>() + result["tds_risk"].get<int64_t>());

  // The banner states its basis and leads to the lines behind each finding.
  const std::string dashboard = books.page("/dashboard");
  EXPECT_NE(dashboard.find("estimated tax effect at 30 %"), std::string::npos);
  const std::string report = books.page("/risk-report");
  EXPECT_NE(report.find("data-line-link"), std::string::npos);
  EXPECT_NE(report.find("/reports/ledger/"), std::string::npos);
}

TEST(SampleCompanyStock, OnTheFifthOfAprilMarchSalesAreNotDeadOrNeverSold) {
  SyncedSample books("2026-04-05");
  // Last year's movements were kept: the items sold in March.
  std::set<std::string> sold_in_march;
  for (const auto& r : books.rows("SELECT DISTINCT item FROM stock_movements WHERE date LIKE '2026-03-%' AND qty < 0")) {
    sold_in_march.insert(r["item"].get<std::string>());
  }
  ASSERT_GE(sold_in_march.size(), 5u) << books.server.output();

  // The directory: no such item is dead or slow.
  const std::string directory = books.page("/inventory/directory");
  ASSERT_FALSE(directory.empty());
  const std::regex row(R"re(data-status="(\w+)"[^>]*>\s*<td><a href="[^"]*">([^<]+)</a>)re");
  int seen = 0;
  for (auto it = std::sregex_iterator(directory.begin(), directory.end(), row); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[2];
    for (size_t at = name.find("&amp;"); at != std::string::npos; at = name.find("&amp;", at + 1)) name.erase(at + 1, 4);
    if (!sold_in_march.count(name)) continue;
    ++seen;
    EXPECT_NE((*it)[1], "dead") << name;
    EXPECT_NE((*it)[1], "slow") << name;
  }
  EXPECT_EQ(seen, static_cast<int>(sold_in_march.size()));

  // The inventory page: none is in the dead stock or read as never sold.
  const std::string movers = books.page("/inventory?tab=movers");
  const size_t dead_at = movers.find("data-table=\"dead-stock\"");
  const std::string dead = dead_at == std::string::npos ? "" : movers.substr(dead_at, movers.find("</table>", dead_at) - dead_at);
  for (const std::string& name : sold_in_march) EXPECT_EQ(dead.find(">" + in_html(name) + "<"), std::string::npos) << name;
  const size_t slow_at = movers.find("data-table=\"slow-movers\"");
  if (slow_at != std::string::npos) {
    const std::string slow = movers.substr(slow_at, movers.find("</table>", slow_at) - slow_at);
    for (const std::string& name : sold_in_march) EXPECT_EQ(slow.find(">" + in_html(name) + "<"), std::string::npos) << name;
  }

  // Five days into the year nothing of last year is claimed: no depreciation
  // "available", and every line behind a finding is of this year.
  const json result = books.banner();
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result["recoverable"].empty()) << result["recoverable"].dump();
  for (const json& r : result["risks"]) {
    if (!r.contains("details") || r["category"] == "gst") continue;
    for (const json& line : r["details"]) EXPECT_GE(line["date"].get<std::string>(), "2026-04-01") << r.dump();
  }
}

}  // namespace
}  // namespace tarvelo::itest
