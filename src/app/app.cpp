/*
 * Builds the HTTP application around one guarded server and its router, then runs it. The
 * constructor wires up the session check, the templates, the /static mount, the server settings,
 * an empty-404 fallback and every feature's routes. serve runs start, binds the port and blocks in
 * listen_after_bind until the server stops. It calls stop on both the failure path and the normal
 * path. start prepares the store, the first administrator and the sessions before any background
 * work begins, and stop ends that work once, however often it is called.
 */
#include "app/app.hpp"

#include "admin/network_settings.hpp"
#include "admin/routes.hpp"
#include "auth/auth.hpp"
#include "auth/routes.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "demo/routes.hpp"
#include "export/routes.hpp"
#include "gst/routes.hpp"
#include "inventory/routes.hpp"
#include "parties/routes.hpp"
#include "query/routes.hpp"
#include "releases/routes.hpp"
#include "reports/routes_more.hpp"
#include "reports/routes.hpp"
#include "risk/routes.hpp"
#include "site/forwarder.hpp"
#include "site/routes.hpp"
#include "store/db.hpp"
#include "tally/company_sync.hpp"
#include "tally/inventory_sync.hpp"
#include "tally/sync_routes.hpp"
#include "web/frame.hpp"
#include "web/render.hpp"
#include "web/server_setup.hpp"
#include "updater/routes.hpp"
#include "updater/updater.hpp"
#include "web/shell_routes.hpp"

namespace tarvelo {

App::App() : router_(server_) {
  const Config& c = config();
  // The router consults this for requests: no valid session user gives kNone, and a valid one
  // gives kDemo or kUser depending on _is_demo_session.
  router_.set_session_check([](const httplib::Request& request) {
    if (auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE)).is_null()) return web::Session::kNone;
    return web::_is_demo_session(request) ? web::Session::kDemo : web::Session::kUser;
  });
  web::init_templates(c.TEMPLATES_DIR);
  server_.set_mount_point("/static", c.STATIC_DIR);
  web::configure_server(server_, router_);
  server_.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    // Only 404s with an empty body are replaced, so a handler that wrote its own 404 keeps it.
    // Paths starting with /api/ get JSON; all others get an HTML error page.
    if (response.status == 404 && response.body.empty()) {
      if (request.path.rfind("/api/", 0) == 0) {
        web::send_json(response, web::json{{"error", "not found"}}, 404);
      } else {
        web::send_html(response, web::error_page(404, "Not Found", "There is no page at this address."), 404);
      }
    }
  });
  // Routes are registered last, after the templates, the static mount and the server settings are
  // in place.
  register_routes();
}

void App::register_routes() {
  web::register_shell_routes(router_);
  auth::register_routes(router_);
  tally::register_sync_routes(router_);
  tally::register_inventory_routes(router_);
  demo::register_routes(router_);
  reports::register_more_routes(router_);
  reports::register_routes(router_);
  gst::register_routes(router_);
  risk::register_routes(router_);
  inventory::register_routes(router_);
  parties::register_routes(router_);
  exports::register_routes(router_);
  query::register_routes(router_);
  admin::register_routes(router_);
  releases::register_routes(router_);
  updater::register_routes(router_);
  site::register_routes(router_);
}

void App::start() {
  store::init_db();
  // Opened only after init_db has set the store up, and held from then on. stop does not release
  // it.
  store_keeper_.emplace(store::get_db());
  log::line("[APP] Database initialized");
  auth::create_default_admin();
  auth::cleanup_expired_sessions();
  // Updater failures are logged and swallowed, so they never stop the start. The admin and session
  // steps above sit outside this try and propagate.
  try {
    updater::apply_pending_update();
    if (config().PACKAGED) updater::check_and_update_async();
  } catch (const std::exception& e) {
    log::linef("[UPDATER] Skipped: {}", e.what());
  }
  if (config().IS_CLOUD) {
    log::line("[AUTO-SYNC] Disabled on cloud deployment");
  } else {
    tally::start_auto_sync(config().AUTO_SYNC_INTERVAL_MINUTES);
  }
  // Feedback waiting for the cloud goes out at every start of an installation.
  if (!config().IS_CLOUD) site::start_forwarder();
}

void App::stop() {
  // serve calls stop on each exit path and the owner may call it again, so the flag turns every
  // later call into a no-op.
  if (stopped_) return;
  stopped_ = true;
  tally::stop_auto_sync();
  site::stop_forwarder();
  store::close_idle_connections();  // closed cleanly: the last one folds the write-ahead log back
  log::line("[APP] Shutting down");
}

bool App::serve() {
  start();
  const Config& c = config();
  const std::string host = admin::listen_address();
  // On a failed bind, stop still runs, so background work begun by start ends before false is
  // returned.
  if (!web::bind_server(server_, host, c.PORT)) {
    log::linef("[APP] Cannot listen on {}:{}: the port is held by another program (or not open to this user). "
               "Tarvelo does not start; close that program or set TARVELO_PORT to a free port",
               host, c.PORT);
    stop();
    return false;
  }
  bool ok = server_.listen_after_bind();
  stop();
  return ok;
}

}  // namespace tarvelo
