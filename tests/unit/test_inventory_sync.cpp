// The inventory sync against a small Tally stand-in served over loopback HTTP:
// what reaches the store, what is kept when Tally fails, and the log rows.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/local_time.hpp"
#include "store/inventory.hpp"
#include "tally/inventory_sync.hpp"
#include "test_support.hpp"

namespace tarvelo::tally {
namespace {

// Answers the stock requests of one company; any collection can be made to
// fail (HTTP 500) or to answer a body without ENVELOPE.
class FakeStockTally {
 public:
  // Registers one POST handler on "/" that keys each request by its collection ID. Voucher
  // requests ("IV") are keyed with their from-date as well, so a single quarter can be made to
  // fail. The constructor then binds a free loopback port, listens on a thread of its own and
  // spins until the server runs, so a test can send requests as soon as construction returns.
  FakeStockTally() {
    server_.Post("/", [this](const httplib::Request& request, httplib::Response& response) {
      // Yields "" when the body has no <ID> element, which then falls through to an empty
      // envelope.
      std::string id = between(request.body, "<ID>", "</ID>");
      // Only voucher requests use this. It yields "" for bodies without a from-date, which
      // answer() treats as a quarter with no sales.
      std::string from = between(request.body, "TYPE=\"Date\">", "</SVFROMDATE>");
      // The handler runs on server threads while the test thread calls fail(), answer_garbage(),
      // set_companies() and requests(), so every shared member is touched under this one mutex.
      std::lock_guard lock(mutex_);
      // Only "IV" carries its date. For example "IV 1-Jul-2025" can fail while "IV 1-Apr-2025"
      // answers. "VProbe" and the master IDs are keyed by ID alone.
      std::string key = id == "IV" ? "IV " + from : id;
      // Failed and garbage requests are recorded too, in arrival order, so tests can check what
      // was asked even after a failure.
      requests_.push_back(key);
      // A key in both sets gets the 500, because failing is checked first.
      if (failing_.count(key)) {
        response.status = 500;
        response.set_content("boom", "text/plain");
        return;
      }
      // Answered with the default status 200 but a body without ENVELOPE, so the sync must reject
      // it by content rather than by status.
      if (garbage_.count(key)) {
        response.set_content("<html>not tally</html>", "text/xml");
        return;
      }
      // Any ID that answer() does not know gets an empty but well-formed envelope.
      response.set_content("<ENVELOPE>" + answer(id, from) + "</ENVELOPE>", "text/xml; charset=utf-8");
    });
    // The fixture points the configured port range at exactly this port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come before join(), because the thread only returns once listening ends.
  ~FakeStockTally() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  void fail(const std::string& key) {
    std::lock_guard lock(mutex_);
    failing_.insert(key);
  }
  void answer_garbage(const std::string& key) {
    std::lock_guard lock(mutex_);
    garbage_.insert(key);
  }
  void set_companies(const std::string& names_xml) {
    std::lock_guard lock(mutex_);
    companies_ = names_xml;
  }
  // Returns a copy taken under the lock, so the caller can iterate while the server may still be
  // handling requests.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Finds the first open marker, then the first close marker after it. For example, with
  // "<ID>SI</ID>" and open "<ID>", a=4 and b=6, giving "SI". It returns "" if either marker is
  // missing.
  static std::string between(const std::string& text, const std::string& open, const std::string& close) {
    size_t a = text.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    size_t b = text.find(close, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
  }

  // Called from the handler with mutex_ already held, so it reads companies_ without locking
  // again.
  std::string answer(const std::string& id, const std::string& from) {
    // Both company-list IDs answer the same list, which set_companies() can replace.
    if (id == "C" || id == "CL") return companies_;
    if (id == "SI") {
      // Two items. "Widget" carries units, value and an 18% IGST rate. The second has only a
      // closing balance, and its name is entity-escaped, so the store must end up with "Gear &
      // Shaft".
      return R"(<STOCKITEM NAME="Widget"><BASEUNITS>Nos</BASEUNITS><CLOSINGBALANCE>5 Nos</CLOSINGBALANCE>
<CLOSINGVALUE>500</CLOSINGVALUE><IGSTRATE>18</IGSTRATE></STOCKITEM>
<STOCKITEM NAME="Gear &amp; Shaft"><CLOSINGBALANCE>2 Nos</CLOSINGBALANCE></STOCKITEM>)";
    }
    if (id == "SC") return R"(<STOCKCATEGORY NAME="General"></STOCKCATEGORY>)";
    if (id == "GD") return R"(<GODOWN NAME="Main Location"></GODOWN><GODOWN NAME="Shop"></GODOWN>)";
    if (id == "IV" || id == "VProbe") {
      // One sale in the first two quarters of any year; none later.
      std::string date = from.rfind("1-Apr-", 0) == 0 ? "0415" : from.rfind("1-Jul-", 0) == 0 ? "0801" : "";
      if (date.empty()) return "";
      // The year is the last four characters. For example, "1-Jul-2025" gives the DATE 20250801.
      std::string year = from.substr(from.size() - 4);
      return "<VOUCHER VCHTYPE=\"Sales\"><DATE>" + year + date +
             "</DATE><VOUCHERNUMBER>1</VOUCHERNUMBER><ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget"
             "</STOCKITEMNAME><AMOUNT>100</AMOUNT><BILLEDQTY>1 Nos</BILLEDQTY></ALLINVENTORYENTRIES.LIST>"
             "</VOUCHER>";
    }
    return "";
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::set<std::string> failing_;
  std::set<std::string> garbage_;
  std::vector<std::string> requests_;
  // Escaped like the real answer, so after unescaping it matches kCompany.
  std::string companies_ = R"(<COMPANY NAME="Acme &amp; Co"></COMPANY>)";
};

class InventorySyncTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Config c = config();
    c.SYNC_PAUSES = false;
    c.TALLY_PORT_FIRST = tally_.port();
    c.TALLY_PORT_LAST = tally_.port();
    set_config(c);
  }

