// Long lists over real HTTP, a page of 100 rows at a time: the party and item
// directories, the feedback and waitlist administration pages, and the GST
// findings grouped by kind. Books of a few hundred rows written straight into
// the server's store: every row comes exactly once across the pages, the
// totals are over every row (checked against sqlite), a search narrows and
// keeps paging, a group's heading counts what it hides, bad page numbers are
// refused.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/local_time.hpp"
#include "format/indian.hpp"
#include "harness.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

constexpr const char* kCompany = "Long Lists & <Co>";
constexpr int kParties = 237;
constexpr int kItems = 163;
constexpr int kTickets = 230;
constexpr int kSignups = 215;
constexpr int kSundayLines = 130;
// Findings of one kind the overview shows before its "Show all" link.
constexpr size_t kPreviewShown = 5;

// Same decoding as a one-pass replace table, but each search resumes just past the text put in,
// and "&amp;" is decoded last. So "&amp;lt;" becomes "&lt;" and is not decoded a second time into
// "<".
std::string unescape(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The first group of every match of `pattern` in `body`, unescaped.
std::vector<std::string> all_of(const std::string& body, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back(unescape((*it)[1].str()));
  }
  return found;
}

// Gives an empty string when nothing matches, so the callers' comparisons fail with a readable
// value rather than throwing.
std::string first_of(const std::string& body, const std::string& pattern) {
  auto found = all_of(body, pattern);
  return found.empty() ? "" : found.front();
}

// A page without a data-page-count attribute gives 0; walk_pages raises that to 1 so the walk
// still ends after one page.
int page_count_of(const std::string& body) {
  const std::string n = first_of(body, "data-page-count=\"(\\d+)\"");
  return n.empty() ? 0 : std::stoi(n);
}

