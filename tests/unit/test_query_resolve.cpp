// Query-bar resolution: intents, periods, entity scores and disambiguation,
// the reply envelope and the unknown-question log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/local_time.hpp"
#include "query/entity.hpp"
#include "query/intent.hpp"
#include "query/period.hpp"
#include "query/process.hpp"
#include "query/scope.hpp"
#include "query/unknown_log.hpp"
#include "report_fixtures.hpp"

namespace tarvelo::query {
namespace {

using testing::ReportTest;

// Each row pairs a token set with the intent classify_intent must return, or nullopt when no
// pattern fits. Rows that mix tokens show which pattern wins: GST with STOCK goes to
// redirect_stock, SALES with PURCHASE to sales_summary, and CONTACT_INFO beside LEDGER still gives
// party_ledger, not a contact intent.
TEST(QueryIntent, WorkedTable) {
  const std::vector<std::pair<TokenSet, std::optional<std::string>>> cases = {
      {{"ENTITY", "CASH"}, "party_balance"},
      {{"ENTITY", "BANK"}, "party_balance"},
      {{"ENTITY", "EXPENSE"}, "party_balance"},
      {{"ENTITY", "INCOME"}, "party_balance"},
      {{"ENTITY", "SALES"}, "sales_summary"},
      {{"ENTITY", "PURCHASE"}, "purchase_summary"},
      {{"ENTITY", "PROFIT"}, "profit_figure"},
      {{"ENTITY", "RECEIVABLE"}, "total_receivable"},
      {{"ENTITY", "GST"}, "redirect_gst"},
      {{"ENTITY", "STOCK"}, "redirect_stock"},
      {{"ENTITY", "LEDGER", "OUTSTANDING"}, "party_ledger"},
      {{"ENTITY", "CONTACT_INFO", "LEDGER"}, "party_ledger"},
      {{"ENTITY", "CONTACT_EMAIL", "CONTACT_PHONE"}, "party_phone"},
      {{"CASH", "BANK"}, "cash_bank_balance"},  // both asked: both answered
      {{"CASH", "OUTSTANDING"}, "cash_balance"},
      {{"OUTSTANDING"}, "balance_choice"},      // "what is the balance": a choice
      {{"GST", "PAYABLE"}, "gst_payable"},      // not the creditors' total
      {{"GST", "PERIOD", "LAST", "MONTH"}, "gst_payable"},
      {{"TDS", "PAYABLE"}, "tds_payable"},
      {{"TOP", "CUSTOMER"}, "top_customers_by_sales"},
      {{"TOP", "CUSTOMER", "OUTSTANDING"}, "top_debtors"},
      {{"TOP", "SUPPLIER", "OUTSTANDING"}, "top_creditors"},
      {{"SALES", "MONTHWISE"}, "sales_by_month"},
      {{"OWE", "CUSTOMER"}, "total_receivable"},
      {{"ENTITY", "OWE"}, "party_balance"},
      {{"GROSS"}, "profit_figure"},
      {{"SALES", "PURCHASE"}, "sales_summary"},
      {{"TOP", "RECEIVABLE", "PAYABLE"}, "top_debtors"},
      {{"TOP", "SALES"}, "top_customers_by_sales"},
      {{"TOP", "CUSTOMER", "SALES"}, "top_customers_by_sales"},
      {{"TOP", "EXPENSE", "SALES"}, "top_expenses"},
      {{"GST", "STOCK"}, "redirect_stock"},
      {{"CUSTOMER", "HOW_MUCH"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [tokens, intent] : cases) {
    std::string names;
    // The token names are joined so that a failing row shows which set it was; the loop itself
    // gives no other clue.
    for (const auto& t : tokens) names += t + " ";
    EXPECT_EQ(classify_intent(tokens), intent) << names;
  }
  // The pattern table is pinned at 57 entries, so adding or dropping a pattern means changing this
  // count along with the rows above.
  EXPECT_EQ(intent_patterns().size(), 57u);
}

// One pinned case: today is the ISO date the period is resolved against, from and to are the
// expected inclusive ends, and en and hi are the expected English and Hindi labels.
struct PeriodCase {
  std::string today;
  TokenSet tokens;
  std::string from, to, en, hi;
};

TEST(QueryPeriod, RulesOnPinnedDates) {
  // Weeks start on Monday: THIS WEEK on Monday 2026-01-12 covers only that day, and LAST WEEK
  // asked on Sunday 2026-01-18 is still 01-05 to 01-11. Years are April-to-March financial years,
  // so LAST YEAR on 2026-01-15 is 2024-04-01 to 2025-03-31. TODAY beats LAST MONTH, and the 2100
  // row shows the label's second year written in two digits as 00.
  const std::vector<PeriodCase> cases = {
      // 2026-01-12 is a Monday.
      {"2026-01-12", {"THIS", "WEEK"}, "2026-01-12", "2026-01-12", "this week", "is hafte"},
      {"2026-01-12", {"LAST", "WEEK"}, "2026-01-05", "2026-01-11", "last week", "pichle hafte"},
      {"2026-01-15", {"THIS", "WEEK"}, "2026-01-12", "2026-01-15", "this week", "is hafte"},
      {"2026-01-18", {"LAST", "WEEK"}, "2026-01-05", "2026-01-11", "last week", "pichle hafte"},  // a Sunday
      {"2026-01-15", {"LAST", "QUARTER"}, "2025-10-01", "2025-12-31", "last quarter", "pichli timahi"},
      {"2026-01-15", {"LAST", "YEAR"}, "2024-04-01", "2025-03-31", "last FY (2024-25)", "pichle FY"},
      {"2026-01-15", {"LAST", "MONTH"}, "2025-12-01", "2025-12-31", "last month (December 2025)",
       "pichle mahine (December 2025)"},
      {"2026-05-10", {"LAST", "MONTH"}, "2026-04-01", "2026-04-30", "last month (April 2026)",
       "pichle mahine (April 2026)"},
      {"2026-05-10", {"LAST", "YEAR"}, "2025-04-01", "2026-03-31", "last FY (2025-26)", "pichle FY"},
      {"2026-05-10", {"THIS", "QUARTER"}, "2026-04-01", "2026-05-10", "this quarter (QTD)", "is timahi"},
      {"2026-05-10", {"LAST", "QUARTER"}, "2026-01-01", "2026-03-31", "last quarter", "pichli timahi"},
      {"2026-11-30", {"LAST", "QUARTER"}, "2026-07-01", "2026-09-30", "last quarter", "pichli timahi"},
      {"2026-05-10", {"THIS", "MONTH"}, "2026-05-01", "2026-05-10", "this month (MTD)", "is mahine"},
      {"2026-03-01", {"LAST", "MONTH"}, "2026-02-01", "2026-02-28", "last month (February 2026)",
       "pichle mahine (February 2026)"},
      {"2026-03-01", {"TODAY", "LAST", "MONTH"}, "2026-03-01", "2026-03-01", "today", "aaj"},
      {"2026-03-01", {"YESTERDAY"}, "2026-02-28", "2026-02-28", "yesterday", "kal"},
      {"2100-04-02", {"LAST", "YEAR"}, "2099-04-01", "2100-03-31", "last FY (2099-00)", "pichle FY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today);
    auto period = resolve_period(c.tokens, Date::parse(c.today));
    // ASSERT ends the whole test on a missing period, so the checks below never read an empty
    // optional.
    ASSERT_TRUE(period);
    EXPECT_EQ(period->from.iso(), c.from);
    EXPECT_EQ(period->to.iso(), c.to);
    EXPECT_EQ(period->label_en, c.en);
    EXPECT_EQ(period->label_hi, c.hi);
  }
  // A bare unit with no THIS or LAST, a forward period, a lone calendar-year token and an empty
  // set all give no period.
  for (const TokenSet& tokens : std::vector<TokenSet>{{"YEAR"}, {"MONTH"}, {"QUARTER"}, {"NEXT", "MONTH"}, {"Y_2025"}, {}}) {
    EXPECT_FALSE(resolve_period(tokens, Date::parse("2026-05-10")));
  }
}

TEST(QueryPeriod, QuartersMonthsAndYearsAsPeopleSayThem) {
  struct Case {
    std::string today;
    TokenSet tokens;
    std::string from, to, label;  // the label starts so
  };
  // Quarters are financial: Q1 is April to June, so Q4 of FY 2025-26 is January to March 2026. A
  // quarter or month that has not begun yet falls back a year (Q3 asked on 2025-05-10 is October
  // to December 2024). Two month tokens make a range even with SINCE present. QUARTER with M12
  // picks the quarter holding December. LAST MONTH with N_3 on 2026-01-20 gives the three whole
  // months 2025-10-01 to 2025-12-31. TODAY beats Q2.
  const std::vector<Case> cases = {
      {"2026-01-20", {"Q2"}, "2025-07-01", "2025-09-30", "Q2 FY 2025-26"},
      {"2026-01-20", {"Q4"}, "2026-01-01", "2026-03-31", "Q4 FY 2025-26"},
      {"2025-05-10", {"Q3"}, "2024-10-01", "2024-12-31", "Q3 FY 2024-25"},  // not begun: last year's
      {"2026-01-20", {"Q1", "FY_2024"}, "2024-04-01", "2024-06-30", "Q1 FY 2024-25"},
      {"2026-01-20", {"Q2", "LAST", "YEAR"}, "2024-07-01", "2024-09-30", "Q2 FY 2024-25"},
      {"2026-01-20", {"M10"}, "2025-10-01", "2025-10-31", "October 2025"},
      {"2026-01-20", {"M02"}, "2025-02-01", "2025-02-28", "February 2025"},  // February 2026 has not begun
      {"2026-01-20", {"M02", "Y_2024"}, "2024-02-01", "2024-02-29", "February 2024"},
      {"2026-01-20", {"M10", "FY_2024"}, "2024-10-01", "2024-10-31", "October 2024"},
      {"2026-01-20", {"M04", "SINCE"}, "2025-04-01", "2026-01-20", "since April 2025"},
      {"2026-01-20", {"M04", "TILL_NOW"}, "2025-04-01", "2026-01-20", "since April 2025"},
      {"2026-01-20", {"M04", "M06", "SINCE"}, "2025-04-01", "2025-06-30", "April to June"},
      {"2026-01-20", {"M01", "M03"}, "2026-01-01", "2026-03-31", "January to March"},
      {"2026-01-20", {"QUARTER", "M12"}, "2025-10-01", "2025-12-31", "Q3 FY 2025-26"},
      {"2026-01-20", {"LAST", "MONTH", "N_3"}, "2025-10-01", "2025-12-31", "last 3 months"},
      {"2026-02-10", {"LAST", "MONTH", "N_2"}, "2025-12-01", "2026-01-31", "last 2 months"},
      {"2026-01-20", {"FY_2024"}, "2024-04-01", "2025-03-31", "FY 2024-25"},
      {"2026-01-20", {"FY_2025"}, "2025-04-01", "2026-03-31", "FY 2025-26"},
      {"2026-01-20", {"THIS", "YEAR"}, "2025-04-01", "2026-03-31", "FY 2025-26"},
      {"2026-01-20", {"LAST", "FY"}, "2024-04-01", "2025-03-31", "last FY (2024-25)"},
      {"2026-01-20", {"TODAY", "Q2"}, "2026-01-20", "2026-01-20", "today"},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& t : c.tokens) names += t + " ";
    SCOPED_TRACE(c.today + " " + names);
    auto period = resolve_period(c.tokens, Date::parse(c.today));
    ASSERT_TRUE(period);
    EXPECT_EQ(period->from.iso(), c.from);
    EXPECT_EQ(period->to.iso(), c.to);
    // Only the start of label_en is compared, so extra text after the expected label does not fail
    // the row.
    EXPECT_EQ(period->label_en.substr(0, c.label.size()), c.label);
  }
}

TEST(QueryPeriod, UnreadPeriodWordsAreNoticed) {
  const auto today = Date::parse("2026-01-20");
  // period_unread is true for token sets that hold period words resolve_period cannot use, such as
  // a bare MONTH, NEXT QUARTER, a lone Y_2025 or a lone LAST. Sets it can read, or sets with no
  // period word at all, give false.
  const std::vector<std::pair<TokenSet, bool>> cases = {
      {{"MONTH"}, true},  {{"NEXT", "QUARTER"}, true}, {{"Y_2025"}, true}, {{"LAST"}, true},
      {{"YTD"}, false},   {{"TILL_NOW"}, false},      {{"Q2"}, false},     {{"SALES"}, false}, {{}, false},
  };
  for (const auto& [tokens, unread] : cases) {
    std::string names;
    for (const auto& t : tokens) names += t + " ";
    EXPECT_EQ(period_unread(tokens, today), unread) << names;
  }
}

TEST(QueryPeriod, DefaultsToTheProjectClock) {
  testing::freeze_on("2026-05-10");
  // With no date passed, resolve_period takes today from the project clock that freeze_on pins.
  auto period = resolve_period({"TODAY"});
  // The clock is reset before the ASSERT below: a failing ASSERT returns early and would otherwise
  // leave the clock frozen for later tests.
  clock::reset();
  ASSERT_TRUE(period);
  EXPECT_EQ(period->from.iso(), "2026-05-10");
}

TEST(QueryScope, FirmPrefixAndLabel) {
  // _firm_prefix gives "[name] " only when the scope holds more than one company and that company
  // has a non-empty name. An unknown id, a one-company scope or no scope gives "". firm_label
  // falls back to "Company <id>" when the name is empty.
  const Scope two = std::vector<ScopeCompany>{{1, "Alpha & Co"}, {2, ""}};
  const Scope one = std::vector<ScopeCompany>{{1, "Alpha & Co"}};
  EXPECT_EQ(_firm_prefix(1, two), "[Alpha & Co] ");
  EXPECT_EQ(_firm_prefix(2, two), "");
  EXPECT_EQ(_firm_prefix(3, two), "");
  EXPECT_EQ(_firm_prefix(1, one), "");
  EXPECT_EQ(_firm_prefix(1, std::nullopt), "");
  EXPECT_EQ(firm_label(1, two), "[Alpha & Co]");
  EXPECT_EQ(firm_label(2, two), "Company 2");
  EXPECT_EQ(_scope_ids(7, std::nullopt), std::vector<int64_t>{7});
  // With a scope, _scope_ids returns every scope id and ignores the id passed in (7 is not among
  // them). Without a scope it returns just that id.
  EXPECT_EQ(_scope_ids(7, two), (std::vector<int64_t>{1, 2}));
}

// ReportTest supplies add_ledger, company_id_ and the database the entity lookups read.
class QueryEntity : public ReportTest {};

TEST_F(QueryEntity, ScoresAndOrder) {
  add_ledger("Ramesh", "Sundry Debtors", -5000);
  add_ledger("Ramesh Traders", "Sundry Debtors", -100);
  add_ledger("Shree Ramesh Steel", "Sundry Creditors", 200);
  add_ledger("Gupta Ramesh Kumar", "Sundry Debtors", 0);
  add_ledger("Kumar Gupta", "Sundry Debtors", 0);
  add_ledger("Unrelated", "Sundry Debtors", 0);
  // "Ramesh" matches four names; "Kumar Gupta" and "Unrelated" do not. By elimination, the 80 at
  // index 1 is "Ramesh Traders", where the word opens the name. An exact name scores 100.
  auto matches = resolve_entity(company_id_, std::nullopt, {"ramesh"});
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0].name, "Ramesh");
  EXPECT_EQ(matches[0].score, 100);
  EXPECT_EQ(matches[1].score, 80);
  // "Gupta Ramesh Kumar" and "Shree Ramesh Steel" both contain it: 60 each, by name.
  EXPECT_EQ(matches[2].name, "Gupta Ramesh Kumar");
  EXPECT_EQ(matches[3].name, "Shree Ramesh Steel");
  EXPECT_EQ(matches[3].score, 60);
  // A lone top score of 100 settles the choice, although three other names also matched.
  EXPECT_FALSE(_needs_disambiguation(matches));  // exact name wins

  // Shared words: one word 55, two words 60.
  auto shared = resolve_entity(company_id_, std::nullopt, {"kumar", "xyz"});
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].score, 55);
  auto two = resolve_entity(company_id_, std::nullopt, {"kumar", "abc", "gupta"});
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two[0].score, 60);
  // No words give no matches. An empty scope list also gives none, unlike nullopt, which means
  // just company_id_.
  EXPECT_EQ(resolve_entity(company_id_, std::nullopt, {}).size(), 0u);
  EXPECT_EQ(resolve_entity(company_id_, Scope(std::vector<ScopeCompany>{}), {"ramesh"}).size(), 0u);
}

