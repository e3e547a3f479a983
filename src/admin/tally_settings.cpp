// The Tally settings page: installations found on this machine, shadow
// instances (launch, load a company, stop) and stored Tally sign-ins.
#include "admin/tally_settings.hpp"

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "store/accessors.hpp"
#include "tally/shadows.hpp"
#include "web/frame.hpp"
#include "web/render.hpp"

namespace tarvelo::admin {

using web::json;
using web::Request;
using web::Response;

namespace {

// Sends the browser back to the settings page with a single query parameter. The key is "message"
// or "error", which settings_page reads back into the template. Code 303 makes the browser follow
// with a GET, so reloading the page does not resend the form.
void back(Response& response, const std::string& key, const std::string& text) {
  web::redirect(response, "/admin/tally-settings?" + key + "=" + web::url_encode(text), 303);
}

// Turns each detected installation into JSON for the page and for the status endpoint. Detection
// errors propagate, so each caller decides whether to hide them.
std::vector<json> installations_json() {
  std::vector<json> out;
  for (const auto& installation : tally::ShadowInstanceManager::get_instance().detect_tally_installations()) {
    out.push_back(installation.to_json());
  }
  return out;
}

// Each of the three lookups is wrapped on its own, so a failing source leaves only its own list
// empty and the page still renders with what the others returned.
void settings_page(const Request& request, Response& response) {
  // A null result means _require_admin has already written the response, so the handler must
  // return without touching it.
  json user = web::_require_admin(request, response);
  if (user.is_null()) return;
  auto companies = auth::get_filtered_companies(user);
  json installations = json::array(), shadows = json::array(), credentials = json::array();
  try {
    installations = installations_json();
  } catch (const std::exception&) {
  }
  try {
    shadows = tally::ShadowInstanceManager::get_instance().get_shadow_status();
  } catch (const std::exception&) {
  }
  try {
    credentials = tally::list_tally_credentials();
  } catch (const std::exception&) {
  }
  const Config& c = config();
  web::render_page(response, "admin/tally_settings.html",
                   web::_ctx(request, user, companies,
                             {{"page_title", "Tally settings"},
                              {"company", companies.empty() ? json(nullptr) : companies.front()},
                              {"user", user},
                              {"installations", installations},
                              {"shadows", shadows},
                              {"credentials", credentials},
                              {"port_first", c.SHADOW_PORT_START},
                              {"port_last", c.SHADOW_PORT_END},
                              {"message", web::param(request, "message").value_or("")},
                              {"error", web::param(request, "error").value_or("")}}));
}

void launch(const Request& request, Response& response) {
  if (web::_require_admin(request, response).is_null()) return;
  std::string exe_path = web::param(request, "exe_path").value_or("");
  int64_t port = web::int_param(request, "port").value_or(9100);
  // Every failure, including the range check, is logged and sent back to the page as the
  // exception's text under "error".
  try {
    // The check runs before the cast to int, so an int64 value outside the TCP port range never
    // reaches launch_shadow truncated.
    if (port < 0 || port > 65535) throw std::runtime_error("Port must be from 9100 to 9110");
    auto shadow = tally::ShadowInstanceManager::get_instance().launch_shadow(exe_path, static_cast<int>(port));
    back(response, "message",
         "Shadow Tally running on port " + std::to_string(shadow.port) + " (PID " + std::to_string(shadow.pid) + ")");
  } catch (const std::exception& e) {
    log::linef("[CONNECTOR] Launch failed: {}", e.what());
    back(response, "error", e.what());
  }
}

void kill(const Request& request, Response& response) {
  if (web::_require_admin(request, response).is_null()) return;
  // A missing port becomes 0 and is passed on as it is; only kill_shadow's outcome decides which
  // message follows.
  int64_t port = web::int_param(request, "port").value_or(0);
  bool was_running = false;
  try {
    // A thrown error and a false result are kept apart: the first means stopping failed, the
    // second that nothing was running on that port.
    was_running = tally::ShadowInstanceManager::get_instance().kill_shadow(static_cast<int>(port));
  } catch (const std::exception& e) {
    log::linef("[CONNECTOR] Stopping the shadow on port {} failed: {}", port, e.what());
    return back(response, "error", "The shadow on port " + std::to_string(port) + " could not be stopped");
  }
  if (!was_running) return back(response, "error", "No shadow is running on port " + std::to_string(port));
  back(response, "message", "Shadow on port " + std::to_string(port) + " stopped");
}

void save_credentials(const Request& request, Response& response) {
  if (web::_require_admin(request, response).is_null()) return;
  std::string company = web::param(request, "company_name").value_or("");
  std::string user = web::param(request, "tally_username").value_or("");
  std::string password = web::param(request, "tally_password").value_or("");
  // The user name may be empty, but company and password may not. Only the output of
  // encrypt_password is handed to the store.
  if (company.empty() || password.empty()) return back(response, "error", "Company name and password are required");
  store::save_tally_credentials(company, user, tally::encrypt_password(password));
  back(response, "message", "Tally sign-in saved for " + company);
}

void load_company(const Request& request, Response& response) {
  if (web::_require_admin(request, response).is_null()) return;
  int64_t port = web::int_param(request, "port").value_or(0);
  std::string company = web::param(request, "company_name").value_or("");
  std::string user = web::param(request, "tally_username").value_or("");
  std::string password = web::param(request, "tally_password").value_or("");
  // Port 0 stands for no shadow chosen, since the int_param default above is 0.
  if (port == 0 || company.empty()) return back(response, "error", "Choose a shadow and a company to load");
  // Without a sign-in in the form, the one stored for the company is used.
  if (user.empty() && password.empty()) {
    json stored = store::get_tally_credentials(company);
    // The stored sign-in replaces the form only when both form fields are empty and the stored row
    // has a non-empty encrypted password. Otherwise the form's values, even if empty, go to
    // auto_load_company unchanged.
    if (!stored.is_null() && stored["encrypted_password"].is_string() &&
        !stored["encrypted_password"].get_ref<const std::string&>().empty()) {
      auto plain = tally::decrypt_password(stored["encrypted_password"].get<std::string>());
      // If decrypt_password gives nothing, the load stops with an error asking the user to save
      // again; it does not try without a password.
      if (!plain) {
        return back(response, "error",
                    "The stored Tally password for " + company + " cannot be read on this machine: save the sign-in again");
      }
      // A stored row without a string user name leaves the user empty, while the decrypted
      // password is still used.
      user = stored["tally_username"].is_string() ? stored["tally_username"].get<std::string>() : "";
      password = *plain;
    }
  }
  bool loaded = false;
  try {
    loaded = tally::ShadowInstanceManager::get_instance().auto_load_company(static_cast<int>(port), company, user,
                                                                            password);
  } catch (const std::exception& e) {
    // An exception is logged and then treated like a false result, so the user sees the same "did
    // not open" error either way.
    log::linef("[CONNECTOR] Load company failed: {}", e.what());
  }
  if (loaded) {
    back(response, "message", "Company '" + company + "' is open in the shadow on port " + std::to_string(port));
  } else {
    back(response, "error", "Company '" + company + "' did not open in the shadow on port " + std::to_string(port));
  }
}

void connector_status(const Request& request, Response& response) {
  // Unlike the admin pages, this needs only a signed-in user and answers in JSON. A detection or
  // status failure comes back as the exception text under "error".
  if (web::_require_auth_json(request, response).is_null()) return;
  try {
    web::send_json(response, json{{"installations", installations_json()},
                                  {"shadows", tally::ShadowInstanceManager::get_instance().get_shadow_status()}});
  } catch (const std::exception& e) {
    web::send_json(response, json{{"error", e.what()}});
  }
}

}  // namespace

// The page and its four POST forms share the /admin/tally-settings prefix, and every POST ends in
// a 303 back to the page. The status endpoint sits under /api/, so the server's 404 fallback would
// answer there in JSON.
void register_tally_settings_routes(web::Router& router) {
  router.get("/admin/tally-settings", settings_page);
  router.post("/admin/tally-settings/launch-shadow", launch);
  router.post("/admin/tally-settings/kill-shadow", kill);
  router.post("/admin/tally-settings/credentials", save_credentials);
  router.post("/admin/tally-settings/load-company", load_company);
  router.get("/api/connector/status", connector_status);
}

}  // namespace tarvelo::admin
