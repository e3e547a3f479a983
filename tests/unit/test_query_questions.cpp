// The query bar against a table of questions as people type them (English,
// Hinglish and Devanagari), on the simulator's sample company synced into a
// fresh store with the clock fixed on 20 January 2026.
//
// Each line of tests/data/query_questions.tsv holds a question, the intent it
// must get, the period it must cover ("ytd" for none, "unread" for a period
// word that must be said back, "-" when no period applies, else
// "YYYY-MM-DD..YYYY-MM-DD") and what to check of the answer. Every figure is
// checked against the report function that shows the same measure for the
// same period (the profit and loss statement, the GST summary, the cash and
// bank page, the outstanding page), and the sales and expense figures are
// reconciled once more against the stored lines and the expense page.
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "format/indian.hpp"
#include "gst/summary.hpp"
#include "query/entity.hpp"
#include "query/process.hpp"
#include "reports/cash_bank.hpp"
#include "reports/expenses.hpp"
#include "reports/outstanding.hpp"
#include "reports/profit_and_loss.hpp"
#include "store/db.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/sim_server.hpp"
#include "tally/company_sync.hpp"
#include "test_support.hpp"

namespace tarvelo::query {
namespace {

using json = nlohmann::ordered_json;

// The single date used both to freeze the clock and to generate the sample company, so period
// words and the data agree.
const Date kToday{2026, 1, 20};

// line is the line's number in the file, including skipped lines, so that failure messages point
// at the right line.
struct Question {
  int line = 0;
  std::string text, intent, period, check;
};

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  // std::getline yields no trailing empty field: "a\tb\t" gives two fields, while "a\t\tb" gives
  // three with an empty middle one.
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  return fields;
}

std::vector<Question> read_questions() {
  // If the file fails to open, the result is simply empty, and the size assertion in the test
  // catches that.
  std::ifstream file(QUERY_QUESTIONS_FILE);
  std::vector<Question> questions;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    // Blank lines and lines starting with # are still counted, so that line numbers match the
    // file.
    if (line.empty() || line[0] == '#') continue;
    const auto fields = split_tabs(line);
    // A line with the wrong field count is recorded as a failure and skipped, so the other
    // questions still run.
    if (fields.size() != 4) {
      ADD_FAILURE() << "line " << number << " has " << fields.size() << " fields: " << line;
      continue;
    }
    questions.push_back({number, fields[0], fields[1], fields[2], fields[3]});
  }
  return questions;
}

// Missing, null or string values become NaN, which fails same_money because every comparison with
// NaN is false.
double num(const json& value) { return value.is_number() ? value.get<double>() : std::nan(""); }

// The tolerance is half a paisa, so values that differ only by floating-point rounding still count
// as equal.
bool same_money(double a, double b) { return std::fabs(a - b) < 0.005; }

// The sign is dropped: both −1500 and 1500 must appear in the answer as "₹" followed by
// format_inr(1500).
std::string rupees(double amount) { return "₹" + format::format_inr(std::fabs(amount)); }

class QueryQuestions : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The clock is frozen before the company is generated, so "this year" and similar words
    // resolve against kToday.
    clock::freeze(to_time_point(kToday));
    sim::GeneratorOptions options = sim::sample_options(kToday);
    sim::Simulator simulator({sim::generate_company(options)});
    // Port 0 lets the simulator pick a free port; it is served on a thread while sync_company
    // talks to it.
    const int port = simulator.listen(0);
    std::thread serving([&] { simulator.run(); });
    const json result = tally::sync_company(port, options.name);
    simulator.stop();
    // The thread is stopped and joined before the assertion, because an early return from ASSERT
    // would otherwise destroy a joinable std::thread and call std::terminate.
    serving.join();
    ASSERT_FALSE(result.is_null());
    company_ = result["company_id"].get<int64_t>();
  }

  // The statement for the reply's period, or the year to date.
  json statement(const json& data) const {
    // A reply carrying an explicit period is checked against the statement for that period;
    // otherwise it is checked against the year-to-date statement.
    if (data["from"].is_string()) {
      return reports::get_pl_data_for_period(company_, data["from"].get<std::string>(), data["to"].get<std::string>());
    }
    return reports::get_pl_data(company_);
  }

  // Sum of the stored lines of the ledgers filed under `group` or a group
  // below it, signed as stored.
  double lines_under(const std::string& group, const std::string& from, const std::string& to) const {
    // The recursive CTE starts from `group` and walks down through its child groups, with UNION
    // dropping repeats; SQLite's TOTAL gives 0.0 when no lines match, so the get<double> below
    // works.
    auto db = store::get_db();
    const auto row = store::query_one(
        db,
        "WITH RECURSIVE tree(name) AS (SELECT ? UNION SELECT g.name FROM groups_tally g JOIN tree t ON g.parent = t.name "
        "WHERE g.company_id = ?) SELECT TOTAL(v.amount) AS s FROM voucher_ledger_entries v JOIN ledgers l ON "
        "l.company_id = v.company_id AND l.name = v.ledger_name WHERE v.company_id = ? AND v.date BETWEEN ? AND ? "
        "AND l.primary_group IN (SELECT name FROM tree)",
        group, company_, company_, from, to);
    return row["s"].get<double>();
  }

  // Empty when the reply holds; else what is wrong.
  std::string verify(const Question& q, json reply) const;

  int64_t company_ = 0;
};