// The names are folded and indexed once per company; a ledger added, or the
// ledgers replaced as a sync replaces them, are found by the next question.
TEST_F(QueryEntity, NamesFollowTheLedgerTable) {
  // The 300 filler names share no word with any query below, so only the named ledgers can ever
  // come back.
  for (int i = 0; i < 300; ++i) add_ledger("Party " + std::to_string(10000 + i), "Sundry Debtors", 0);
  add_ledger("Mehta Stores", "Sundry Debtors", -10);
  auto names = [&](std::vector<std::string> words) {
    std::vector<std::string> out;
    for (const auto& match : resolve_entity(company_id_, std::nullopt, words)) out.push_back(match.name);
    return out;
  };
  // "stores" matches exactly and "mehra" is one edit from "mehta", so the fuzzy word still finds
  // the name, and none of the filler rows join it.
  EXPECT_EQ(names({"mehra", "stores"}), std::vector<std::string>{"Mehta Stores"});  // one edit
  EXPECT_TRUE(names({"gupta"}).empty());

  // A ledger added after the first question is found by the next one, so the name index cannot be
  // a snapshot taken once.
  add_ledger("Gupta & Sons", "Sundry Creditors", 20);
  EXPECT_EQ(names({"gupta"}), std::vector<std::string>{"Gupta & Sons"});

  {
    auto db = store::get_db();
    // The rows are deleted with plain SQL, outside add_ledger, and the db handle lives only inside
    // this block.
    store::execute(db, "DELETE FROM ledgers WHERE company_id = ?", company_id_);
  }
  add_ledger("Mehta Steel", "Sundry Debtors", -10);
  EXPECT_EQ(names({"mehta"}), std::vector<std::string>{"Mehta Steel"});
  EXPECT_TRUE(names({"gupta"}).empty());
}

