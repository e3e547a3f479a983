#include "web/frame.hpp"

#include <algorithm>

#include "auth/auth.hpp"
#include "common/local_time.hpp"
#include "config/config.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "web/render.hpp"

namespace tarvelo::web {

namespace {

// What a signed-in user sees stays out of browser and proxy caches.
json not_cached(json user, Response& response) {
  if (!user.is_null()) response.set_header("Cache-Control", "no-store");
  return user;
}

}  // namespace

json _require_auth(const Request& request, Response& response) {
  json user = auth::get_session_user(cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) redirect(response, "/login", 303);
  return not_cached(std::move(user), response);
}

json _require_admin(const Request& request, Response& response) {
  json user = _require_auth(request, response);
  if (user.is_null()) return nullptr;
  if (user.value("role", "") != "admin" || _is_demo_session(request)) {
    send_html(response, "<h1>403 Forbidden</h1><p>Admin access required.</p>", 403);
    return nullptr;
  }
  return user;
}

json _require_auth_json(const Request& request, Response& response) {
  json user = auth::get_session_user(cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) send_json(response, json{{"error", "unauthorized"}}, 401);
  return not_cached(std::move(user), response);
}

bool _is_demo_session(const Request& request) {
  return cookie(request, auth::SESSION_COOKIE).rfind("demo-", 0) == 0;
}

json _get_company_or_default(std::optional<int64_t> company_id, const std::vector<json>& companies) {
  if (company_id && *company_id != 0) {
    // Visible companies are full rows already, so the lookup needs no query.
    auto it = std::find_if(companies.begin(), companies.end(),
                           [&](const json& c) { return c["id"].get<int64_t>() == *company_id; });
    if (it != companies.end()) return *it;
  }
  if (companies.empty()) return nullptr;
  return companies.front();
}

json request_record(const Request& request) {
  json params = json::object();
  for (const auto& [name, value] : request.params) params[name] = value;
  return json{{"path", request.path}, {"params", params}};
}

namespace {

// The period and comparison a page was asked for (the request's from_date,
// to_date, cmp_from_date and cmp_to_date that are real dates), carried on to
// the pages its navigation and company picker lead to. Only real dates
// travel, so the text needs no escaping in a link.
json period_carried(const Request& request) {
  json carried = json::object();
  for (const char* name : {"from_date", "to_date", "cmp_from_date", "cmp_to_date"}) {
    auto value = param(request, name);
    if (value && Date::parse(*value)) carried[name] = *value;
  }
  return carried;
}

}  // namespace

// Pages also receive the carried period as period_params (for hidden fields)
// and period_query ("&from_date=...&to_date=...", for links).
json _ctx(const Request& request, const json& user, const std::vector<json>& companies, const json& page) {
  json branding;
  {
    auto db = store::get_db();
    // The logo itself stays out of the page (up to a megabyte on every request):
    // pages link "/firm-logo" when `has_logo` is set.
    branding = store::query_one(db,
                                "SELECT id, firm_name, designation, registration_number, address, phone, email, "
                                "website, updated_at, COALESCE(logo_base64, '') != '' AS has_logo "
                                "FROM firm_branding ORDER BY id DESC LIMIT 1");
  }
  json context = json::object();
  context["request"] = request_record(request);
  context["companies"] = companies;
  context["current_user"] = user;
  context["firm_branding"] = branding;
  context["app_version"] = config().APP_VERSION;
  context["is_demo"] = _is_demo_session(request);
  const json carried = period_carried(request);
  std::string query;
  for (const auto& [name, value] : carried.items()) query += "&" + name + "=" + value.get<std::string>();
  context["period_params"] = carried;
  context["period_query"] = query;
  context["is_admin"] = user.is_object() && user.value("role", "") == "admin" && !_is_demo_session(request);
  context["default_password_in_use"] = auth::admin_password_is_default();
  for (const auto& [key, value] : page.items()) context[key] = value;
  return context;
}

void render_page(Response& response, const std::string& template_name, json context, int status) {
  context["get_last_sync_time"] = store::get_last_sync_time();
  send_html(response, render(template_name, context), status);
}

}  // namespace tarvelo::web