// Collects every fault as a "; "-terminated phrase instead of stopping at the first, so one
// failure line shows all that is wrong.
std::string QueryQuestions::verify(const Question& q, json reply) const {
  std::ostringstream fault;
  if (reply["intent"] != q.intent) fault << "intent " << reply["intent"] << " not " << q.intent << "; ";
  // data is a non-const copy, so indexing a missing key adds a null; absent fields then read as
  // null and num() turns them into NaN.
  json data = reply.contains("data") && reply["data"].is_object() ? reply["data"] : json::object();
  const std::string answer = reply.value("answer", "");

  // The period.
  const bool said_back = answer.find("I read this as the year to date") != std::string::npos ||
                         answer.find("ise saal ki shuruaat se ab tak ka maana") != std::string::npos;
  if (q.period == "ytd" || q.period == "unread") {
    // month_sales and top_customers always carry a period in their data, even when the question
    // named none.
    if (data.contains("from") && !data["from"].is_null() && q.check != "month_sales" && q.check != "top_customers") {
      fault << "period " << data["from"] << " where none was asked; ";
    }
    // The period must be said back exactly when the table marks it "unread", never for "ytd".
    if (said_back != (q.period == "unread")) fault << (said_back ? "period said back wrongly; " : "period not said back; ");
  } else if (q.period != "-") {
    // The field has the form "YYYY-MM-DD..YYYY-MM-DD": the first 10 characters are the start, and
    // everything after offset 12 (past "..") is the end.
    const std::string from = q.period.substr(0, 10), to = q.period.substr(12);
    if (data.value("from", json()) != from || data.value("to", json()) != to) {
      fault << "period " << data.value("from", json()) << ".." << data.value("to", json()) << " not " << q.period << "; ";
    }
    if (said_back) fault << "period said back wrongly; ";
  }

  // The figure, against the report function for the same period.
  const std::string& check = q.check;
  // Passing requires both the figure within tolerance and the same amount written in the answer's
  // text.
  auto expect_money = [&](double got, double want, const char* what) {
    if (!same_money(got, want)) fault << what << " " << got << " not " << want << "; ";
    if (answer.find(rupees(want)) == std::string::npos) fault << "answer lacks " << rupees(want) << "; ";
  };
  if (check == "net_profit" || check == "gross_profit") {
    const json pl = statement(data);
    const double want = check == "net_profit" ? num(pl["pnl"]["np_curr"]) : num(pl["trading"]["gp_curr"]);
    expect_money(num(data["profit"]), want, check.c_str());
    if (data["measure"] != check) fault << "measure " << data["measure"] << "; ";
  } else if (check == "sales" || check == "purchases" || check == "expenses" || check == "other_income") {
    const json pl = statement(data);
    double want = 0;
    if (check == "sales") want = num(pl["trading"]["sales_curr"]);
    if (check == "purchases") want = num(pl["trading"]["purchases_curr"]);
    // Expenses are direct plus indirect expenses; purchases are a separate check.
    if (check == "expenses") want = num(pl["trading"]["direct_exp_curr"]) + num(pl["pnl"]["indirect_exp_curr"]);
    if (check == "other_income") want = num(pl["pnl"]["indirect_income_curr"]);
    expect_money(num(data["total"]), want, check.c_str());
    // Reconciliation runs only when the reply has an explicit period, since lines_under needs both
    // bounds.
    if (data["from"].is_string()) {
      // Reconciled with the stored lines and, for expenses, the expense page.
      const std::string from = data["from"], to = data["to"];
      if (check == "sales" && !same_money(want, lines_under("Sales Accounts", from, to))) {
        fault << "statement's sales differ from the lines; ";
      }
      if (check == "expenses") {
        // The stored lines are negated before comparing, because the statement's expense figure
        // has the opposite sign to the lines.
        const double lines = -(lines_under("Direct Expenses", from, to) + lines_under("Indirect Expenses", from, to));
        double page = 0;
        for (const json& row : reports::get_expense_comparison_for_period(company_, from, to)) {
          // The expense page also lists Purchase Accounts ledgers, which are left out to match the
          // statement's expenses.
          if (row["primary_group"] != "Purchase Accounts") page += num(row["closing_balance"]);
        }
        if (!same_money(want, lines) || !same_money(want, page)) fault << "expenses differ from lines or page; ";
      }
    }
  } else if (check == "gst_payable") {
    const json summary = data["from"].is_string() ? gst::get_gst_summary_for_period(company_, data["from"], data["to"])
                                                  : gst::get_gst_summary(company_);
    expect_money(num(data["total"]), num(summary["net_payable"]), "gst");
  } else if (check == "cash" || check == "bank" || check == "cash_bank") {
    // Cash and bank are current balances, so they are checked regardless of any period in the
    // reply.
    const json balances = reports::get_cashbank_balances(company_);
    const double cash = num(balances["total_cash"]), bank = num(balances["total_bank"]);
    const double want = check == "cash" ? cash : check == "bank" ? bank : cash + bank;
    expect_money(num(data["total"]), want, check.c_str());
  } else if (check == "receivable" || check == "payable") {
    const json summary = reports::get_outstanding_with_aging(company_)["summary"];
    expect_money(num(data["total"]), num(summary[check == "receivable" ? "total_receivable" : "total_payable"]),
                 check.c_str());
  } else if (check == "tds") {
    // TDS is the sum of closing balances of the GST summary's tax ledgers whose names contain
    // "TDS", taken for the whole year.
    double want = 0;
    const json summary = gst::get_gst_summary(company_);
    for (const json& row : summary["tax_ledgers"]) {
      if (row["name"].get<std::string>().find("TDS") != std::string::npos) want += num(row["closing_balance"]);
    }
    expect_money(num(data["total"]), want, "tds");
  } else if (check == "month_sales") {
    double total = 0;
    for (const json& month : data["months"]) {
      const std::string ym = month["month"];
      const Date first = *Date::parse(ym + "-01");
      Date last{first.year, first.month, days_in_month(first.year, first.month)};
      // Each month is clipped to the reply's period, and ISO strings compare in date order: with
      // from 2025-12-15, December runs from 2025-12-15 to 2025-12-31.
      const std::string from = std::max(first.iso(), data["from"].get<std::string>());
      const std::string to = std::min(last.iso(), data["to"].get<std::string>());
      const double want = num(reports::get_pl_data_for_period(company_, from, to)["trading"]["sales_curr"]);
      if (!same_money(num(month["amount"]), want)) fault << ym << " sales " << month["amount"] << " not " << want << "; ";
      total += want;
    }
    // The total must equal the sum of the per-month statement sales, not just each month on its
    // own.
    expect_money(num(data["total"]), total, "month-wise total");
    if (data["months"].empty()) fault << "no months; ";
  } else if (check == "top_customers") {
    auto db = store::get_db();
    // Recomputes the top five debtors billed in Sales vouchers within the reply's period, with
    // totals negated so they come out positive; ties are broken by name, as the reply is expected
    // to do.
    const auto rows = store::query(db,
        "SELECT v.ledger_name AS name, -SUM(v.amount) AS total FROM voucher_ledger_entries v JOIN ledgers l ON "
        "l.company_id = v.company_id AND l.name = v.ledger_name WHERE v.company_id = ? AND v.voucher_type = 'Sales' "
        "AND l.primary_group = 'Sundry Debtors' AND v.date BETWEEN ? AND ? GROUP BY v.ledger_name "
        "ORDER BY total DESC, v.ledger_name LIMIT 5",
        company_, data.value("from", ""), data.value("to", ""));
    // An empty recomputation is a fault too, so a period with no sales cannot pass by matching
    // nothing.
    if (rows.empty() || data["rows"].size() != rows.size()) fault << "top customers count; ";
    for (size_t i = 0; i < rows.size() && i < data["rows"].size(); ++i) {
      if (data["rows"][i]["ledger_name"] != rows[i]["name"] || !same_money(num(data["rows"][i]["total"]), num(rows[i]["total"]))) {
        fault << "top customer " << i << "; ";
      }
    }
  } else if (check == "top_debtors" || check == "top_creditors") {
    auto db = store::get_db();
    // The largest non-zero balance by absolute size, with ties broken by id; only the reply's
    // first row is compared.
    const auto first = store::query_one(db,
        "SELECT name FROM ledgers WHERE company_id = ? AND primary_group = ? AND closing_balance != 0 "
        "ORDER BY ABS(closing_balance) DESC, id LIMIT 1",
        company_, check == "top_debtors" ? "Sundry Debtors" : "Sundry Creditors");
    if (data["rows"].empty() || data["rows"][0]["name"] != first["name"]) fault << "top row; ";
  } else if (check.rfind("ledger:", 0) == 0) {
    const std::string name = check.substr(7);
    if (data["ledger_name"] != name) fault << "ledger " << data["ledger_name"] << " not " << name << "; ";
    // With a period, the expected figure is the ledger's row in that period's statement, and the
    // last match across income and expenses wins; signs are ignored because the two sides are
    // signed differently.
    if (data["from"].is_string()) {
      double want = 0;
      const json pl = reports::get_pl_data_for_period(company_, data["from"], data["to"]);
      for (const char* side : {"income", "expenses"}) {
        for (const json& group : pl[side]) {
          for (const json& row : group["ledgers"]) {
            if (row["name"] == name) want = num(row["closing_balance"]);
          }
        }
      }
      expect_money(std::fabs(num(data["figure"])), std::fabs(want), "ledger figure");
    } else if (data.contains("figure")) {
      auto db = store::get_db();
      const auto row = store::query_one(db, "SELECT closing_balance FROM ledgers WHERE company_id = ? AND name = ?",
                                        company_, name);
      expect_money(num(data["figure"]), num(row["closing_balance"]), "ledger balance");
    }
  } else if (check.rfind("field:", 0) == 0) {
    // The check has the form "field:<key>:<ledger>"; the ledger name is everything after the
    // second colon, so it may itself contain colons.
    const size_t colon = check.find(':', 6);
    const std::string key = check.substr(6, colon - 6), name = check.substr(colon + 1);
    json master = get_party_master(company_, name);
    if (data["ledger_name"] != name) fault << "ledger " << data["ledger_name"] << " not " << name << "; ";
    // For bank details, the stored account number must appear in the answer's text instead of
    // matching a value field.
    if (key == "bank") {
      const std::string account = master.value("bank_account_number", "");
      if (account.empty() || answer.find(account) == std::string::npos) fault << "account number missing; ";
    } else if (master.is_null() || data.value("value", json()) != master[key]) {
      fault << key << " " << data.value("value", json()) << "; ";
    }
  } else if (check == "choice") {
    // An ambiguous question passes if the reply offers either candidates or choices.
    if (!reply.contains("candidates") && !reply.contains("choices")) fault << "no choices offered; ";
  } else if (check.rfind("redirect:", 0) == 0) {
    if (reply.value("redirect", "") != check.substr(9)) fault << "redirect " << reply.value("redirect", json()) << "; ";
  } else if (check == "nomatch") {
    if (answer.find("No account name matches") == std::string::npos && answer.find("naam ka koi account nahi") == std::string::npos) {
      fault << "does not say no account matches; ";
    }
  } else if (check != "none") {
    fault << "unknown check " << check << "; ";
  }
  return fault.str();
}

TEST_F(QueryQuestions, EveryQuestionAnsweredRight) {
  const std::vector<Question> questions = read_questions();
  // The floor on the count makes a missing or truncated questions file fail outright instead of
  // passing with nothing checked.
  ASSERT_GE(questions.size(), 150u);
  int right = 0;
  for (const Question& q : questions) {
    const json reply = process_query(company_, q.text);
    const std::string fault = verify(q, reply);
    if (fault.empty()) {
      ++right;
    } else {
      ADD_FAILURE() << "line " << q.line << " \"" << q.text << "\": " << fault << "\n  answer: " << reply.value("answer", "");
    }
  }
  // The tally is printed even when some questions fail, to show how close the run came.
  std::printf("[query table] %d of %zu questions answered right\n", right, questions.size());
}

}  // namespace
}  // namespace tarvelo::query