class LongLists : public ::testing::Test {
 protected:
  // One server and one data set are shared by every test of the suite. All rows go in under a
  // single transaction, committed before any request, so no page sees half-written books.
  static void SetUpTestSuite() {
    // The fixed clock date is the one the party test counts 730 days back from for inactivity, so
    // both must move together.
    server_ = new Server(std::map<std::string, std::string>{{"TARVELO_CLOCK_START", "2026-01-15T10:00:00"}});
    token_ = server_->login("admin", "quilp905");
    ASSERT_FALSE(token_.empty());
    auto db = store::open_db(server_->db_path());
    SQLite::Transaction transaction(db);
    store::execute(db, "INSERT INTO companies (name) VALUES (?)", std::string(kCompany));
    // Read right after the company insert and before any other insert, because every later row is
    // keyed to this id.
    company_id_ = db.getLastInsertRowid();
    write_parties(db);
    write_stock(db);
    write_sundays(db);
    write_site_rows(db);
    transaction.commit();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Debtors and creditors (a few of another group, which the directory
  // leaves out), most with a ledger and a balance of either side, some with
  // a recent voucher line, some with an old one, some with none.
  static void write_parties(SQLite::Database& db) {
    // Of the 237 rows, those with i % 10 == 9 (9, 19, … 229, so 23) are Indirect Expenses. That
    // leaves 214 debtors and creditors, which is three pages of 100.
    for (int i = 0; i < kParties; ++i) {
      // The names with i % 50 == 7 (7, 57, 107, 157, 207) carry "&" and "<Sons>" to test escaping.
      // All five are odd, so they are all creditors.
      const std::string name = i % 50 == 7 ? fmt::format("Party {:03d} & <Sons>", i) : fmt::format("Party {:03d}", i);
      const char* group = i % 10 == 9 ? "Indirect Expenses" : i % 2 ? "Sundry Creditors" : "Sundry Debtors";
      store::execute(db,
                     "INSERT INTO ledger_masters (company_id, ledger_name, parent_group, primary_group, state_name, gstin) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     company_id_, name, std::string(group), std::string(group),
                     std::string(i % 5 == 0 ? "Gujarat" : "Kerala"),
                     std::string(i % 3 == 0 ? fmt::format("24ABCDE{:04d}F1Z5", i) : ""));
      // Parties with i % 11 == 0 get no ledger row. The directory must still list them, which is
      // why the expected sums LEFT JOIN and COALESCE the balance.
      if (i % 11 != 0) {
        // Creditors (odd i) get a positive balance and debtors a negative one, of i * 37.25 + 1.
        // For example i = 2 gives -75.5 and i = 3 gives 112.75.
        store::execute(db, "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance) VALUES (?, ?, ?, ?, ?)",
                       company_id_, name, std::string(group), std::string(group), (i % 2 ? 1 : -1) * (i * 37.25 + 1));
      }
      // i % 4 == 0 gets a line inside the two-year window (2025-12-01), i % 4 == 1 an old one
      // (2022-01-01), and the rest none. The last two kinds both count as inactive.
      if (i % 4 == 0 || i % 4 == 1) {
        store::execute(db,
                       "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, voucher_number) "
                       "VALUES (?, ?, ?, -10, 'Journal', ?)",
                       company_id_, std::string(i % 4 == 0 ? "2025-12-01" : "2022-01-01"), name, fmt::format("J{}", i));
      }
    }
  }

  // Stock items, none with an HSN code, every one moved once: each is a
  // no-HSN finding of the health scan and a row of the item directory.
  static void write_stock(SQLite::Database& db) {
    // 163 items make two pages. Item 5's name carries "&" and "<" to test escaping.
    for (int i = 0; i < kItems; ++i) {
      const std::string item = i == 5 ? "Item 005 Tea & <Leaf>" : fmt::format("Item {:03d}", i);
      // Items with i % 3 == 0 go under Grocery (55 of them), the other 108 under Hardware, which
      // is more than one page. Items with i % 7 == 0 (24 of them) have zero quantity and value and
      // form the nil-stock set.
      store::execute(db,
                     "INSERT INTO stock_items (company_name, name, parent, closing_qty, closing_value) VALUES (?, ?, ?, ?, ?)",
                     std::string(kCompany), item, std::string(i % 3 ? "Hardware" : "Grocery"), i % 7 ? 5.0 : 0.0,
                     i % 7 ? 100.0 + i : 0.0);
      // Odd items move inside the current year and even items in an older one. Every item has
      // exactly one movement.
      store::execute(db,
                     "INSERT INTO stock_movements (company_name, date, voucher_type, voucher_number, item, qty, rate, amount) "
                     "VALUES (?, ?, 'Sales', ?, ?, -1, 10, 10)",
                     std::string(kCompany), std::string(i % 2 ? "2025-12-20" : "2024-03-01"), fmt::format("S{}", i), item);
    }
  }

  // Sales to a debtor on Sundays (5 a Sunday from 6 April 2025), each
  // number used again on the Monday after (a duplicate number to the health
  // scan), and one purchase booked twice.
  static void write_sundays(SQLite::Database& db) {
    // These two ledgers go only into ledgers, not ledger_masters, so they never appear in the
    // party directory. Their primary groups are what let the invoice checks treat their lines as
    // party invoices.
    store::execute(db, "INSERT INTO ledgers (company_id, name, primary_group) VALUES (?, 'Weekend Buyer', 'Sundry Debtors')",
                   company_id_);
    store::execute(db, "INSERT INTO ledgers (company_id, name, primary_group) VALUES (?, 'Twice Vendor', 'Sundry Creditors')",
                   company_id_);
    const Date first_sunday{2025, 4, 6};
    // i / 5 picks the week, so 130 lines fall on 26 Sundays, five to each. For example i = 7 lands
    // on 2025-04-13.
    for (int i = 0; i < kSundayLines; ++i) {
      const Date day = first_sunday.add_days(7 * (i / 5));
      // The Monday copy reuses the Sunday's number: a duplicate number to the health scan, but not
      // a Sunday line itself.
      for (const Date& d : {day, day.add_days(1)}) {
        store::execute(db,
                       "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, voucher_number) "
                       "VALUES (?, ?, 'Weekend Buyer', ?, 'Sales', ?)",
                       company_id_, d.iso(), -(1000.0 + i * 3.5), fmt::format("INV-{:03d}", i));
      }
    }
    // The same amount to the same vendor on consecutive weekdays, under two different numbers, is
    // the one "booked twice" purchase.
    for (const char* date : {"2025-05-06", "2025-05-07"}) {
      store::execute(db,
                     "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, voucher_number) "
                     "VALUES (?, ?, 'Twice Vendor', 5000, 'Purchase', ?)",
                     company_id_, std::string(date), std::string(date) + "-P");
    }
  }

  // Tickets with i % 9 == 0 (0, 9, … 225, so 26) mention "Needle" with an angle-bracketed number.
  // Signups with i % 6 == 0 (36 of them) belong to "Needle & Co".
  static void write_site_rows(SQLite::Database& db) {
    for (int i = 0; i < kTickets; ++i) {
      store::execute(db,
                     "INSERT INTO feature_requests (ticket_id, description, category, email, created_at) VALUES (?, ?, ?, ?, ?)",
                     fmt::format("TR-{:04d}", i + 1),
                     i % 9 == 0 ? fmt::format("The Needle report <{}> is slow", i) : fmt::format("Idea number {}", i),
                     std::string(i % 2 ? "bug" : "feature_request"), fmt::format("user{}@example.in", i),
                     fmt::format("2025-{:02d}-{:02d}T10:{:02d}:00", 1 + i % 12, 1 + i % 28, i % 60));
    }
    // sent_at is an empty string, not NULL, for unsent signups: only i % 4 == 0 (54 of 215) are
    // marked sent. The waitlist test's SUM(sent_at = '') depends on this.
    for (int i = 0; i < kSignups; ++i) {
      store::execute(db,
                     "INSERT INTO waitlist (name, email, firm_name, created_at, sent_at) VALUES (?, ?, ?, ?, ?)",
                     fmt::format("Person {}", i), fmt::format("person{}@example.in", i),
                     std::string(i % 6 == 0 ? "Needle & Co" : "Other Firm"), fmt::format("2025-06-01T{:02d}:{:02d}:00", i / 60, i % 60),
                     i % 4 == 0 ? std::string("2025-07-01T10:00:00") : std::string());
    }
  }

  // Every request carries the admin session made in SetUpTestSuite.
  static httplib::Result get(const std::string& path) { return server_->get(path, token_); }

  // On a failed request, the message shows at most the last 4000 characters of server output. An
  // empty body is then returned so the regex helpers simply find nothing.
  static std::string body_of(const std::string& path) {
    auto r = get(path);
    EXPECT_TRUE(r) << path << "\n" << (r ? "" : server_->output().substr(server_->output().size() > 4000 ? server_->output().size() - 4000 : 0));
    if (!r) return "";
    EXPECT_EQ(r->status, 200) << path << "\n" << r->body.substr(0, 300);
    return r->body;
  }

  // Every page of an HTML list from page 1 to the last its pager names:
  // the rows `row_pattern` finds on each, in order.
  static std::vector<std::string> walk_pages(const std::string& path, const std::string& row_pattern,
                                             int* pages_seen = nullptr) {
    // count starts at 1 and is reread from each page's pager. The loop therefore runs to whatever
    // last page the most recent body names, and a body with no pager stops after page 1.
    std::vector<std::string> rows;
    const std::string joiner = path.find('?') == std::string::npos ? "?" : "&";
    int count = 1;
    for (int page = 1; page <= count; ++page) {
      const std::string body = body_of(path + joiner + "page=" + std::to_string(page));
      count = std::max(page_count_of(body), 1);
      const auto found = all_of(body, row_pattern);
      EXPECT_LE(found.size(), 100u) << path << " page " << page;
      rows.insert(rows.end(), found.begin(), found.end());
    }
    if (pages_seen) *pages_seen = count;
    return rows;
  }

  // The company id as text, for building query strings.
  static std::string company() { return std::to_string(company_id_); }

  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_id_ = 0;
};

// Each element once, and the same set as `expected`.
void expect_each_once(std::vector<std::string> got, std::vector<std::string> expected, const std::string& what) {
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << what << ": a row on two pages";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << what;
}

// Each case pairs a query string with the sqlite condition meant to pick the same parties. The
// "&group=creditors&search=<Sons>" case should select the five creditors named with "<Sons>".
TEST_F(LongLists, PartyDirectoryApiPagesEveryPartyOnceWithTotalsOverAll) {
  auto db = store::open_db(server_->db_path());
  struct Case {
    std::string query;
    std::string where;  // the same parties, asked of sqlite
  } cases[] = {
      {"", "(m.primary_group LIKE '%debtor%' OR m.primary_group LIKE '%creditor%')"},
      {"&group=creditors", "m.primary_group LIKE '%creditor%'"},
      {"&search=gujarat", "(m.primary_group LIKE '%debtor%' OR m.primary_group LIKE '%creditor%') AND m.state_name = 'Gujarat'"},
      {"&group=creditors&search=%3CSons%3E", "m.primary_group LIKE '%creditor%' AND m.ledger_name LIKE '%<Sons>%'"},
  };
  // 730 days before the server's fixed clock date. A party whose last line is empty or earlier
  // than this counts as inactive.
  const std::string cutoff = Date{2026, 1, 15}.add_days(-730).iso();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> expected;
    for (const auto& row : store::query(db, "SELECT ledger_name FROM ledger_masters m WHERE company_id = ? AND " + c.where,
                                        company_id_)) {
      expected.push_back(row["ledger_name"].get<std::string>());
    }
    ASSERT_FALSE(expected.empty());
    // This is a LEFT JOIN, so masters without a ledger row still count among the parties and add
    // nothing to the balance.
    const json sums = store::query_one(
        db,
        "SELECT COALESCE(SUM(l.closing_balance), 0) AS balance, COUNT(*) AS parties FROM ledger_masters m "
        "LEFT JOIN ledgers l ON l.company_id = m.company_id AND l.name = m.ledger_name WHERE m.company_id = ? AND " +
            c.where,
        company_id_);

    std::vector<std::string> names;
    double balance = 0;
    // pages starts at 1 and is replaced by the first response's page_count.
    int64_t inactive = 0, debtors = 0, with_gstin = 0, pages = 1;
    for (int64_t page = 1; page <= pages; ++page) {
      auto r = get("/api/party-directory?company_id=" + company() + c.query + "&page=" + std::to_string(page));
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << r->body;
      const json body = json::parse(r->body);
      pages = body["page_count"].get<int64_t>();
      EXPECT_EQ(body["page"], page);
      // count and total_balance must cover every matching party on every page, not just the rows
      // of this page.
      EXPECT_EQ(body["count"].get<size_t>(), expected.size());
      EXPECT_LE(body["parties"].size(), 100u);
      EXPECT_NEAR(body["total_balance"].get<double>(), sums["balance"].get<double>(), 0.005);
      for (const json& p : body["parties"]) {
        names.push_back(p["ledger_name"].get<std::string>());
        balance += p["balance"].get<double>();
        const std::string last = p["last_transaction_date"].get<std::string>();
        inactive += last.empty() || last < cutoff;
        debtors += p["primary_group"].get<std::string>().find("Debtors") != std::string::npos;
        with_gstin += !p["gstin"].get<std::string>().empty();
      }
      // The summary counts are checked only after the last page's rows have been added up, so the
      // server's totals are compared against all the rows shown.
      if (page == pages) {
        // The figures over all pages agree with the rows of all pages.
        EXPECT_EQ(body["inactive_count"], inactive);
        EXPECT_EQ(body["debtor_count"], debtors);
        EXPECT_EQ(body["gstin_count"], with_gstin);
      }
    }
    // Ceiling division by 100: for example, 214 parties need (214 + 99) / 100 = 3 pages.
    EXPECT_EQ(pages, static_cast<int64_t>((expected.size() + 99) / 100));
    expect_each_once(names, expected, "parties");
    EXPECT_NEAR(balance, sums["balance"].get<double>(), 0.005);
  }
}

// "party" is in every name, so the search keeps all 214 directory parties across three pages.
TEST_F(LongLists, PartyDirectoryPageShowsOnePageAndLinksKeepTheSearch) {
  int pages = 0;
  const auto rows = walk_pages("/party-directory?company_id=" + company() + "&search=party",
                               "<tr data-party>\\s*<td><span class=\"strong\">([^<]*)</span>", &pages);
  EXPECT_EQ(pages, 3);
  auto db = store::open_db(server_->db_path());
  std::vector<std::string> expected;
  for (const auto& row : store::query(db,
                                      "SELECT ledger_name FROM ledger_masters WHERE company_id = ? AND "
                                      "(primary_group LIKE '%debtor%' OR primary_group LIKE '%creditor%')",
                                      company_id_)) {
    expected.push_back(row["ledger_name"].get<std::string>());
  }
  expect_each_once(rows, expected, "party rows");

  const std::string second = body_of("/party-directory?company_id=" + company() + "&search=party&page=2");
  // The server adds group=all to its links and escapes "&" as "&amp;" inside href attributes.
  const std::string base = "/party-directory?company_id=" + company() + "&amp;group=all&amp;search=party";
  // From page 2: the previous-page link carries no page parameter (page 1), and the next link goes
  // to page 3. The last string is matched by any link to page 3.
  for (const std::string& link : {base + "\" rel=\"prev\"", base + "&amp;page=3\" rel=\"next\"", base + "&amp;page=3\""}) {
    EXPECT_NE(second.find("href=\"" + link), std::string::npos) << link;
  }
  // Page 2 of 214 rows shows rows 101 to 200.
  EXPECT_NE(second.find("Rows 101&ndash;200 of " + std::to_string(expected.size())), std::string::npos);
  // The total row is over every party, not the page's hundred.
  EXPECT_NE(second.find("All " + std::to_string(expected.size()) + " matching parties"), std::string::npos);
  // Names keep their escaping.
  EXPECT_NE(body_of("/party-directory?company_id=" + company() + "&search=sons").find("Party 007 &amp; &lt;Sons&gt;"),
            std::string::npos);
}

// Each list must refuse zero, negative, non-numeric, fractional and beyond-int64 page numbers with
// a 400. A page past the end must instead show the last page.
TEST_F(LongLists, BadPageNumbersAreRefusedAndPastTheEndIsTheLastPage) {
  const std::vector<std::string> paths = {"/party-directory?company_id=" + company(),
                                          "/api/party-directory?company_id=" + company(),
                                          "/inventory/directory?company_id=" + company(),
                                          "/admin/feedback?x=1",
                                          "/admin/waitlist?x=1",
                                          "/reports/gst-health?company_id=" + company() + "&kind=A2",
                                          "/reports/invoice-intelligence?company_id=" + company() +
                                              "&period=full_year&kind=weekend"};
  // Each path already has a query string, so "&page=" can always be appended.
  for (const std::string& path : paths) {
    for (const char* bad : {"0", "-1", "two", "1.5", "99999999999999999999"}) {
      auto r = get(path + "&page=" + bad);
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 400) << path << " page " << bad;
      EXPECT_NE(r->body.find("Invalid page"), std::string::npos) << path << " page " << bad;
    }
    auto far = get(path + "&page=999");
    ASSERT_TRUE(far) << path;
    EXPECT_EQ(far->status, 200) << path;
    if (path.rfind("/api/", 0) == 0) {
      // The API answers page 999 by reporting its last page, which still holds rows.
      const json body = json::parse(far->body);
      EXPECT_EQ(body["page"], body["page_count"]);
      EXPECT_FALSE(body["parties"].empty());
    } else if (path.find("gst-health") == std::string::npos) {
      // No scan is stored yet unless another case ran one: only the lists
      // that are always there are looked at here.
      const std::string last = first_of(far->body, "data-page=\"(\\d+)\"");
      EXPECT_EQ(last, std::to_string(page_count_of(far->body))) << path;
    }
  }
}

