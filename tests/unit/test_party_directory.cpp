// Party directory: name normalisation, duplicate groups, group filter,
// literal search, last transaction dates and inactivity, on hand-made books.
#include <map>

#include <gtest/gtest.h>

#include "parties/directory.hpp"
#include "report_fixtures.hpp"
#include "store/accessors.hpp"

namespace tarvelo::testing {
namespace {

using parties::json;

// The key is what duplicates are grouped by. Case, spaces and punctuation are ignored. Whole-word
// company suffixes such as Pvt, Ltd, Private, Limited, Co, Company, Inc and LLP are dropped, while
// Sons is kept. A GSTIN-shaped code is removed only when it follows a hyphen. Non-ASCII letters
// vanish. A name made only of suffixes yields an empty key.
TEST(PartyNameNormalisation, KeysThatMakeOrBreakADuplicate) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"Mehta Traders Pvt Ltd", "mehtatraders"},
      {"MEHTA TRADERS PRIVATE LIMITED", "mehtatraders"},
      {"  Mehta Traders Pvt. Ltd.  ", "mehtatraders"},
      {"Mehta Traders - 27ABCDE1234F1Z5", "mehtatraders"},
      {"Mehta Traders-27abcde1234f1z5", "mehtatraders"},
      {"Mehta Traders 27ABCDE1234F1Z5", "mehtatraders27abcde1234f1z5"},  // no hyphen: not a suffix
      {"Mehta Traders - 12345", "mehtatraders12345"},                    // not GSTIN-shaped
      {"Co.", ""},
      {"Pvt Ltd & Co", ""},
      {"Ram & Co", "ram"},
      {"RAMCO", "ramco"},
      {"Tata Coffee Company", "tatacoffee"},  // "co" only as a whole word
      {"Gupta & Sons LLP", "guptasons"},
      {"Acme Inc", "acme"},
      {"शर्मा Traders", "traders"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parties::normalise_party_name(c.name), c.key) << c.name;
  }
}

// The boundary is inclusive: a date exactly 730 days back is still active, and 731 days back is
// inactive. An empty date, meaning no lines at all, counts as inactive.
TEST(PartyInactivity, CutOffAt730Days) {
  const Date today = *Date::parse("2026-03-15");
  EXPECT_FALSE(parties::is_inactive(today.add_days(-729).iso(), today));
  EXPECT_FALSE(parties::is_inactive(today.add_days(-730).iso(), today));
  EXPECT_TRUE(parties::is_inactive(today.add_days(-731).iso(), today));
  EXPECT_TRUE(parties::is_inactive("", today));
}

// Only the exact lowercase words pass. Other casings, unknown words and quote-laden text all
// collapse to "all".
TEST(PartyGroupFilter, UnknownValuesReadAsAll) {
  EXPECT_EQ(parties::normalise_group_filter("debtors"), "debtors");
  EXPECT_EQ(parties::normalise_group_filter("creditors"), "creditors");
  for (const char* other : {"", "all", "Debtors", "suppliers", "' OR 1=1 --"}) {
    EXPECT_EQ(parties::normalise_group_filter(other), "all") << other;
  }
}

// The fixture books are built from hand-made ledger masters, so each filter and search result can
// be checked by name.
class PartyDirectory : public ReportTest {
 protected:
  static json master(const std::string& name, const std::string& group, const std::string& gstin = "",
                     const std::string& address = "", const std::string& state = "") {
    return json{{"name", name}, {"parent", group}, {"primary_group", group}, {"gstin", gstin},
                {"address", address}, {"state_name", state}};
  }