  // Stores a known older inventory for the company.
  void store_previous_inventory() {
    // One row in each of the four inventory tables, so a test can tell whether a failed sync
    // replaced any of them.
    store::InventorySnapshot old;
    old.items = {{"Old Item", "", "", "Nos", 0, 0, 1, 10, 0, ""}};
    old.categories = {{"Old Category", ""}};
    old.godowns = {{"Old Godown", ""}};
    old.movements = {{"2024-04-01", "Purchase", "9", "Old Item", 1, 10, -10, "", ""}};
    store::replace_inventory(kCompany, "earlier", old);
  }

  // Passes only if all four tables still hold exactly the older inventory's single row each.
  void expect_previous_inventory_whole() {
    auto items = store::get_stock_items(kCompany);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["name"], "Old Item");
    EXPECT_EQ(store::get_stock_categories(kCompany).size(), 1u);
    EXPECT_EQ(store::get_godowns(kCompany).size(), 1u);
    EXPECT_EQ(store::get_stock_movements(kCompany).size(), 1u);
  }

  static constexpr const char* kCompany = "Acme & Co";
  // A member of the fixture, so each test gets a fresh server, fresh failure sets and an empty
  // request log.
  FakeStockTally tally_;
};

TEST_F(InventorySyncTest, StoresTheCompanysStockAndLogsSuccess) {
  store_previous_inventory();
  // Passing the port skips discovery.
  json result = sync_inventory(kCompany, tally_.port(), "127.0.0.1");

  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["company"], kCompany);
  EXPECT_EQ(result["items"], 2);
  EXPECT_EQ(result["categories"], 1);
  EXPECT_EQ(result["godowns"], 2);
  EXPECT_EQ(result["movements"], 4);  // two sales in each of the two years
  EXPECT_TRUE(result["duration"].is_number());