TEST_F(LongLists, ItemDirectoryPagesFilteredRowsWithTotalsOverEveryItem) {
  auto db = store::open_db(server_->db_path());
  // SUM(closing_qty <= 0) counts the rows where the comparison is true. For this data that gives
  // the 24 zero-stock items, and value sums abs(closing_value).
  const json sums = store::query_one(db,
                                     "SELECT COUNT(*) AS n, SUM(abs(closing_value)) AS value, SUM(closing_qty <= 0) AS zero "
                                     "FROM stock_items WHERE company_name = ?",
                                     std::string(kCompany));
  std::vector<std::string> all_items;
  for (const auto& row : store::query(db, "SELECT name FROM stock_items WHERE company_name = ?", std::string(kCompany))) {
    all_items.push_back(row["name"].get<std::string>());
  }
  const std::string row = "<tr data-item[^>]*>\\s*<td><a href=\"[^\"]*\">([^<]*)</a>";
  int pages = 0;
  // 163 items make two pages of at most 100.
  expect_each_once(walk_pages("/inventory/directory?company_id=" + company(), row, &pages), all_items, "items");
  EXPECT_EQ(pages, 2);

  // The cards count every item whatever the page shows.
  const std::string second = body_of("/inventory/directory?company_id=" + company() + "&page=2");
  EXPECT_EQ(first_of(second, "data-card=\"items\"><div class=\"label\">Items</div><div class=\"value\">(\\d+)<"),
            std::to_string(sums["n"].get<int64_t>()));
  EXPECT_EQ(first_of(second, "data-card=\"zero\"><div class=\"label\">[^<]*</div><div class=\"value\">(\\d+)<"),
            std::to_string(sums["zero"].get<int64_t>()));
  // The full Indian-format figure of the total value sits in a title attribute on page 2 too,
  // showing the card covers every item.
  EXPECT_NE(second.find("title=\"" + format::format_indian_full(sums["value"].get<double>()) + "\""), std::string::npos);

  // The nil-stock filter and a search narrow on the server and keep paging.
  std::vector<std::string> zero, hardware;
  // The expected sets are worked out in C++ from the raw rows, apart from any server-side filter.
  for (const auto& r : store::query(db, "SELECT name, closing_qty, parent FROM stock_items WHERE company_name = ?",
                                    std::string(kCompany))) {
    if (r["closing_qty"].get<double>() <= 0) zero.push_back(r["name"].get<std::string>());
    if (r["parent"] == "Hardware") hardware.push_back(r["name"].get<std::string>());
  }
  expect_each_once(walk_pages("/inventory/directory?company_id=" + company() + "&filter=zero", row), zero, "nil stock");
  // The upper-case search still finds the items whose group is "Hardware". That is 108 items, more
  // than one page, so page 1 must link to page 2 with the search kept.
  const std::string searched = body_of("/inventory/directory?company_id=" + company() + "&search=HARDWARE");
  EXPECT_NE(searched.find("href=\"/inventory/directory?company_id=" + company() + "&amp;search=HARDWARE&amp;page=2\""),
            std::string::npos);
  expect_each_once(walk_pages("/inventory/directory?company_id=" + company() + "&search=HARDWARE", row), hardware,
                   "hardware");
  // The search text is echoed back HTML-escaped inside the empty-result message.
  const std::string none = body_of("/inventory/directory?company_id=" + company() + "&search=%3Cnothing%3E");
  EXPECT_NE(none.find("No item matches this filter and &ldquo;&lt;nothing&gt;&rdquo;"), std::string::npos);
}