  // There are nine masters: five debtors, three creditors and one Current Liabilities ledger. No
  // group filter should ever return that last one, which is why "all" yields 8.
  void SetUp() override {
    ReportTest::SetUp();
    store::save_ledger_masters(
        company_id_,
        {master("Mehta Traders Pvt Ltd", "Sundry Debtors", "27ABCDE1234F1Z5", "12 MG Road, Pune", "Maharashtra"),
         master("MEHTA TRADERS PRIVATE LIMITED", "Sundry Debtors", "", "Shop 4, Nagpur", "Maharashtra"),
         master("Ram & Co", "Sundry Creditors", "24AAACR5055K1Z1", "Plot 27, GIDC", "Gujarat"),
         master("RAMCO", "Sundry Creditors", "33AABCR1234Q1Z2", "Chennai", "Tamil Nadu"),
         master("100% Pure Oils", "Sundry Creditors", "", "Kochi", "Kerala"),
         master("Kumar_Sons", "Sundry Debtors", "", "Delhi", "Delhi"),
         master("Kumar Sons", "Sundry Debtors"),
         master("Co.", "Sundry Debtors"),
         master("Salary Payable", "Current Liabilities")});
  }

  static std::vector<std::string> names(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const json& r : rows) out.push_back(r["ledger_name"].get<std::string>());
    return out;
  }
};

TEST_F(PartyDirectory, GroupFilterKeepsDebtorsCreditorsOrBoth) {
  using V = std::vector<std::string>;
  // Rows come back in byte order of name. A space sorts before an underscore, and an uppercase
  // name sorts before its mixed-case twin.
  EXPECT_EQ(names(parties::get_ledger_masters(company_id_, "debtors")),
            (V{"Co.", "Kumar Sons", "Kumar_Sons", "MEHTA TRADERS PRIVATE LIMITED", "Mehta Traders Pvt Ltd"}));
  EXPECT_EQ(names(parties::get_ledger_masters(company_id_, "creditors")), (V{"100% Pure Oils", "RAMCO", "Ram & Co"}));
  // Anything else lists both kinds, never the other ledgers.
  EXPECT_EQ(parties::get_ledger_masters(company_id_, "nonsense").size(), 8u);
  EXPECT_EQ(parties::get_ledger_masters(company_id_, "all").size(), 8u);
}

// Matching is case-insensitive but otherwise literal. % and _ match only themselves, not any text,
// and quoted SQL fragments or markup find nothing. Name, GSTIN, address and state are all
// searched.
TEST_F(PartyDirectory, SearchIsLiteralOverNameGstinAddressAndState) {
  using V = std::vector<std::string>;
  struct Case {
    const char* search;
    V found;
  } cases[] = {
      // A GSTIN starting with Maharashtra's code, and an address holding 27.
      {"27", V{"Mehta Traders Pvt Ltd", "Ram & Co"}},
      {"%", V{"100% Pure Oils"}},
      {"_", V{"Kumar_Sons"}},
      {"mumbai' OR '1'='1", V{}},
      {"TAMIL", V{"RAMCO"}},
      {"nagpur", V{"MEHTA TRADERS PRIVATE LIMITED"}},
      {"<script>", V{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(parties::get_ledger_masters(company_id_, "all", c.search)), c.found) << c.search;
  }
  // The search is applied within the group filter. Among creditors, only the one whose address
  // holds 27 is left.
  EXPECT_EQ(names(parties::get_ledger_masters(company_id_, "creditors", "27")), (V{"Ram & Co"}));
}

// Groups come ordered by key, with their names in byte order. "Ram & Co" and "RAMCO" stay apart,
// because Co is dropped only as a whole word. A key held by a single party forms no group.
TEST_F(PartyDirectory, DuplicatesSpanDebtorsAndCreditorsWhateverTheFilter) {
  auto groups = parties::get_duplicate_parties(company_id_);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["normalized"], "kumarsons");
  EXPECT_EQ(groups[0]["parties"], (json{"Kumar Sons", "Kumar_Sons"}));
  EXPECT_EQ(groups[1]["normalized"], "mehtatraders");
  EXPECT_EQ(groups[1]["parties"], (json{"MEHTA TRADERS PRIVATE LIMITED", "Mehta Traders Pvt Ltd"}));
}