  auto items = store::get_stock_items(kCompany);
  ASSERT_EQ(items.size(), 2u);
  // Item rows come back in an order that puts "Gear & Shaft" first; Widget's 18 shows up as
  // gst_rate.
  EXPECT_EQ(items[0]["name"], "Gear & Shaft");
  EXPECT_EQ(items[1]["gst_rate"], 18.0);
  auto movements = store::get_stock_movements(kCompany);
  ASSERT_EQ(movements.size(), 4u);
  EXPECT_EQ(movements[0]["qty"], -1.0);  // a sale is outward
  // Movements run by date from last financial year's 15 April to this year's 1 August. Two years
  // each give the April and July sales.
  const int year = today().financial_year_start();
  EXPECT_EQ(movements[0]["date"], std::to_string(year - 1) + "-04-15");  // last year's are kept too
  EXPECT_EQ(movements[3]["date"], std::to_string(year) + "-08-01");
  // Items, movements and the log share one synced_at, so a sync's rows can be tied to its log row.
  EXPECT_EQ(movements[0]["synced_at"], items[0]["last_synced"]);

  json log = store::get_last_inventory_sync(kCompany);
  ASSERT_FALSE(log.is_null());
  EXPECT_EQ(log["status"], "success");
  EXPECT_EQ(log["item_count"], 2);
  EXPECT_EQ(log["movement_count"], 4);
  EXPECT_EQ(log["error"], "");
  EXPECT_EQ(log["synced_at"], items[0]["last_synced"]);

  // Masters first, then the four quarters of last year and of this one in order.
  auto requests = tally_.requests();
  // Three master requests plus eight quarters. Other requests may come in between, so only a lower
  // bound is asserted.
  ASSERT_GE(requests.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3),
            (std::vector<std::string>{"SI", "SC", "GD"}));
  std::vector<std::string> quarters;
  for (const std::string& r : requests) {
    if (r.rfind("IV ", 0) == 0) quarters.push_back(r);
  }
  // For example, with year 2025 the quarters run from 1-Apr-2024 through 1-Jan-2026.
  EXPECT_EQ(quarters, (std::vector<std::string>{
                          "IV 1-Apr-" + std::to_string(year - 1), "IV 1-Jul-" + std::to_string(year - 1),
                          "IV 1-Oct-" + std::to_string(year - 1), "IV 1-Jan-" + std::to_string(year),
                          "IV 1-Apr-" + std::to_string(year), "IV 1-Jul-" + std::to_string(year),
                          "IV 1-Oct-" + std::to_string(year), "IV 1-Jan-" + std::to_string(year + 1)}));
}

TEST_F(InventorySyncTest, AMasterRequestThatFailsKeepsThePreviousInventory) {
  // Six runs: each master collection, once with a 500 and once with a body without ENVELOPE.
  for (const std::string key : {"SI", "SC", "GD"}) {
    for (bool garbage : {false, true}) {
      FakeStockTally tally;
      store_previous_inventory();
      if (garbage) {
        tally.answer_garbage(key);
      } else {
        tally.fail(key);
      }
      EXPECT_TRUE(sync_inventory(kCompany, tally.port(), "127.0.0.1").is_null()) << key;
      expect_previous_inventory_whole();
      json log = store::get_last_inventory_sync(kCompany);
      ASSERT_FALSE(log.is_null());
      EXPECT_EQ(log["status"], "error") << key;
      EXPECT_NE(log["error"].get<std::string>(), "") << key;
      // Nothing more is asked of Tally once a master request has failed.
      for (const std::string& request : tally.requests()) EXPECT_NE(request.rfind("IV", 0), 0u) << key;
    }
  }
}

