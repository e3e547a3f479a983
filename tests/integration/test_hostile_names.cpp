// Books whose every name is hostile text (markup, template braces, escapes,
// slashes, quotes, a backslash, Devanagari and a right-to-left mark), synced
// from the simulator: the store keeps each name as Tally spelled it, every
// page shows it escaped and never as markup, every link leads back to the
// same name, and every JSON answer carries it unchanged.
#include <algorithm>
#include <chrono>
#include <fstream>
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

json fixture() {
  std::ifstream in(HOSTILE_BOOKS);
  return json::parse(in)["companies"][0];
}

// The escaping of the page templates' HTML context.
std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Markup a page may not carry: inline script, event-handler attributes and
// style attributes (refused by the pages' security policy anyway), and the
// hostile names' own markup. Attribute values are skipped, since escaped text
// inside them may spell anything.
std::vector<std::string> markup_faults(const std::string& html) {
  std::vector<std::string> faults;
  static const std::regex kHandler(R"(\s(on[a-z]+|style)\s*=)", std::regex::icase);
  for (size_t open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1)) {
    std::string outside_values;
    size_t i = open + 1;
    for (; i < html.size() && html[i] != '>'; ++i) {
      if (html[i] == '"' || html[i] == '\'') {
        size_t close = html.find(html[i], i + 1);
        if (close == std::string::npos) break;
        outside_values += "\"\"";
        i = close;
      } else {
        outside_values.push_back(html[i]);
      }
    }
    const std::string tag = html.substr(open, i - open + 1);
    if (std::regex_search(outside_values, kHandler)) faults.push_back("attribute in " + tag);
    if (outside_values.rfind("script", 0) == 0 && tag.find(" src=\"/static/") == std::string::npos) {
      faults.push_back("inline script " + tag);
    }
    if (outside_values.rfind("img", 0) == 0) faults.push_back("image " + tag);
    if (outside_values.rfind("style", 0) == 0) faults.push_back("style element " + tag);
    open = i;
  }
  return faults;
}

// Every string of a JSON answer.
void strings_of(const json& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_structured()) {
    for (const auto& item : value) strings_of(item, out);
    if (value.is_object()) {
      for (const auto& [key, item] : value.items()) out.push_back(key);
    }
  }
}

class HostileNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    books_ = new json(fixture());
    sim_ = new Simulator({"--books", HOSTILE_BOOKS});
    const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
    server_ = new Server({{"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"},
                          {"TARVELO_CLOCK_START", "2025-06-15T10:00:00"}});
    token_ = server_->login("admin", "quilp905");
    // The auto-sync's first pass finds the simulator and syncs the books and their stock.
    for (int i = 0; i < 1200; ++i) {
      auto db = store::open_db(server_->db_path());
      if (store::query(db, "SELECT 1 FROM inventory_sync_log").size() > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto db = store::open_db(server_->db_path());
    auto company = store::query_one(db, "SELECT id FROM companies");
    if (!company.is_null()) company_id_ = company["id"].get<int64_t>();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete sim_;
    delete books_;
  }

  static std::string company_name() { return (*books_)["name"].get<std::string>(); }

  static std::vector<std::string> names_of(const char* list) {
    std::vector<std::string> names;
    for (const auto& item : (*books_)[list]) names.push_back(item["name"].get<std::string>());
    return names;
  }

  static std::set<std::string> stored(const std::string& sql) {
    auto db = store::open_db(server_->db_path());
    std::set<std::string> out;
    for (const auto& row : store::query(db, sql)) out.insert(row["name"].get<std::string>());
    return out;
  }

  // A page of the company, checked for status and markup; its body.
  std::string page(const std::string& path) {
    const std::string url =
        path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=" + std::to_string(company_id_);
    auto r = server_->get(url, token_);
    EXPECT_TRUE(r) << url;
    if (!r) return "";
    EXPECT_EQ(r->status, 200) << url;
    for (const std::string& fault : markup_faults(r->body)) ADD_FAILURE() << url << ": " << fault;
    return r->body;
  }

  static inline json* books_ = nullptr;
  static inline Simulator* sim_ = nullptr;
  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_id_ = 0;
};