TEST_F(LongLists, AdministrationListsPageEveryRowOnceAndSearchKeepsPaging) {
  auto db = store::open_db(server_->db_path());
  // Takes the first column of each row, whatever its name.
  auto labels = [&](const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : store::query(db, sql)) out.push_back(r.begin().value().get<std::string>());
    return out;
  };
  const std::string ticket = "<td class=\"nowrap\">(TR-\\d+)</td>";
  // The second cell of a waitlist row is the email, which tells signups apart where names alone
  // might not.
  const std::string signup = "<tr>\\s*<td>[^<]*</td>\\s*<td>([^<]*)</td>";
  struct Case {
    std::string path, row, sql;
    size_t pages;
  } cases[] = {
      {"/admin/feedback", ticket, "SELECT ticket_id FROM feature_requests", 3},
      {"/admin/feedback?search=needle", ticket,
       "SELECT ticket_id FROM feature_requests WHERE description LIKE '%needle%'", 1},
      {"/admin/waitlist", signup, "SELECT email FROM waitlist", 3},
      {"/admin/waitlist?search=NEEDLE%20%26", signup, "SELECT email FROM waitlist WHERE firm_name LIKE '%needle &%'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int pages = 0;
    expect_each_once(walk_pages(c.path, c.row, &pages), labels(c.sql), c.path);
    EXPECT_EQ(static_cast<size_t>(pages), c.pages);
  }
  // The heading and the mailing counts are over every row on every page.
  const std::string waitlist = body_of("/admin/waitlist?page=3");
  // Read from page 3, the heading still counts all 215 signups.
  EXPECT_NE(waitlist.find("Waitlist (" + std::to_string(kSignups) + " signups)"), std::string::npos);
  // SQLite sums the true comparisons, giving 54 sent and 161 pending for this data.
  const json sent = store::query_one(db, "SELECT SUM(sent_at <> '') AS sent, SUM(sent_at = '') AS pending FROM waitlist");
  EXPECT_NE(waitlist.find(fmt::format("{} pending · {} already emailed", sent["pending"].get<int64_t>(),
                                      sent["sent"].get<int64_t>())),
            std::string::npos);
  const std::string feedback = body_of("/admin/feedback?search=needle");
  // Even under a search, the heading counts all 230 entries.
  EXPECT_NE(feedback.find("Feedback &amp; Feature Requests (" + std::to_string(kTickets) + " entries)"), std::string::npos);
  EXPECT_NE(feedback.find("The Needle report &lt;0&gt; is slow"), std::string::npos);
  // Links to the next page keep the search.
  const std::string first = body_of("/admin/feedback?search=idea");
  // "idea" matches the 204 tickets without "Needle", which is more than one page.
  EXPECT_NE(first.find("href=\"/admin/feedback?search=idea&amp;page=2\" rel=\"next\""), std::string::npos);
}