TEST_F(QueryEntity, AtMostTenAndDisambiguation) {
  // Balances run 0, -1000, -2000 and so on, so "Ramesh Branch 10" has a zero balance and each
  // later branch has a larger receivable.
  for (int i = 0; i < 12; ++i) add_ledger("Ramesh Branch " + std::to_string(10 + i), "Sundry Debtors", -1000.0 * i);
  auto matches = resolve_entity(company_id_, std::nullopt, {"ramesh"});
  // Twelve names match, but resolve_entity returns at most ten.
  ASSERT_EQ(matches.size(), 10u);
  EXPECT_EQ(matches[0].name, "Ramesh Branch 10");
  EXPECT_TRUE(_needs_disambiguation(matches));
  json reply = _disambiguation_reply(matches, {"ramesh"}, "en");
  EXPECT_EQ(reply["intent_override"], "disambiguate");
  // Of the ten matches only eight become candidates, and the header below counts those eight, not
  // ten. A disambiguation reply carries no data key.
  EXPECT_EQ(reply["candidates"].size(), 8u);
  EXPECT_FALSE(reply.contains("data"));
  const std::string answer = reply["answer"];
  EXPECT_EQ(answer.substr(0, answer.find('\n')), "\"ramesh\" — 8 matches found. Pick one:");
  EXPECT_NE(answer.find("\n  (1) Ramesh Branch 10 — Sundry Debtors\n"), std::string::npos);  // zero: no label
  // A balance of -1000 is labelled as receivable with the ₹ sign and a thousands separator.
  EXPECT_NE(answer.find("\n  (2) Ramesh Branch 11 — Sundry Debtors · ₹1,000 receivable"), std::string::npos);
  // The same matches with lang "hi" change only the wording of the header.
  json hindi = _disambiguation_reply(matches, {"ramesh"}, "hi");
  const std::string hindi_answer = hindi["answer"];
  EXPECT_EQ(hindi_answer.substr(0, hindi_answer.find('\n')), "\"ramesh\" — 8 matches mile. Kaunsa chahiye?");
}