TEST_F(HostileNames, TheStoreKeepsEveryNameAsTallySpellsIt) {
  ASSERT_NE(company_id_, 0) << server_->output();
  EXPECT_EQ(stored("SELECT name FROM companies"), std::set<std::string>{company_name()});
  auto ledgers = names_of("ledgers");
  EXPECT_EQ(stored("SELECT name FROM ledgers"), std::set<std::string>(ledgers.begin(), ledgers.end()));
  const auto groups = stored("SELECT name FROM groups_tally");
  for (const auto& group : names_of("groups")) EXPECT_EQ(groups.count(group), 1u) << group;
  auto items = names_of("stock_items");
  EXPECT_EQ(stored("SELECT name FROM stock_items"), std::set<std::string>(items.begin(), items.end()));
  for (const auto& godown : names_of("godowns")) EXPECT_EQ(stored("SELECT name FROM godowns").count(godown), 1u);
  std::set<std::string> types = stored("SELECT DISTINCT voucher_type AS name FROM voucher_ledger_entries");
  EXPECT_EQ(types.count("Journal \"><img src=x onerror=alert(1)>"), 1u);
}

TEST_F(HostileNames, EveryPageShowsTheNamesAsTextAndRunsNoScriptOfThem) {
  ASSERT_NE(company_id_, 0);
  const std::string company = html_escaped(company_name());
  const char* const paths[] = {"/dashboard",          "/dashboard?from_date=2025-04-01&to_date=2025-06-15",
                               "/reports/pl",         "/reports/pl?from_date=2025-04-01&to_date=2025-06-15",
                               "/reports/bs",         "/reports/outstanding",
                               "/reports/expenses",   "/reports/cashbank",
                               "/reports/ratios",     "/reports/cma",
                               "/reports/ledgers",    "/clients",
                               "/ask",                "/ask?q=top_debtors",
                               "/reports/gst",        "/reports/gst-audit",
                               "/reports/gst-health", "/reports/gst-prefiling",
                               "/reports/invoice-intelligence",
                               "/risk-report",        "/inventory",
                               "/inventory/directory", "/party-directory",
                               "/party-directory?search=%3Cscript%3E"};
  for (const char* path : paths) {
    std::string body = page(path);
    EXPECT_NE(body.find(company), std::string::npos) << path << ": the company picker names the company";
  }
  page("/onboarding");
  // Parties, with the markup-named debtor first among the receivables.
  std::string outstanding = page("/reports/outstanding");
  for (const char* party : {"\"><img src=x onerror=alert(1)>", "Gupta &amp; Sons", "शर्मा ट्रेडर्स",
                            "\u200fRLM Agency\u200f", "O'Brien \"Quote\" Traders", "Back\\slash Supplies"}) {
    EXPECT_NE(outstanding.find(html_escaped(party)), std::string::npos) << party;
  }
  std::string clients = page("/clients");
  EXPECT_NE(clients.find(company), std::string::npos);
  // Stock items and godowns by their own names on the stock pages.
  const std::string stock = page("/inventory/directory");
  for (const std::string& item : names_of("stock_items")) {
    EXPECT_NE(stock.find(html_escaped(item)), std::string::npos) << item;
  }
  std::string admin = page("/admin/users");
  EXPECT_NE(admin.find(company), std::string::npos) << "the company assignment lists the company";
}