TEST_F(LongLists, InvoiceChecksGroupSundayInvoicesUnderOneHeadingThatCountsWhatItHides) {
  auto db = store::open_db(server_->db_path());
  std::vector<std::string> sunday_numbers;
  double sunday_total = 0;
  // Only Sunday (weekday '0') Sales or Purchase lines of debtor or creditor ledgers count. The
  // Monday copies, the Tuesday and Wednesday purchases and the Journal lines all drop out, leaving
  // the 130 Sunday lines.
  for (const auto& r : store::query(db,
                                    "SELECT v.voucher_number AS n, abs(v.amount) AS a FROM voucher_ledger_entries v "
                                    "JOIN ledgers l ON l.company_id = v.company_id AND l.name = v.ledger_name "
                                    "WHERE v.company_id = ? AND l.primary_group IN ('Sundry Debtors', 'Sundry Creditors') "
                                    "AND v.voucher_type IN ('Sales', 'Purchase') AND strftime('%w', v.date) = '0'",
                                    company_id_)) {
    sunday_numbers.push_back(r["n"].get<std::string>());
    sunday_total += r["a"].get<double>();
  }
  ASSERT_EQ(sunday_numbers.size(), static_cast<size_t>(kSundayLines));

  // full_year is used so the April 2025 Sundays fall within the checked span.
  const std::string path = "/reports/invoice-intelligence?company_id=" + company() + "&period=full_year";
  const std::string overview = body_of(path);
  // One heading for the Sunday invoices with their count and amount, five
  // of them shown, a link to the rest.
  EXPECT_NE(overview.find("data-kind=\"weekend\" data-count=\"" + std::to_string(kSundayLines) + "\""), std::string::npos);
  EXPECT_NE(overview.find("Sunday invoices <span class=\"muted\" data-kind-count>(130)</span>"), std::string::npos);
  EXPECT_EQ(all_of(overview, "(data-check-type=\"weekend\")").size(), kPreviewShown);
  // 130 Sunday invoices minus the 5 shown leaves 125.
  EXPECT_NE(overview.find("(125 more)"), std::string::npos);
  // The amount is shown with thousands separators. The commas are stripped before it is compared
  // with the sum worked out from sqlite.
  const std::string amount =
      first_of(overview, "data-kind=\"weekend\"[^>]*>\\s*<h3>[^\\n]*data-kind-amount>&middot; &#8377; ([0-9,.]+) in all");
  std::string digits;
  for (char ch : amount) {
    if (ch != ',') digits.push_back(ch);
  }
  ASSERT_FALSE(digits.empty());
  EXPECT_NEAR(std::stod(digits), sunday_total, 0.005);
  EXPECT_NE(overview.find("href=\"/reports/invoice-intelligence?company_id=" + company() +
                          "&amp;period=full_year&amp;kind=weekend\" data-show-all"),
            std::string::npos);
  // The purchase booked twice is its own heading, in full.
  EXPECT_NE(overview.find("data-kind=\"duplicate\" data-count=\"1\""), std::string::npos);
  // The severity heading counts the same 130 findings that the JSON answer reports as low_count
  // further down.
  EXPECT_NE(overview.find("Low <span class=\"muted\">(130)</span>"), std::string::npos);

  // The kind's own view pages all of them, each once.
  int pages = 0;
  expect_each_once(walk_pages(path + "&kind=weekend", "&middot; voucher (INV-\\d+)", &pages), sunday_numbers,
                   "Sunday invoices");
  // 130 findings at 100 a page make two pages.
  EXPECT_EQ(pages, 2);
  const std::string second = body_of(path + "&kind=weekend&page=2");
  // Page 2 holds the remaining 130 - 100 = 30, and only this kind.
  EXPECT_EQ(all_of(second, "(data-check-type=\"weekend\")").size(), 30u);
  EXPECT_EQ(second.find("data-check-type=\"duplicate\""), std::string::npos);
  EXPECT_NE(second.find("data-count=\"130\""), std::string::npos);  // the heading still counts them all

  // A search narrows the kind and keeps the period in its links.
  const std::string searched = body_of(path + "&kind=weekend&search=INV-00");
  // "INV-00" matches INV-000 through INV-009, so 10 findings. The kind heading's count follows the
  // search.
  EXPECT_EQ(all_of(searched, "(data-check-type=\"weekend\")").size(), 10u);
  EXPECT_NE(searched.find("data-count=\"10\""), std::string::npos);
  EXPECT_NE(searched.find("name=\"period\" value=\"full_year\""), std::string::npos);
  // A bad period is refused.
  EXPECT_EQ(get("/reports/invoice-intelligence?company_id=" + company() + "&period=2025-13")->status, 400);

  // The JSON answer still lists every finding.
  httplib::Headers headers{{"Cookie", "session_token=" + token_}};
  // The JSON endpoint needs the session as a cookie header, since the harness's get helper is not
  // used here.
  auto api = server_->client()->Post("/api/invoice-intelligence", headers,
                                     "{\"company_id\": " + company() + ", \"period\": \"full_year\"}", "application/json");
  ASSERT_TRUE(api);
  const json result = json::parse(api->body);
  EXPECT_EQ(result["low_count"], kSundayLines);
  // The JSON answer is not paged: it lists every finding it counts.
  EXPECT_EQ(result["checks"].size(), result["anomalies_found"].get<size_t>());
}

