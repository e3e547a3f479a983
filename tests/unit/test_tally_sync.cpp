// Fetchers and the company sync against a fake Tally over real HTTP.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "config/config.hpp"
#include "demo/demo_data.hpp"
#include "fake_tally.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "tally/company_sync.hpp"
#include "tally/fetchers.hpp"
#include "tally/xml_client.hpp"
#include "test_support.hpp"

namespace tarvelo::tally {
namespace {

using store::json;
using testing::FakeTally;
using testing::TallyRequest;

// Amounts are kept as text in exactly the form the fake Tally sends them.
struct Line {
  std::string ledger;
  std::string amount;
};
struct Voucher {
  // The date is kept as a yyyymmdd string so that plain string comparison orders it, as answer
  // relies on when filtering by range.
  std::string date;  // yyyymmdd
  std::string type;
  std::string number;
  std::vector<Line> lines;
};
struct Group {
  // Balances are text and may use Indian digit grouping, such as "8,20,000.00".
  std::string name, parent, closing, opening;
};
struct Ledger {
  // A closing of "-" leaves the CLOSINGBALANCE element out entirely. An empty closing sends the
  // element with no value.
  std::string name, group, parent, opening, closing;  // closing "-" = element absent
};

// Books of one company as the fake Tally serves them.
struct Books {
  // The default name contains an ampersand, so every request exercises XML escaping of the
  // company.
  std::string company = "A & B Traders";
  std::vector<Group> groups;
  // prev_groups is served when a GroupBal request carries a from date.
  std::vector<Group> prev_groups;
  std::vector<Ledger> ledgers;
  // prev_closings is only used in answers to PrevLedgers requests.
  std::map<std::string, std::string> prev_closings;  // ledger -> closing in the previous year
  std::vector<Voucher> vouchers;
  std::set<std::string> failing_months;  // SVFROMDATE values answered with HTTP 500
  // When set, GroupBal requests get no answer, which the fake turns into a failure.
  bool fail_groups = false;
  // masters_xml is placed unchanged inside the envelope for LedgerMasterDetails requests.
  std::string masters_xml;
};

std::string escape(const std::string& s) { return xml_escape(s); }

// yyyymmdd of a request-form date.
std::string request_to_digits(const std::string& date) {
  // The date has the form day-month name-year; for example "1-Jun-2025" gives a=1 and b=5, so day
  // is 1, month is 6, and the result is "20250601". The input must contain two dashes.
  size_t a = date.find('-'), b = date.find('-', a + 1);
  int day = std::stoi(date.substr(0, a));
  int month = month_number(date.substr(a + 1, b - a - 1));
  return fmt::format("{}{:02}{:02}", date.substr(b + 1), month, day);
}

// This is the envelope shape the fetchers parse; every collection is wrapped in it.
std::string envelope(const std::string& inner) { return "<ENVELOPE><BODY><DATA><COLLECTION>" + inner + "</COLLECTION></DATA></BODY></ENVELOPE>"; }

// Voucher types and ledger names are escaped. The date and number are inserted as they are.
std::string voucher_xml(const Voucher& v) {
  std::string x = "<VOUCHER REMOTEID=\"r\" VCHTYPE=\"" + escape(v.type) + "\" ACTION=\"Create\"><DATE TYPE=\"Date\">" +
                  v.date + "</DATE><VOUCHERTYPENAME>" + escape(v.type) + "</VOUCHERTYPENAME><VOUCHERNUMBER>" + v.number +
                  "</VOUCHERNUMBER>";
  for (const Line& l : v.lines) {
    x += "<ALLLEDGERENTRIES.LIST><LEDGERNAME>" + escape(l.ledger) + "</LEDGERNAME><AMOUNT>" + l.amount +
         "</AMOUNT></ALLLEDGERENTRIES.LIST>";
  }
  return x + "</VOUCHER>";
}

// Requests are dispatched by id, and std::nullopt is the failure answer. Company-list ids are
// answered whatever company is named. Every other id must name this company exactly as sent, that
// is escaped, or it gets an empty collection.
std::optional<std::string> answer(const Books& books, const TallyRequest& r) {
  if (r.id == "C" || r.id == "CL") return envelope("<COMPANY NAME=\"" + escape(books.company) + "\"></COMPANY>");
  if (r.company != escape(books.company)) return envelope("");
  if (r.id == "GroupBal") {
    if (books.fail_groups) return std::nullopt;
    std::string x;
    // An empty from date means the current year; otherwise the previous year's groups are sent.
    for (const Group& g : r.from.empty() ? books.groups : books.prev_groups) {
      x += "<GROUP NAME=\"" + escape(g.name) + "\"><PARENT>" + escape(g.parent) + "</PARENT><CLOSINGBALANCE>" +
           g.closing + "</CLOSINGBALANCE><OPENINGBALANCE>" + g.opening + "</OPENINGBALANCE></GROUP>";
    }
    return envelope(x);
  }
  if (r.id == "LM" || r.id == "PrevLedgers") {
    std::string x;
    for (const Ledger& l : books.ledgers) {
      // child_of arrives escaped in the request, so the group is compared in escaped form.
      if (escape(l.group) != r.child_of) continue;
      x += "<LEDGER NAME=\"" + escape(l.name) + "\" RESERVEDNAME=\"\"><PARENT>" + escape(l.parent) + "</PARENT>";
      if (r.id == "LM") {
        x += "<OPENINGBALANCE>" + l.opening + "</OPENINGBALANCE>";
        if (l.closing != "-") x += "<CLOSINGBALANCE>" + l.closing + "</CLOSINGBALANCE>";
      } else if (books.prev_closings.count(l.name)) {
        x += "<CLOSINGBALANCE>" + books.prev_closings.at(l.name) + "</CLOSINGBALANCE>";
      }
      x += "</LEDGER>";
    }
    return envelope(x);
  }
  if (r.id == "LedgerMasterDetails") return envelope(books.masters_xml);
  if (r.id == "V" || r.id == "VProbe") {
    // A failing month fails the whole request before any voucher is looked at.
    if (books.failing_months.count(r.from)) return std::nullopt;
    const std::string from = request_to_digits(r.from), to = request_to_digits(r.to);
    std::string x;
    for (const Voucher& v : books.vouchers) {
      // The range is inclusive at both ends; the yyyymmdd form makes the string comparison a date
      // comparison.
      if (v.date >= from && v.date <= to) x += voucher_xml(v);
    }
    return envelope(x);
  }
  return envelope("");
}

// A company booking in FY 2025-26 with comparatives from FY 2024-25.
Books sample_books() {
  Books b;
  // Sundry Debtors is listed twice. Later tests expect 4 groups reported by the sync but only 3
  // stored.
  b.groups = {{"Sales Accounts", "", "1500.20", "0"},
              {"Sundry Debtors", "", "-3,500.40", "-20,000.00"},
              {"Sundry Debtors", "", "-3,500.40", "-20,000.00"},  // Tally repeating a group
              {"Current Assets", "", "-100", "-50"}};
  b.prev_groups = {{"Sales Accounts", "", "8,20,000.00", "0"}, {"Sundry Debtors", "", "-5000", "-1"}};
  b.ledgers = {
      {"Sales", "Sales Accounts", "Sales Accounts", "0", "1500.20"},
      {"A & B Traders", "Sundry Debtors", "Sundry Debtors", "-1000", "-1500.40"},  // within 1: Tally's figure
      {"Ramesh", "Sundry Debtors", "Sundry Debtors", "-1000", "-1600"},            // off by 100: computed
      {"Idle", "Sundry Debtors", "Sundry Debtors", "-300", "-250"},                // no lines: Tally's figure
      {"Blank", "Sundry Debtors", "Sundry Debtors", "100", ""},                    // blank closing: computed
  };
  b.prev_closings = {{"Sales", "8,00,000.00"}, {"A & B Traders", "-777"}};
  // The Round Off line of 0.00 is a zero amount. The tests count April as four lines, so that line
  // is expected to be dropped. The March 2025 voucher falls in the previous year's range. Ghost
  // appears in no ledger list, and the voucher type of voucher 3 contains an ampersand.
  b.vouchers = {
      {"20250405", "Sales", "1", {{"A & B Traders", "-500.00"}, {"Sales", "500.00"}, {"Round Off", "0.00"}}},
      {"20250410", "Sales", "2", {{"Ramesh", "-500.00"}, {"Sales", "500.00"}}},
      {"20250612", "Sales & Returns", "3", {{"Ghost", "-500.00"}, {"Sales", "500.00"}}},
      {"20250320", "Receipt", "9", {{"Cash", "-100.00"}, {"Sales", "100.00"}}},  // previous year
  };
  return b;
}

// Each test starts on the store set up by StoreTest, with sync pauses turned off and the clock
// frozen.
class TallySync : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Config c = config();
    c.SYNC_PAUSES = false;
    set_config(c);
    // 15 Feb 2026 at 10:00 falls in FY 2025-26. Year detection and staleness checks all read this
    // fixed now.
    clock::freeze(to_time_point(Date{2026, 2, 15}) + std::chrono::hours(10));
  }
  // Sets the port range that sync_all_ports scans.
  void use_ports(int first, int last) {
    Config c = config();
    c.TALLY_PORT_FIRST = first;
    c.TALLY_PORT_LAST = last;
    set_config(c);
  }
  static json ledger(const std::string& name) {
    auto db = store::get_db();
    return store::query_one(db, "SELECT * FROM ledgers WHERE name = ?", name);
  }
  static int64_t count(const std::string& table) {
    auto db = store::get_db();
    // The table name is concatenated into the SQL, so only literal table names from these tests
    // are passed.
    return store::query_one(db, "SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>();
  }
};

TEST_F(TallySync, YearFetchSkipsAFailedMonthAndNamesIt) {
  Books books = sample_books();
  books.failing_months = {"1-Jun-2025"};
  // The lambda captures books by reference, so changes made later in a test change the fake's
  // answers.
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  ::testing::internal::CaptureStdout();
  auto lines = fetch_all_vouchers_chunked(tally.port(), books.company, "1-Apr-2025", "31-Mar-2026");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Exactly 12 V requests means one per month from April 2025 to March 2026, with the failed June
  // request not retried.
  EXPECT_EQ(tally.count("V"), 12u);
  // Only April's two vouchers give lines. June's Ghost voucher is lost with the failed month, and
  // March 2025 lies outside the range.
  ASSERT_EQ(lines.size(), 4u);  // April's four non-zero lines; June is missing
  for (const VoucherLine& l : lines) EXPECT_EQ(l.date.substr(0, 7), "2025-04");
  EXPECT_NE(out.find("[TALLY]   Jun 2025: FAILED in "), std::string::npos) << out;
  EXPECT_NE(out.find("[TALLY] A & B Traders: chunked fetch done — 2 vouchers, 4 entries in "), std::string::npos) << out;
  EXPECT_NE(out.find(" (FAILED months: Jun 2025)\n"), std::string::npos) << out;
}

TEST_F(TallySync, RequestsEscapeTheCompanyAndGroupNames) {
  Books books = sample_books();
  // An extra group with an ampersand and no ledgers checks that group names are escaped in
  // child_of.
  books.groups.push_back({"R&D Lab", "", "0", "0"});
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  auto metadata = fetch_ledger_metadata(tally.port(), books.company);
  // Worked count: Sales Accounts gives Sales (1), and each of the two Sundry Debtors listings
  // gives its four ledgers (2 × 4). Duplicates are not removed at this stage.
  EXPECT_EQ(metadata.size(), 1u + 2 * 4u);  // Sundry Debtors is listed twice by this Tally
  bool saw_escaped_group = false;
  for (const TallyRequest& r : tally.requests()) {
    EXPECT_EQ(r.company, "A &amp; B Traders");
    saw_escaped_group |= r.child_of == "R&amp;D Lab";
  }
  EXPECT_TRUE(saw_escaped_group);
  auto blank = std::find_if(metadata.begin(), metadata.end(), [](const LedgerMetadata& m) { return m.name == "Blank"; });
  ASSERT_NE(blank, metadata.end());
  // Blank's empty closing element gives no Tally closing at all, rather than a zero.
  EXPECT_FALSE(blank->closing_balance_tally.has_value());
  // The company name is unescaped back to a plain ampersand.
  EXPECT_EQ(get_company_list(tally.port()), std::vector<std::string>{"A & B Traders"});
}

TEST_F(TallySync, LedgerMastersReadPartyDetails) {
  // The Ramesh ledger has three addresses with a blank middle one, an empty registration type, an
  // empty mobile, and two PAYMENTDETAILS lists. Cash has a loose ADDRESS outside any list, a
  // Regular registration and both mobile and phone.
  const std::string xml =
      "<LEDGER NAME=\"Ramesh &amp; Sons\"><PARENT>Sundry Debtors</PARENT>"
      "<ADDRESS.LIST TYPE=\"String\"><ADDRESS>12, MG Road</ADDRESS><ADDRESS>  </ADDRESS><ADDRESS>Pune &amp; Co</ADDRESS>"
      "</ADDRESS.LIST><LEDSTATENAME>Maharashtra</LEDSTATENAME><PARTYGSTIN>27AAAAA0000A1Z5</PARTYGSTIN>"
      "<GSTREGISTRATIONTYPE></GSTREGISTRATIONTYPE><LEDGERMOBILE></LEDGERMOBILE><LEDGERPHONE>020-1234</LEDGERPHONE>"
      "<CREDITLIMIT>1,00,000.00</CREDITLIMIT><PAYMENTDETAILS.LIST><BANKNAME></BANKNAME><BANKNAME>SBI</BANKNAME>"
      "<IFSCODE>SBIN0001</IFSCODE></PAYMENTDETAILS.LIST><PAYMENTDETAILS.LIST><ACCOUNTNUMBER>99</ACCOUNTNUMBER>"
      "</PAYMENTDETAILS.LIST></LEDGER>"
      "<LEDGER NAME=\"Cash\"><ADDRESS>Loose line</ADDRESS><GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>"
      "<PARTYGSTIN>29BBBBB1111B1Z5</PARTYGSTIN><LEDGERMOBILE>98450</LEDGERMOBILE><LEDGERPHONE>1</LEDGERPHONE></LEDGER>";
  auto masters = parse_ledger_masters(envelope(xml));
  ASSERT_EQ(masters.size(), 2u);
  EXPECT_EQ(masters[0]["name"], "Ramesh & Sons");
  // Blank address lines are skipped, the rest are joined with ", ", and entities are unescaped.
  EXPECT_EQ(masters[0]["address"], "12, MG Road, Pune & Co");
  EXPECT_EQ(masters[0]["gstin"], "");  // no registration type
  EXPECT_EQ(masters[0]["phone"], "020-1234");
  // "1,00,000.00" with Indian digit grouping parses to 100000.
  EXPECT_EQ(masters[0]["credit_limit"], 100000.0);
  // The first, empty BANKNAME is passed over in favour of the first non-empty one.
  EXPECT_EQ(masters[0]["bank_name"], "SBI");
  EXPECT_EQ(masters[0]["ifsc_code"], "SBIN0001");
  EXPECT_EQ(masters[0]["bank_account_number"], "");  // only the first PAYMENTDETAILS.LIST counts
  EXPECT_EQ(masters[1]["address"], "Loose line");
  // The GSTIN is kept here because a registration type is present.
  EXPECT_EQ(masters[1]["gstin"], "29BBBBB1111B1Z5");
  // When the mobile is set it is preferred over LEDGERPHONE.
  EXPECT_EQ(masters[1]["phone"], "98450");
}

// The computed figure is opening plus total; for example -1000 + -500 = -1500. Tally's figure is
// kept when it lies strictly within 1 of the computed one, or when the total is 0. With no Tally
// figure, the computed figure is used.
TEST(ClosingBalanceRule, Cases) {
  struct Case {
    double opening, total;
    std::optional<double> tally;
    double expected;
  };
  const Case cases[] = {
      {-1000, -500, -1500.40, -1500.40},  // agrees within 1
      {-1000, -500, -1600, -1500},        // disagrees: computed
      {-1000, -500, -1501, -1500},        // exactly 1 apart is not within 1
      {-300, 0, -250, -250},              // no lines: Tally's own figure
      {100, 50, std::nullopt, 150},       // Tally gave none
      {0, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ledger_closing_balance(c.opening, c.total, c.tally), c.expected);
  }
}

TEST_F(TallySync, SyncCompanyStoresBooksWithComparatives) {
  Books books = sample_books();
  books.masters_xml = "<LEDGER NAME=\"Ramesh\"><PARENT>Sundry Debtors</PARENT><LEDSTATENAME>Goa</LEDSTATENAME></LEDGER>";
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  // Both years are fetched against the fake, and the results are stored in the test's database.
  json result = sync_company(tally.port(), books.company);
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["company"], "A & B Traders");
  // Ghost enters the ledgers only through its voucher line.
  EXPECT_EQ(result["ledgers"], 6);  // five listed + Ghost from vouchers
  EXPECT_EQ(result["groups"], 4);