// Download names built from the company's name stay inside the header, with
// the true name in its encoded form.
TEST_F(HostileNames, DownloadNamesCarryTheCompanyNameSafely) {
  ASSERT_NE(company_id_, 0);
  for (const char* format : {"xlsx", "csv"}) {
    auto r = server_->get("/api/export/pl?company_id=" + std::to_string(company_id_) + "&format=" + format, token_);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body.substr(0, 300);
    const std::string disposition = r->get_header_value("Content-Disposition");
    SCOPED_TRACE(disposition);
    EXPECT_EQ(disposition.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(disposition.rfind("attachment; filename=\"", 0), 0u);
    // The quoted stand-in holds no quote or backslash of its own.
    const size_t open = disposition.find('"'), close = disposition.find('"', open + 1);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(disposition.substr(open + 1, close - open - 1).find('\\'), std::string::npos);
    // The name as the browser reads it: the encoded form when there is one.
    const std::string marker = "filename*=UTF-8''";
    const size_t encoded = disposition.find(marker);
    const std::string name = encoded == std::string::npos
                                 ? disposition.substr(open + 1, close - open - 1)
                                 : httplib::detail::decode_url(disposition.substr(encoded + marker.size()), false);
    // The first 30 characters of the company's name, blanks as "_", "/" as "-".
    EXPECT_EQ(name.rfind("Hostile_<script>alert(1)<-scri_pl_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - std::string(format).size() - 1), std::string(".") + format) << name;
  }
}

TEST_F(HostileNames, LedgerAndGroupLinksLeadToTheSameName) {
  ASSERT_NE(company_id_, 0);
  const std::string list = page("/reports/ledgers");
  // Every ledger is listed, and its link opens a page headed by its own name.
  static const std::regex kLedgerLink(R"re(<a href="(/reports/ledger/[^"?]+)\?company_id=\d+">([^<]*)</a>)re");
  std::map<std::string, std::string> links;  // shown name -> link
  for (auto it = std::sregex_iterator(list.begin(), list.end(), kLedgerLink); it != std::sregex_iterator(); ++it) {
    links[(*it)[2]] = (*it)[1];
  }
  for (const std::string& name : names_of("ledgers")) {
    const std::string shown = html_escaped(name);
    ASSERT_EQ(links.count(shown), 1u) << name;
    std::string detail = page(links[shown]);
    EXPECT_NE(detail.find("<h1>" + shown), std::string::npos) << name;
  }
  // Every hostile group's drill-down, reached by its link.
  static const std::regex kGroupLink(R"re(href="/reports/group\?company_id=\d+&amp;group=([^"]+)">([^<]*)</a>)re");
  std::map<std::string, std::string> groups;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), kGroupLink); it != std::sregex_iterator(); ++it) {
    groups[(*it)[2]] = (*it)[1];
  }
  for (const std::string& name : names_of("groups")) {
    const std::string shown = html_escaped(name);
    ASSERT_EQ(groups.count(shown), 1u) << name;
    std::string drill = page("/reports/group?group=" + groups[shown]);
    EXPECT_NE(drill.find(shown), std::string::npos) << name;
  }
}

TEST_F(HostileNames, JsonAnswersCarryTheNamesUnchanged) {
  ASSERT_NE(company_id_, 0);
  const std::string id = std::to_string(company_id_);
  struct Call {
    std::string path;
    std::string json_body;  // empty: GET
  };
  const Call calls[] = {
      {"/api/trends?company_id=" + id, ""},
      {"/api/sync/status", ""},
      {"/api/companies-count", ""},
      {"/api/gst-prefiling?company_id=" + id, ""},
      {"/api/gst-health-scan", R"({"company_id": )" + id + "}"},
      {"/api/gst-health-scan?company_id=" + id, ""},
      {"/api/invoice-intelligence", R"({"company_id": )" + id + R"(, "period": "full_year"})"},
      {"/api/query", R"({"q": "top debtors", "company_id": )" + id + "}"},
      {"/api/query", R"({"q": "Gupta &amp; Sons ka balance", "company_id": )" + id + "}"},
  };
  std::vector<std::string> all;
  auto client = server_->client();
  const httplib::Headers cookie = {{"Cookie", "session_token=" + token_}};
  for (const Call& call : calls) {
    auto r = call.json_body.empty() ? client->Get(call.path.c_str(), cookie)
                                    : client->Post(call.path.c_str(), cookie, call.json_body, "application/json");
    ASSERT_TRUE(r) << call.path;
    EXPECT_EQ(r->status, 200) << call.path << " " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << call.path;
    strings_of(json::parse(r->body), all);
  }
  // Nothing is escaped for HTML on its way into JSON.
  for (const std::string& text : all) {
    for (const char* entity : {"&lt;", "&gt;", "&quot;", "&#"}) EXPECT_EQ(text.find(entity), std::string::npos) << text;
  }
  // Names come out as they are spelled: the rent ledger in the expense
  // breakdown, the markup-named debtor among the top debtors.
  auto has = [&](const std::string& name) {
    return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.find(name) != std::string::npos; });
  };
  EXPECT_TRUE(has("<script>alert(1)</script> Rent"));
  EXPECT_TRUE(has("\"><img src=x onerror=alert(1)>"));
}

}  // namespace
}  // namespace tarvelo::itest
