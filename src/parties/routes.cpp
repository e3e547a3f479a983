// The party directory page and its JSON endpoint: sign-in guard, visible
// companies, selected company, then the directory with balances.
#include "parties/routes.hpp"

#include <cctype>
#include <string>
#include <unordered_set>
#include <utility>

#include "auth/auth.hpp"
#include "export/downloads.hpp"
#include "parties/directory.hpp"
#include "web/frame.hpp"

namespace tarvelo::parties {
namespace {

using web::Request;
using web::Response;

std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

bool group_contains(const json& entry, const char* word) {
  std::string group = text_of(entry["primary_group"]);
  for (char& c : group) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return group.find(word) != std::string::npos;
}

// The dialable part of a phone field for a tel: link: the digits (and a
// leading "+") of its first number; Tally's field may hold several.
std::string phone_link(const std::string& phone) {
  std::string link;
  for (char c : phone) {
    if (c == ',' || c == '/' || c == ';') break;
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '+' && link.empty())) link.push_back(c);
  }
  return link;
}

json group_options(const std::string& chosen) {
  json options = json::array();
  for (auto [value, label] : {std::pair{"all", "Debtors and creditors"}, std::pair{"debtors", "Debtors (customers)"},
                              std::pair{"creditors", "Creditors (suppliers)"}}) {
    options.push_back(json{{"value", value}, {"label", label}, {"selected", chosen == value}});
  }
  return options;
}

// Each entry given its stored closing balance (0 when the company has no
// ledger of that name).
void add_balances(int64_t company_id, std::vector<json>& entries) {
  const auto balances = get_ledger_balances(company_id);
  for (json& entry : entries) {
    auto it = balances.find(text_of(entry["ledger_name"]));
    entry["balance"] = it != balances.end() ? it->second : 0.0;
  }
}

void directory_page(const Request& request, Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return;
  auto companies = auth::get_filtered_companies(user);
  json company = web::_get_company_or_default(web::int_param(request, "company_id"), companies);
  const std::string group = normalise_group_filter(web::param(request, "group").value_or("all"));
  const std::string search = web::param(request, "search").value_or("");

  std::vector<json> parties, duplicates;
  int debtors = 0, creditors = 0, with_gstin = 0, inactive = 0;
  if (!company.is_null()) {
    const int64_t id = company["id"].get<int64_t>();
    parties = get_ledger_masters(id, group, search);
    add_balances(id, parties);
    duplicates = get_duplicate_parties(id);
    std::unordered_set<std::string> duplicated;
    for (const json& g : duplicates) {
      for (const json& name : g["parties"]) duplicated.insert(name.get<std::string>());
    }
    const Date today = tarvelo::today();
    for (json& entry : parties) {
      entry["is_inactive"] = is_inactive(text_of(entry["last_transaction_date"]), today);
      entry["is_duplicate"] = duplicated.count(text_of(entry["ledger_name"])) > 0;
      entry["phone_link"] = phone_link(text_of(entry["phone"]));
      debtors += group_contains(entry, "debtor");
      creditors += group_contains(entry, "creditor");
      with_gstin += !text_of(entry["gstin"]).empty();
      inactive += entry["is_inactive"].get<bool>();
    }
  }
  json page = json::object();
  page["company"] = company;
  page["parties"] = parties;
  page["group"] = group;
  page["group_options"] = group_options(group);
  page["search"] = search;
  page["debtor_count"] = debtors;
  page["creditor_count"] = creditors;
  page["gstin_count"] = with_gstin;
  page["inactive_count"] = inactive;
  page["duplicates"] = duplicates;
  page["form_action"] = "/party-directory";
  page["page_title"] = "Party Directory";
  page["inactive_days"] = kInactiveDays;
  if (!company.is_null()) {
    page["downloads"] = exports::download_links("party_directory", company["id"].get<int64_t>(), json::object());
  }
  web::render_page(response, "party_directory.html", web::_ctx(request, user, companies, page));
}

void directory_api(const Request& request, Response& response) {
  json user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) {
    web::send_json(response, json{{"error", "Authentication required"}}, 401);
    return;
  }
  auto companies = auth::get_filtered_companies(user);
  json company = web::_get_company_or_default(web::int_param(request, "company_id"), companies);
  if (company.is_null()) {
    web::send_json(response, json{{"error", "No company found"}}, 404);
    return;
  }
  const int64_t id = company["id"].get<int64_t>();
  auto parties = get_ledger_masters(id, web::param(request, "group").value_or("all"),
                                    web::param(request, "search").value_or(""));
  add_balances(id, parties);
  const size_t count = parties.size();
  web::send_json(response, json{{"parties", std::move(parties)}, {"count", count}});
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/party-directory", directory_page);
  router.get("/api/party-directory", directory_api);
}

}  // namespace tarvelo::parties
