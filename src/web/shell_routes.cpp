/*
 * Registers the root, onboarding, company-count, service-worker and favicon routes on the router.
 * The root route reads the session user from the cookie and always answers with a 307 redirect.
 * Cloud installations go to the landing or waitlist page. Others go to login, onboarding or the
 * first company's dashboard. The two static routes read a whole file from the configured static
 * folder and serve it with a fixed content type.
 */
#include "web/shell_routes.hpp"

#include <fstream>
#include <sstream>

#include "auth/auth.hpp"
#include "config/config.hpp"
#include "web/frame.hpp"

namespace tarvelo::web {
namespace {

// A file of the static folder served at another address.
void send_static_file(Response& response, const std::string& name, const char* content_type) {
  // The file is opened in binary mode so the icon's bytes come through without newline
  // translation.
  std::ifstream file(config().STATIC_DIR + "/" + name, std::ios::binary);
  // A missing or unreadable file gets the HTML error page with status 404 instead of an empty
  // body.
  if (!file) {
    send_html(response, error_page(404, "Not Found", name + " is missing."), 404);
    return;
  }
  std::ostringstream body;
  body << file.rdbuf();
  response.set_content(body.str(), content_type);
}

}  // namespace

void register_shell_routes(Router& router) {
  router.get("/", [](const Request& request, Response& response) {
    json user = auth::get_session_user(cookie(request, auth::SESSION_COOKIE));
    if (config().IS_CLOUD) {
      redirect(response, user.is_null() ? "/landing" : "/admin/waitlist", 307);
      return;
    }
    if (user.is_null()) {
      redirect(response, "/login", 307);
      return;
    }
    auto companies = auth::get_filtered_companies(user);
    if (companies.empty()) {
      redirect(response, "/onboarding", 307);
    } else {
      // The first company of the filtered list picks the dashboard, and its id must be a JSON
      // integer. For example, id 7 gives /dashboard?company_id=7.
      redirect(response, "/dashboard?company_id=" + std::to_string(companies.front()["id"].get<int64_t>()), 307);
    }
  });

  router.get("/onboarding", [](const Request& request, Response& response) {
    json user = _require_auth(request, response);
    // A null user means this handler writes nothing further.
    if (user.is_null()) return;
    auto companies = auth::get_filtered_companies(user);
    render_page(response, "onboarding.html", _ctx(request, user, companies, json{{"page_title", "Get started"}}));
  });

  router.get("/api/companies-count", [](const Request& request, Response& response) {
    json user = _require_auth_json(request, response);
    if (user.is_null()) return;
    send_json(response, json{{"count", auth::get_filtered_companies(user).size()}});
  });

  router.get("/sw.js", [](const Request&, Response& response) {
    send_static_file(response, "sw.js", "application/javascript");
  });

  // Browsers ask for the icon at the root whatever the page links to.
  router.get("/favicon.ico", [](const Request&, Response& response) {
    send_static_file(response, "favicon.ico", "image/x-icon");
  });
}

}  // namespace tarvelo::web
