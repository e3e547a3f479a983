#pragma once
// The frame every page and most JSON endpoints run through: who is signed in,
// which companies they may see, which company the request asks for, and the
// common page context.
//
// A route is five lines:
//   auto user = _require_auth(request, response);
//   if (user.is_null()) return;                         // redirect already set
//   auto companies = auth::get_filtered_companies(user);
//   auto company = _get_company_or_default(company_id_param(request), companies);
//   render_page(response, "reports/pl.html", _ctx(request, user, companies, {...}));
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/http.hpp"

namespace tarvelo::web {

// The signed-in user's session record, or null after writing a 303 redirect to
// "/login" into `response`.
json _require_auth(const Request& request, Response& response);

// As _require_auth, and for a signed-in user who is not an administrator,
// null after writing 403 "<h1>403 Forbidden</h1><p>Admin access required.</p>".
json _require_admin(const Request& request, Response& response);

// For JSON endpoints: the user, or null after writing 401 {"error": "unauthorized"}.
json _require_auth_json(const Request& request, Response& response);

// True when the "session_token" cookie begins with "demo-".
bool _is_demo_session(const Request& request);

// The requested company when it is among the visible ones; otherwise the first
// visible company; null when the user sees none. An id of 0 counts as none.
json _get_company_or_default(std::optional<int64_t> company_id, const std::vector<json>& companies);

// The common page context (request, companies, current_user, firm_branding,
// app_version, is_demo) followed by the page keys; a page key replaces a
// common key of the same name.
json _ctx(const Request& request, const json& user, const std::vector<json>& companies, const json& page = json::object());

// Renders a page template with the context (adding get_last_sync_time) and
// writes it as the response.
void render_page(Response& response, const std::string& template_name, json context, int status = 200);

// The request as pages see it: {"path": ..., "params": {name: value}}.
json request_record(const Request& request);

}  // namespace tarvelo::web
