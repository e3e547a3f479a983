/*
 * Registers the manual sync, sync status and silent-sync trigger routes. Each handler checks
 * sign-in first and stops when it fails, and demo sessions never start a sync. "/sync" calls
 * sync_all_ports before redirecting, while "/api/sync/trigger" leaves it to _silent_sync_if_stale
 * whether a sync starts, reporting that choice as "triggered".
 */
#include "tally/sync_routes.hpp"

#include "auth/auth.hpp"
#include "config/config.hpp"
#include "store/accessors.hpp"
#include "tally/company_sync.hpp"
#include "tally/sync_progress.hpp"
#include "web/frame.hpp"

namespace tarvelo::tally {

// The status record. Besides the silent-sync flag (`currently_syncing`),
// `running` tells whether any pass runs (timer, silent or "/sync") and
// `progress_text` what it is fetching, for the progress line of the pages.
static web::json sync_status() {
  web::json last = store::get_last_sync_time();
  progress::Snapshot now = progress::snapshot();
  // A null last-sync record gives null for both time fields instead of indexing into null.
  return web::json{
      {"last_sync_at", last.is_null() ? web::json(nullptr) : last["synced_at"]},
      {"minutes_ago", last.is_null() ? web::json(nullptr) : last["minutes_ago"]},
      {"auto_sync_enabled", !config().IS_CLOUD},
      {"auto_sync_interval_minutes", config().AUTO_SYNC_INTERVAL_MINUTES},
      {"currently_syncing", silent_sync_running()},
      {"running", now.running},
      {"progress_text", now.text},
  };
}

void register_sync_routes(web::Router& router) {
  router.post("/sync", [](const web::Request& request, web::Response& response) {
    web::json user = web::_require_auth(request, response);
    // A null user ends the handler with no further writes.
    if (user.is_null()) return;
    if (web::_is_demo_session(request)) {
      web::redirect(response, "/dashboard");
      return;
    }
    sync_all_ports();
    auto companies = auth::get_filtered_companies(user);
    // The redirect goes to the first company the user may see, or to the plain dashboard when
    // there is none.
    web::redirect(response, companies.empty()
                                ? std::string("/dashboard")
                                : "/dashboard?company_id=" + std::to_string(companies.front()["id"].get<int64_t>()));
  }, web::kReadOnlyBody);

  router.get("/api/sync/status", [](const web::Request& request, web::Response& response) {
    if (web::_require_auth_json(request, response).is_null()) return;
    web::send_json(response, sync_status());
  });

  router.post("/api/sync/trigger", [](const web::Request& request, web::Response& response) {
    if (web::_require_auth_json(request, response).is_null()) return;
    if (web::_is_demo_session(request)) {
      // Demo sessions get a fixed not-triggered answer, and the sync is never called.
      web::send_json(response, web::json{{"triggered", false}, {"currently_syncing", false}});
      return;
    }
    bool triggered = _silent_sync_if_stale();
    web::send_json(response, web::json{{"triggered", triggered}, {"currently_syncing", silent_sync_running()}});
  }, web::kReadOnlyBody);
}

}  // namespace tarvelo::tally