TEST_F(InventorySyncTest, AFailedQuarterIsLeftOutWithoutFailingTheSync) {
  // The stand-in answers the year's first quarter with one sale; make its
  // second quarter (the other sale) fail.
  for (const std::string year : {"2024", "2025", "2026", "2027"}) tally_.fail("IV 1-Jul-" + year);
  json result = sync_inventory(kCompany, tally_.port(), "127.0.0.1");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["movements"], 2);  // each year's first quarter
  EXPECT_EQ(store::get_stock_movements(kCompany).size(), 2u);
  EXPECT_EQ(store::get_last_inventory_sync(kCompany)["status"], "success");
}

TEST_F(InventorySyncTest, WithoutAPortFindsTheTallyThatHasTheCompany) {
  // With no port, the sync scans the configured range and checks each instance's company list for
  // the name.
  json result = sync_inventory(kCompany, std::nullopt, "127.0.0.1");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(store::get_stock_items(kCompany).size(), 2u);
}

TEST_F(InventorySyncTest, NoTallyOrCompanyNotLoadedLogsAnErrorAndTouchesNothing) {
  store_previous_inventory();
  // Tally answers, but the company is not among those loaded.
  tally_.set_companies(R"(<COMPANY NAME="Someone Else"></COMPANY>)");
  EXPECT_TRUE(sync_inventory(kCompany, std::nullopt, "127.0.0.1").is_null());
  expect_previous_inventory_whole();
  json log = store::get_last_inventory_sync(kCompany);
  EXPECT_EQ(log["status"], "error");
  EXPECT_EQ(log["error"], "company not loaded");
  EXPECT_EQ(log["item_count"], 0);
  // Zero counts and zero duration show the sync stopped before fetching anything.
  EXPECT_EQ(log["duration_seconds"], 0.0);

  // A port range with nothing listening.
  Config c = config();
  // Port 1 on loopback is expected to have nothing listening.
  c.TALLY_PORT_FIRST = 1;
  c.TALLY_PORT_LAST = 1;
  set_config(c);
  EXPECT_TRUE(sync_inventory(kCompany, std::nullopt, "127.0.0.1").is_null());
  expect_previous_inventory_whole();
  auto db = store::get_db();
  // Ordered by id, this is the order of logging, so row 1 belongs to the second, port-range
  // attempt.
  auto rows = store::query(db, "SELECT error FROM inventory_sync_log WHERE company_name = ? ORDER BY id", kCompany);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["error"], "no Tally instances found");
}

TEST_F(InventorySyncTest, AFailedWriteKeepsTheOldRowsAndLogsTheCounts) {
  store_previous_inventory();
  // The stand-in now lists the same stock item twice: the write fails on the
  // repeated name and must roll back.
  httplib::Server server;
  // Every other collection gets an empty envelope, so no categories, godowns or movements come
  // back.
  server.Post("/", [](const httplib::Request& request, httplib::Response& response) {
    bool items = request.body.find("<ID>SI</ID>") != std::string::npos;
    response.set_content(items ? "<ENVELOPE><STOCKITEM NAME=\"A\"></STOCKITEM><STOCKITEM NAME=\"A\"></STOCKITEM>"
                                 "</ENVELOPE>"
                               : "<ENVELOPE></ENVELOPE>",
                         "text/xml");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  json result = sync_inventory(kCompany, port, "127.0.0.1");
  // The server is stopped and joined before any ASSERT can return early. A std::thread destroyed
  // while still joinable would call std::terminate.
  server.stop();
  thread.join();

  EXPECT_TRUE(result.is_null());
  expect_previous_inventory_whole();
  json log = store::get_last_inventory_sync(kCompany);
  EXPECT_EQ(log["status"], "error");
  // The counts of what was fetched are logged even though the write did not land: two items and no
  // movements.
  EXPECT_EQ(log["item_count"], 2);
  EXPECT_EQ(log["movement_count"], 0);
  // The error text carries the store's unique-constraint message.
  EXPECT_NE(log["error"].get<std::string>().find("UNIQUE"), std::string::npos) << log.dump();
}

}  // namespace
}  // namespace tarvelo::tally
