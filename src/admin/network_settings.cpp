/*
 * Records whether the server should serve the office network, and works out the address to listen
 * on. The choice is stored in `server_settings` under one name as "1" or "0" by an upsert.
 * `listen_address` first checks whether the deployment fixes the address (cloud, or a non-empty
 * `TARVELO_LISTEN`), in which case the configured HOST wins. Otherwise the stored choice picks all
 * interfaces or loopback. The POST route requires an administrator, stores the choice, logs it and
 * redirects back to the firm settings page with a 303.
 */
#include "admin/network_settings.hpp"

#include <cstdlib>

#include "common/log.hpp"
#include "config/config.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "web/frame.hpp"

namespace tarvelo::admin {

using store::json;

namespace {

constexpr const char* kSettingName = "office_network";

}  // namespace

bool office_network_chosen() {
  auto db = store::get_db();
  json row = store::query_one(db, "SELECT value FROM server_settings WHERE name = ?", kSettingName);
  // A missing row counts as not chosen, so a fresh store listens on 127.0.0.1.
  return !row.is_null() && row["value"] == "1";
}

void choose_office_network(bool serve) {
  auto db = store::get_db();
  // SQLite's ON CONFLICT(name) needs `name` to be unique, and it turns a second choice into an
  // overwrite instead of a second row.
  store::execute(db, "INSERT INTO server_settings (name, value) VALUES (?, ?) "
                     "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                 kSettingName, serve ? "1" : "0");
}

bool listen_address_fixed() {
  const char* listen = std::getenv("TARVELO_LISTEN");
  // An empty TARVELO_LISTEN is treated as unset.
  return config().IS_CLOUD || (listen != nullptr && *listen != '\0');
}

std::string listen_address() {
  if (listen_address_fixed()) return config().HOST;
  return office_network_chosen() ? "0.0.0.0" : "127.0.0.1";
}

void register_network_settings_routes(web::Router& router) {
  router.post("/admin/network-settings", [](const web::Request& request, web::Response& response) {
    web::json admin = web::_require_admin(request, response);
    if (admin.is_null()) return;
    // Any value other than "1", including an unticked (absent) checkbox, means this computer only.
    bool serve = web::form_field(request, "office_network").value_or("") == "1";
    choose_office_network(serve);
    log::linef("[ADMIN] {} chose to serve {} from the next start", admin["username"].get<std::string>(),
               serve ? "the office network" : "this computer only");
    web::redirect(response,
                  "/admin/firm-settings?message=" +
                      web::url_encode(serve ? "Tarvelo will serve the office network from its next start"
                                            : "Tarvelo will serve this computer only from its next start"),
                  303);
  });
}

}  // namespace tarvelo::admin
