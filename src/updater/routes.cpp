/*
 * Exposes two JSON endpoints of an installed copy. A GET reports whether an update is staged and
 * waiting, and a POST restarts the program into that update. Both read the signed-in user from the
 * session cookie and answer 401 without one. For a Store-installed copy the status endpoint
 * answers msix true without looking for a staged update. The restart endpoint leaves the pending
 * check and the exit to trigger_restart_with_update.
 */
#include "updater/routes.hpp"

#include "auth/auth.hpp"
#include "config/config.hpp"
#include "updater/updater.hpp"
#include "web/frame.hpp"

namespace tarvelo::updater {

using web::json;
using web::Request;
using web::Response;

namespace {

// A null result is what both handlers treat as not signed in.
json session_user(const Request& request) {
  return auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
}

void update_status(const Request& request, Response& response) {
  if (session_user(request).is_null()) return web::send_json(response, json{{"pending", false}}, 401);
  try {
    if (is_msix_install()) {
      return web::send_json(response, json{{"pending", false},
                                           {"version", ""},
                                           {"msix", true},
                                           {"message", "Updates are delivered via Microsoft Store"}});
    }
    auto version = get_pending_update_version();
    web::send_json(response, json{{"pending", version.has_value()}, {"version", version.value_or("")}, {"msix", false}});
  } catch (const std::exception& e) {
    // A failed check still answers with send_json's default status (unlike restart's 500), with
    // pending false and the error text.
    web::send_json(response, json{{"pending", false}, {"error", e.what()}});
  }
}

void restart(const Request& request, Response& response) {
  json user = session_user(request);
  if (user.is_null()) {
    return web::send_json(response, json{{"ok", false}, {"error", "Not authenticated"}}, 401);
  }
  // On a desktop installation whoever uses it may restart it into an update;
  // on a cloud deployment only an administrator; the demo never.
  if (web::_is_demo_session(request) || (config().IS_CLOUD && user.value("role", "") != "admin")) {
    return web::send_json(response, json{{"ok", false}, {"error", "Administrator access required"}}, 403);
  }
  try {
    // Every false return answers 400: a Store copy, no running layout, no valid marker, or the
    // marker's script missing.
    if (!trigger_restart_with_update()) {
      return web::send_json(response, json{{"ok", false}, {"error", "No pending update found"}}, 400);
    }
    // On success the process ends about half a second later from a detached thread, which leaves
    // time for this reply to go out.
    web::send_json(response, json{{"ok", true}, {"message", "Restarting now — refresh in 10-15 seconds"}});
  } catch (const std::exception& e) {
    web::send_json(response, json{{"ok", false}, {"error", e.what()}}, 500);
  }
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/api/update-status", update_status);
  router.post("/api/restart", restart);
}

}  // namespace tarvelo::updater