  // Sales works out as 0 + 500 + 500 + 500 = 1500. Tally's 1500.20 is within 1 of that, so Tally's
  // figure is kept.
  EXPECT_DOUBLE_EQ(ledger("Sales")["closing_balance"].get<double>(), 1500.20);
  EXPECT_DOUBLE_EQ(ledger("Sales")["prev_year_balance"].get<double>(), 800000);       // P&L: last year's closing
  EXPECT_DOUBLE_EQ(ledger("A & B Traders")["closing_balance"].get<double>(), -1500.40);
  EXPECT_DOUBLE_EQ(ledger("A & B Traders")["prev_year_balance"].get<double>(), -1000);  // balance sheet: opening
  // Ramesh computes to -1000 + -500 = -1500, and Tally's -1600 is 100 away, so the computed figure
  // wins. Idle has no lines, so Tally's -250 is kept. Blank has no Tally figure, so it is opening
  // 100 plus 0.
  EXPECT_DOUBLE_EQ(ledger("Ramesh")["closing_balance"].get<double>(), -1500);
  EXPECT_DOUBLE_EQ(ledger("Idle")["closing_balance"].get<double>(), -250);
  EXPECT_DOUBLE_EQ(ledger("Blank")["closing_balance"].get<double>(), 100);
  // Ghost has no master, so its parent and group are empty. Its closing is its single line of
  // -500.
  json ghost = ledger("Ghost");
  EXPECT_EQ(ghost["parent"], "");
  EXPECT_EQ(ghost["primary_group"], "");
  EXPECT_DOUBLE_EQ(ghost["opening_balance"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(ghost["closing_balance"].get<double>(), -500);

  auto db = store::get_db();
  auto groups = store::query(db, "SELECT name, closing_balance, prev_year_balance FROM groups_tally ORDER BY id");
  // Three rows remain because the repeated Sundry Debtors is stored once.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_DOUBLE_EQ(groups[0]["prev_year_balance"].get<double>(), 820000);  // Sales Accounts
  EXPECT_DOUBLE_EQ(groups[1]["prev_year_balance"].get<double>(), -20000);  // Sundry Debtors: opening
  // The previous year's opening (its opening stock, for Stock-in-Hand) as
  // Tally gave it for that year; empty for a group it did not give.
  auto prev_openings = store::query(db, "SELECT name, prev_year_opening FROM groups_tally ORDER BY id");
  EXPECT_DOUBLE_EQ(prev_openings[0]["prev_year_opening"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(prev_openings[1]["prev_year_opening"].get<double>(), -1);
  EXPECT_TRUE(prev_openings[2]["prev_year_opening"].is_null());  // Current Assets
  // Six current-year lines and two of the previous year, with the voucher type decoded.
  EXPECT_EQ(count("voucher_ledger_entries"), 8);
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM voucher_ledger_entries WHERE date < '2025-04-01'")["n"], 2);
  EXPECT_EQ(store::query_one(db, "SELECT voucher_type FROM voucher_ledger_entries WHERE ledger_name = 'Ghost'")["voucher_type"],
            "Sales & Returns");
  // primary_group is taken from the PARENT given in the masters XML.
  auto master = store::query_one(db, "SELECT primary_group, state_name FROM ledger_masters WHERE ledger_name = 'Ramesh'");
  EXPECT_EQ(master["primary_group"], "Sundry Debtors");
  EXPECT_EQ(master["state_name"], "Goa");
  auto company = store::get_company_by_name("A & B Traders");
  EXPECT_EQ(company["is_active"], 1);
  EXPECT_EQ(company["tally_port"], tally.port());
  EXPECT_EQ(count("sync_log"), 1);
}

// After a successful first sync, the groups fetch is made to fail and the vouchers are cleared.
// The second sync must return null and leave every table as it was, including voucher lines that
// the cleared vouchers would otherwise have emptied.
TEST_F(TallySync, FailedGroupFetchStoresNothing) {
  Books books = sample_books();
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  ASSERT_FALSE(sync_company(tally.port(), books.company).is_null());
  const int64_t lines_before = count("voucher_ledger_entries");
  books.fail_groups = true;
  books.vouchers.clear();
  EXPECT_TRUE(sync_company(tally.port(), books.company).is_null());
  EXPECT_EQ(count("voucher_ledger_entries"), lines_before);
  EXPECT_EQ(count("ledgers"), 6);
  EXPECT_EQ(count("sync_log"), 1);
}

TEST_F(TallySync, AStoreFailureLeavesThatTableWhollyOld) {
  Books books = sample_books();
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  ASSERT_FALSE(sync_company(tally.port(), books.company).is_null());
  {
    auto db = store::get_db();
    // The trigger aborts only the Current Assets insert, which comes after the two other groups.
    // The surviving old rows therefore show that the whole group write was rolled back.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON groups_tally WHEN NEW.name = 'Current Assets' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  // The changed closing and the dropped voucher make the new data distinguishable from the old.
  books.groups[0].closing = "9999";
  books.vouchers.pop_back();
  EXPECT_THROW(sync_company(tally.port(), books.company), std::exception);
  auto db = store::get_db();
  // Voucher lines and ledgers were replaced before the failure; groups are wholly the old ones.
  EXPECT_EQ(count("voucher_ledger_entries"), 6);
  EXPECT_EQ(count("groups_tally"), 3);
  EXPECT_DOUBLE_EQ(store::query_one(db, "SELECT closing_balance FROM groups_tally WHERE name = 'Sales Accounts'")
                       ["closing_balance"].get<double>(),
                   1500.20);
  EXPECT_EQ(count("sync_log"), 1);
}

TEST_F(TallySync, AnswersThatAreNotBooksAreFailures) {
  std::string reply;
  // reply is captured by reference, so reassigning it changes the fake's answer to every request.
  FakeTally tally([&](const TallyRequest&) { return std::optional<std::string>(reply); });
  const std::string request = build_request(collection_request("GroupBal", "Group", {"Name"}));
  struct Case {
    const char* reply;
    const char* error;
  };
  // Each reply must raise a TallyError whose message contains the given text. The LINEERROR text
  // is unescaped into the message.
  const Case cases[] = {
      {"<RESPONSE>Unknown Request, cannot be processed</RESPONSE>", "has no ENVELOPE"},
      {"<ENVELOPE><BODY><DATA><LINEERROR>Could not set &apos;SVCurrentCompany&apos; to &apos;X &amp; Y&apos;"
       "</LINEERROR></DATA></BODY></ENVELOPE>",
       "Tally refused the request: Could not set 'SVCurrentCompany' to 'X & Y'"},
      {"<ENVELOPE>\xff</ENVELOPE>", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    reply = c.reply;
    try {
      _post_xml(tally.port(), request, 5);
      ADD_FAILURE() << "accepted " << c.reply;
    } catch (const TallyError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  reply = "<ENVELOPE></ENVELOPE>";
  // An empty but well-formed envelope is accepted and returned verbatim.
  EXPECT_EQ(_post_xml(tally.port(), request, 5), reply);
  // A company Tally no longer has open fails its sync instead of storing empty books.
  reply = cases[1].reply;
  // Every request, including the company list, now gets the LINEERROR reply. The sync returns null
  // and creates no company row.
  EXPECT_TRUE(sync_company(tally.port(), "X & Y").is_null());
  EXPECT_EQ(count("companies"), 0);
}

TEST_F(TallySync, FinancialYearProbe) {
  Books books = sample_books();
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  // 15 Feb 2026 with April 2025 vouchers: FY 2025-26.
  EXPECT_EQ(_detect_fy_from_company(tally.port(), books.company), std::make_pair(std::string("1-Apr-2025"), std::string("31-Mar-2026")));
  // 10 May 2025 with no April 2025 vouchers: FY 2024-25.
  std::erase_if(books.vouchers, [](const Voucher& v) { return v.date >= "20250401"; });
  // On 10 May 2025 the year would start on 1 Apr 2025, but no vouchers remain from that date on.
  // The year before is chosen instead.
  clock::freeze(to_time_point(Date{2025, 5, 10}));
  EXPECT_EQ(_detect_fy_from_company(tally.port(), books.company), std::make_pair(std::string("1-Apr-2024"), std::string("31-Mar-2025")));
  // A failing probe guesses the year of today.
  books.failing_months = {"1-Apr-2025"};
  // The failure is keyed to the probe's from date. A failed probe falls back to today's year: 10
  // May 2025 gives 2025-26.
  EXPECT_EQ(_detect_fy_from_company(tally.port(), books.company), std::make_pair(std::string("1-Apr-2025"), std::string("31-Mar-2026")));

  // Both dates, 1 Jun 2024 and 31 Mar 2025, fall in FY 2024-25. The previous year is then April
  // 2023 to March 2024. With no lines there is no year to give.
  auto years = _detect_fy_dates({{"2024-06-01", "", "", "X", 1}, {"2025-03-31", "", "", "Y", 1}});
  ASSERT_TRUE(years.has_value());
  EXPECT_EQ(years->current_first, "1-Apr-2024");
  EXPECT_EQ(years->previous_first, "1-Apr-2023");
  EXPECT_EQ(years->previous_last, "31-Mar-2024");
  EXPECT_FALSE(_detect_fy_dates({}).has_value());
}

TEST_F(TallySync, PassDeactivatesCompaniesTallyNoLongerHas) {
  Books books = sample_books();
  FakeTally tally([&](const TallyRequest& r) { return answer(books, r); });
  {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO companies (name, is_active) VALUES ('Old Co', 1)");
    store::execute(db, "INSERT INTO companies (name, tally_port, is_active) VALUES (?, 0, 1)", demo::DEMO_COMPANY_NAME);
  }
  // No Tally on the ports looked at: nothing changes.
  const int unused = tally.port() == 1 ? 2 : 1;
  use_ports(unused, unused);
  EXPECT_TRUE(sync_all_ports().empty());
  EXPECT_EQ(store::get_company_by_name("Old Co")["is_active"], 1);

  use_ports(tally.port(), tally.port());
  auto results = sync_all_ports();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["company"], "A & B Traders");
  // Old Co is missing from Tally's company list, so a successful pass deactivates it.
  EXPECT_EQ(store::get_company_by_name("Old Co")["is_active"], 0);
  EXPECT_EQ(store::get_company_by_name("A & B Traders")["is_active"], 1);
  // The demo company is not Tally's to switch off.
  EXPECT_EQ(store::get_company_by_name(demo::DEMO_COMPANY_NAME)["is_active"], 1);
}

TEST_F(TallySync, CompanyListFallsBackToNameElementsWithAttributes) {
  FakeTally tally([](const TallyRequest&) -> std::optional<std::string> {
    // The collection has no COMPANY elements, only NAME elements, one of them empty and one with
    // an attribute. The expected list shows that the empty name is dropped and the entity
    // unescaped.
    return "<ENVELOPE><BODY><DATA><COLLECTION><NAME TYPE=\"String\">Mehta &amp; Sons</NAME><NAME></NAME>"
           "<NAME>Rao Pharma</NAME></COLLECTION></DATA></BODY></ENVELOPE>";
  });
  EXPECT_EQ(get_company_list(tally.port()), (std::vector<std::string>{"Mehta & Sons", "Rao Pharma"}));
}

TEST_F(TallySync, SilentSyncRunsOnlyWhenStaleAndOneAtATime) {
  Books books = sample_books();
  std::atomic<bool> slow{true};
  FakeTally* self = nullptr;
  // The fake is referred to through self because the handler is built before the fake exists. self
  // is set right after construction, before any request is sent. The 800 ms hang on CL keeps the
  // silent sync running long enough to be observed.
  FakeTally tally([&](const TallyRequest& r) {
    if (r.id == "CL" && slow) self->hang(std::chrono::milliseconds(800));
    return answer(books, r);
  });
  self = &tally;
  use_ports(tally.port(), tally.port());
  const auto now = clock::now();
  {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO companies (name) VALUES ('X')");
    store::execute(db, "INSERT INTO sync_log (company_id, synced_at) VALUES (1, ?)", local_iso(now - std::chrono::minutes(24)));
  }
  // A sync 24 minutes old is not stale. One minute later, at 25 minutes, it is, and the silent
  // sync starts in the background.
  EXPECT_FALSE(_silent_sync_if_stale());
  clock::freeze(now + std::chrono::minutes(1));
  EXPECT_TRUE(_silent_sync_if_stale());
  EXPECT_TRUE(silent_sync_running());
  // A second call while a sync is still running starts nothing and returns false.
  EXPECT_FALSE(_silent_sync_if_stale());
  // Waits up to 500 × 20 ms = 10 s for the background sync to finish.
  for (int i = 0; i < 500 && silent_sync_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(silent_sync_running());
  EXPECT_EQ(store::get_company_by_name("A & B Traders")["is_active"], 1);
}

TEST_F(TallySync, StoppingTheAutoSyncAbandonsAHangingRequest) {
  Books books = sample_books();
  std::atomic<bool> asked{false};
  FakeTally* self = nullptr;
  // The handler marks that the group request arrived, then holds it for 20 s.
  FakeTally tally([&](const TallyRequest& r) {
    if (r.id == "GroupBal") {
      asked = true;
      self->hang(std::chrono::seconds(20));
    }
    return answer(books, r);
  });
  self = &tally;
  use_ports(tally.port(), tally.port());
  start_auto_sync(30);
  EXPECT_TRUE(auto_sync_running());
  // Waits until the pass is stuck inside the group request before stopping it.
  for (int i = 0; i < 500 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(asked);
  const auto before = std::chrono::steady_clock::now();
  stop_auto_sync();
  EXPECT_FALSE(auto_sync_running());
  for (int i = 0; i < 500 && auto_sync_loop_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(auto_sync_loop_alive());
  // Without cancellation the pass would wait the 10-second time-out of the group request.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  // The abandoned pass must have written no sync_log row.
  EXPECT_EQ(count("sync_log"), 0);
}

}  // namespace
}  // namespace tarvelo::tally
