// The party directory page and its JSON endpoint: sign-in guard, visible
// companies, selected company, then the figures over every matching party and
// one page of them (100 rows) with balances.
#include "parties/routes.hpp"

#include <cctype>
#include <string>
#include <unordered_set>
#include <utility>

#include "auth/auth.hpp"
#include "export/downloads.hpp"
#include "parties/directory.hpp"
#include "web/frame.hpp"
#include "web/paging.hpp"

namespace tarvelo::parties {
namespace {

using web::Request;
using web::Response;

std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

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

// The page's rows with what the table shows beside the stored columns.
void mark_rows(std::vector<json>& rows, const std::vector<json>& duplicates) {
  std::unordered_set<std::string> duplicated;
  for (const json& g : duplicates) {
    for (const json& name : g["parties"]) duplicated.insert(name.get<std::string>());
  }
  const Date today = tarvelo::today();
  for (json& entry : rows) {
    entry["is_inactive"] = is_inactive(text_of(entry["last_transaction_date"]), today);
    entry["is_duplicate"] = duplicated.count(text_of(entry["ledger_name"])) > 0;
    entry["phone_link"] = phone_link(text_of(entry["phone"]));
  }
}

// The figures over every matching party, as the page and the JSON name them.
json totals_keys(const DirectoryTotals& totals) {
  return json{{"debtor_count", totals.debtors},
              {"creditor_count", totals.creditors},
              {"gstin_count", totals.with_gstin},
              {"inactive_count", totals.inactive},
              {"total_balance", totals.balance}};
}

// The filter, search and page a request asks for.
struct Query {
  std::string group;
  std::string search;
  int64_t page;
  static Query of(const Request& request) {
    return Query{normalise_group_filter(web::param(request, "group").value_or("all")),
                 web::param(request, "search").value_or(""), web::page_param(request)};
  }
};

void directory_page(const Request& request, Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return;
  auto companies = auth::get_filtered_companies(user);
  json company = web::_get_company_or_default(web::int_param(request, "company_id"), companies);
  const Query query = Query::of(request);

  json page = json::object();
  page["company"] = company;
  std::vector<json> parties, duplicates;
  DirectoryTotals totals;
  if (!company.is_null()) {
    const int64_t id = company["id"].get<int64_t>();
    totals = get_directory_totals(id, query.group, query.search, tarvelo::today());
    const web::Pager pager = web::paginate(totals.parties, query.page);
    parties = get_directory_page(id, query.group, query.search, pager.size, pager.offset());
    duplicates = get_duplicate_parties(id);
    mark_rows(parties, duplicates);
    page["pager"] = web::pager_keys(pager, "/party-directory",
                                    {{"company_id", std::to_string(id)}, {"group", query.group}, {"search", query.search}});
  }
  page["parties"] = parties;
  page["group"] = query.group;
  page["group_options"] = group_options(query.group);
  page["search"] = query.search;
  page["party_count"] = totals.parties;
  page.update(totals_keys(totals));
  page["duplicates"] = duplicates;
  page["form_action"] = "/party-directory";
  page["page_title"] = "Party Directory";
  page["inactive_days"] = kInactiveDays;
  if (!company.is_null()) {
    page["downloads"] = exports::download_links("party_directory", company["id"].get<int64_t>(), json::object());
  }
  web::render_page(response, "party_directory.html", web::_ctx(request, user, companies, page));
}

// `parties` is one page of the matching parties and `count` all of them;
// the page fields and the totals describe every matching party.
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
  const Query query = Query::of(request);
  const DirectoryTotals totals = get_directory_totals(id, query.group, query.search, tarvelo::today());
  const web::Pager pager = web::paginate(totals.parties, query.page);
  json body = json::object();
  body["parties"] = get_directory_page(id, query.group, query.search, pager.size, pager.offset());
  body["count"] = totals.parties;
  body["page"] = pager.page;
  body["page_count"] = pager.page_count;
  body["page_size"] = pager.size;
  body.update(totals_keys(totals));
  web::send_json(response, body);
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/party-directory", directory_page);
  router.get("/api/party-directory", directory_api);
}

}  // namespace tarvelo::parties