TEST_F(LongLists, HealthScanGroupsFindingsByCodeAndPagesOneCode) {
  httplib::Headers headers{{"Cookie", "session_token=" + token_}};
  // Running the scan through the API stores its result, and the gst-health page then shows the
  // stored scan.
  auto scan = server_->client()->Post("/api/gst-health-scan", headers,
                                      "{\"company_id\": " + company() + ", \"period\": \"full_year\"}", "application/json");
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->status, 200) << scan->body;
  const json result = json::parse(scan->body);
  // The code found most often: each number of the Sunday sales used again
  // on the Monday is a duplicate voucher number.
  std::map<std::string, std::vector<std::string>> titles;
  for (const json& f : result["checks"]) titles[f["code"].get<std::string>()].push_back(f["title"].get<std::string>());
  // Each of the 130 invoice numbers appears on a Sunday and again on the Monday, giving one A3
  // finding per number.
  ASSERT_EQ(titles["A3"].size(), static_cast<size_t>(kSundayLines)) << result["checks"].dump(1).substr(0, 2000);
  const std::vector<std::string>& duplicates = titles["A3"];

  const std::string path = "/reports/gst-health?company_id=" + company();
  const std::string overview = body_of(path);
  EXPECT_NE(overview.find("data-kind=\"A3\" data-count=\"130\""), std::string::npos);
  EXPECT_NE(overview.find("Duplicate voucher numbers <span class=\"muted\" data-kind-count>(130)</span>"),
            std::string::npos);
  EXPECT_EQ(all_of(overview, "(data-code=\"A3\")").size(), kPreviewShown);
  EXPECT_NE(overview.find("(125 more)"), std::string::npos);
  // The cards and the severity's heading still count every finding.
  EXPECT_EQ(first_of(overview, "data-card=\"critical\"><div class=\"label\">Critical</div><div class=\"value\">(\\d+)<"),
            std::to_string(result["critical_count"].get<int>()));
  EXPECT_NE(overview.find("Critical <span class=\"muted\">(" + std::to_string(result["critical_count"].get<int>()) + ")"),
            std::string::npos);
  // Every other code is there with its own count.
  for (const auto& [code, list] : titles) {
    EXPECT_NE(overview.find("data-kind=\"" + code + "\" data-count=\"" + std::to_string(list.size()) + "\""),
              std::string::npos)
        << code;
  }

  int pages = 0;
  expect_each_once(walk_pages(path + "&kind=A3", "<div class=\"finding-title\"><span class=\"finding-code\">A3</span> ([^<]*)</div>",
                              &pages),
                   duplicates, "duplicate numbers");
  // 130 A3 findings make two pages.
  EXPECT_EQ(pages, 2);
  // The search is matched regardless of case against the finding titles, so "inv-042" picks out
  // the single finding for INV-042. The kind is kept in the form.
  const std::string one = body_of(path + "&kind=A3&search=inv-042");
  EXPECT_EQ(all_of(one, "(data-code=\"A3\")").size(), 1u);
  EXPECT_NE(one.find("name=\"kind\" value=\"A3\""), std::string::npos);
  EXPECT_NE(one.find("Duplicate voucher numbers only, matching &ldquo;inv-042&rdquo;"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::itest