TEST(QueryDisambiguation, Thresholds) {
  // Builds matches that carry only a score, so this test exercises the thresholds alone.
  auto with = [](std::vector<int> scores) {
    std::vector<Match> matches;
    for (int s : scores) {
      Match match;
      match.score = s;
      matches.push_back(match);
    }
    return _needs_disambiguation(matches);
  };
  // A single match, or a top score of 100, never asks. A lead of 20 (80 over 60) settles it. A tie
  // at 80, or a lead of 10 or 5 under 80, asks the user to pick.
  EXPECT_TRUE(with({80, 80}));
  EXPECT_FALSE(with({80, 60}));
  EXPECT_TRUE(with({60, 55}));
  EXPECT_TRUE(with({70, 60}));
  EXPECT_FALSE(with({100, 100}));
  EXPECT_FALSE(with({80}));
}

TEST(QueryCandidate, LinkEncodesTwiceAndLabelsTheSide) {
  Match m;
  m.id = 4;
  m.company_id = 2;
  m.company_name = "Alpha";
  m.name = "Cash 2%CD / A&B";
  m.group = "Sundry Creditors";
  m.balance = 1234567.4;
  json c = _to_candidate(m, "hi");
  // The name is percent-encoded twice, so "%" becomes %25 and then %2525, and a space becomes %20
  // and then %2520. The company_id query is added unencoded.
  EXPECT_EQ(c["url"], "/reports/ledger/Cash%25202%2525CD%2520%252F%2520A%2526B?company_id=2");
  // A positive balance of 1234567.4 is rounded and grouped in the Indian style as 12,34,567. In
  // Hindi a positive balance reads "dena hai", a negative one "receivable", and zero gives an
  // empty label.
  EXPECT_EQ(c["balance_label"], "₹12,34,567 dena hai");
  EXPECT_EQ(c["company_name"], "Alpha");
  m.balance = -10;
  EXPECT_EQ(_to_candidate(m, "en")["balance_label"], "₹10 receivable");
  m.balance = 0;
  EXPECT_EQ(_to_candidate(m, "en")["balance_label"], "");
}