// Parties with different PANs are different persons, however alike their
// names; a credit limit is a magnitude however Tally signs it.
TEST_F(PartyDirectory, DuplicatesNeverCarryDifferentPansAndCreditLimitsArePositive) {
  // The helper builds a creditor master and sets a PAN and a credit limit on top of master().
  auto with = [](const std::string& name, const std::string& pan, double credit_limit) {
    json m = master(name, "Sundry Creditors");
    m["pan"] = pan;
    m["credit_limit"] = credit_limit;
    return m;
  };
  // All five names reduce to one key. Two PANs agree once trimmed and lowercased, one PAN differs,
  // and two names carry no PAN.
  store::save_ledger_masters(company_id_, {with("Sharma Steel", "AAAPS1111A", -50000),
                                           with("SHARMA STEEL PVT LTD", "AAAPS2222B", 0),
                                           with("Sharma Steel Ltd", " aaaps1111a ", 25000),
                                           with("Sharma Steel Co", "", 0),
                                           with("Sharma Steel Company", "", 0)});
  std::vector<json> sharma;
  for (const json& g : parties::get_duplicate_parties(company_id_)) {
    if (g["normalized"] == "sharmasteel") sharma.push_back(g);
  }
  // The one key splits into two groups: the pair whose PANs agree, and the pair without a PAN. The
  // name with a differing PAN joins neither.
  ASSERT_EQ(sharma.size(), 2u);
  EXPECT_EQ(sharma[0]["parties"], (json{"Sharma Steel", "Sharma Steel Ltd"}));
  EXPECT_EQ(sharma[1]["parties"], (json{"Sharma Steel Co", "Sharma Steel Company"}));

  // A limit stored as -50000 is listed as 50000.
  for (const json& row : parties::get_ledger_masters(company_id_, "creditors", "sharma")) {
    EXPECT_GE(row["credit_limit"].get<double>(), 0) << row["ledger_name"];
    if (row["ledger_name"] == "Sharma Steel") {
      EXPECT_EQ(row["credit_limit"].get<double>(), 50000);
    }
  }
}

// The date comes from the latest line of that exact ledger name in this company. Two names that
// share a normalised key keep separate dates. A ledger whose only line belongs to another company
// gets an empty date and so reads as inactive.
TEST_F(PartyDirectory, LastTransactionIsTheLatestLineOfThatLedgerInThisCompany) {
  freeze_on("2026-03-15");
  const Date today = tarvelo::today();
  const int64_t other = add_company("Other Books");
  add_line(today.add_days(-731).iso(), "Mehta Traders Pvt Ltd", -100);
  add_line(today.add_days(-800).iso(), "MEHTA TRADERS PRIVATE LIMITED", -100);
  add_line(today.add_days(-729).iso(), "MEHTA TRADERS PRIVATE LIMITED", -100);
  add_line(today.add_days(-730).iso(), "RAMCO", 100);
  add_line(today.add_days(-1).iso(), "Ram & Co", 100, other);  // another company's line

  std::map<std::string, std::pair<std::string, bool>> expected = {
      {"Mehta Traders Pvt Ltd", {today.add_days(-731).iso(), true}},
      {"MEHTA TRADERS PRIVATE LIMITED", {today.add_days(-729).iso(), false}},
      {"RAMCO", {today.add_days(-730).iso(), false}},
      {"Ram & Co", {"", true}},
  };
  for (const json& row : parties::get_ledger_masters(company_id_)) {
    auto it = expected.find(row["ledger_name"].get<std::string>());
    if (it == expected.end()) continue;
    SCOPED_TRACE(it->first);
    EXPECT_EQ(row["last_transaction_date"], it->second.first);
    EXPECT_EQ(parties::is_inactive(row["last_transaction_date"].get<std::string>(), today), it->second.second);
  }
}

// The second ledger of the same name sits in another company with 999, and it must not appear in
// or add to this company's map.
TEST_F(PartyDirectory, BalancesComeFromTheLedgersOfThisCompany) {
  add_ledger("Ram & Co", "Sundry Creditors", 45000.5);
  add_ledger("Ram & Co", "Sundry Creditors", 999, 0, 0, "", add_company("Other Books"));
  auto balances = parties::get_ledger_balances(company_id_);
  EXPECT_EQ(balances.size(), 1u);
  EXPECT_DOUBLE_EQ(balances.at("Ram & Co"), 45000.5);
}

}  // namespace
}  // namespace tarvelo::testing