class QueryProcess : public ReportTest {
 protected:
  // Each test points LOG_PATH into the fixture's own directory dir_, so the unknown-question log
  // starts empty for every test.
  void SetUp() override {
    ReportTest::SetUp();
    Config c = config();
    c.LOG_PATH = (dir_ / "tarvelo.log").string();
    set_config(c);
  }
  std::vector<std::string> log_lines() {
    // If the log file does not exist the stream fails, getline reads nothing and the result is
    // empty, which EnvelopeOfAnAnswer relies on.
    std::ifstream file(unknown_log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(QueryProcess, UnknownRepliesAndTheLog) {
  testing::freeze_on("2026-05-10");
  // Text that is only spaces is refused as empty_query with no intent or answer keys at all.
  json blank = process_query(company_id_, "   ");
  EXPECT_EQ(blank, (json{{"ok", false}, {"error", "empty_query"}}));

  json none = process_query(company_id_, " hello xy ");
  EXPECT_EQ(none["intent"], "unknown");
  EXPECT_EQ(none["answer"], "Didn't understand. Try: 'ramesh balance', 'cash balance', 'top debtors', 'total sales'");
  // With no tokens found, the reply leaves out tokens and scope, not just empties them.
  EXPECT_FALSE(none.contains("tokens"));
  EXPECT_FALSE(none.contains("scope"));

  json hindi = process_query(company_id_, "kal ka hai");  // YESTERDAY only: no rule
  EXPECT_EQ(hindi["intent"], "unknown");
  EXPECT_EQ(hindi["lang"], "hi");
  EXPECT_EQ(hindi["tokens"], json::array({"PERIOD", "YESTERDAY"}));
  EXPECT_EQ(hindi["answer"],
            "Samajh nahi aaya. Aap party balance, cash, sales, top debtors, ya reports ke baare mein pooch sakte hain.");

  // Only two lines result: " hello xy " wrote one for "xy", while "kal ka hai" and "hello" wrote
  // none because every word in them was known.
  process_query(company_id_, "hello");          // nothing unknown: no line
  process_query(company_id_, "a\nb\tzz  ok");   // short unknown words: a line
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 11), "2026-05-10T");
  // The first 26 characters hold the timestamp. The text follows trimmed, then the unknown words
  // joined by commas.
  EXPECT_EQ(lines[0].substr(26), " | hello xy | xy");
  // The newline and tab become single spaces, while the double space already in the text is kept.
  EXPECT_EQ(lines[1].substr(26), " | a b zz  ok | b,zz");  // "a" and "ok" are stop words
}

TEST_F(QueryProcess, EnvelopeOfAnAnswer) {
  add_ledger("Cash", "Cash-in-Hand", -2500);
  json reply = process_query(company_id_, "cash kitna");
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["intent"], "cash_balance");
  EXPECT_EQ(reply["lang"], "hi");
  EXPECT_EQ(reply["scope"], "single");
  EXPECT_EQ(reply["tokens"], json::array({"CASH", "HOW_MUCH"}));
  // A Hindi question gets lang "hi" but an English answer: the total, then one bullet per cash
  // ledger. An answered question writes no log line.
  EXPECT_EQ(reply["answer"], "Cash balance: ₹2,500\n  • Cash: ₹2,500");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(QueryProcess, RandomTextNeverBreaksIt) {
  add_ledger("Ram & Co", "Sundry Debtors", -100);
  add_ledger("Cash", "Cash-in-Hand", -50);
  // The fixed seed makes the 150 texts the same on every run. Each text has 1 to 9 pieces, some of
  // them malformed bytes or text shaped like SQL.
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"ram ", "co ", "cash ", "ka ", "\u0915\u093E ", "top ", "'; DROP TABLE ledgers; --",
                                           "%", "_", "\xC3", "\n", "last month ", "gst ", "email ", "\xF0\x9F\x98\x80"};
  for (int round = 0; round < 150; ++round) {
    std::string text;
    for (int i = 0; i < 1 + round % 9; ++i) text += pieces[random() % pieces.size()];
    json reply = process_query(company_id_, text);
    EXPECT_TRUE(reply.contains("ok")) << text;
    // A strict dump throws on invalid UTF-8, so every reply must hold valid text whatever bytes
    // came in.
    EXPECT_NO_THROW(reply.dump(-1, ' ', false, json::error_handler_t::strict)) << text;
  }
  auto db = store::get_db();
  // The ledger count stays at the two added, so no question text changed the table.
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM ledgers")["n"], 2);
}

}  // namespace
}  // namespace tarvelo::query
