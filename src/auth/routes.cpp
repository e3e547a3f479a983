/*
 * Serves the sign-in and sign-out pages and sets or clears the session cookie. A POST to /login
 * first asks the process-wide throttle whether this name may be tried from this client address. It
 * then checks the password and records the outcome with the throttle. The built-in administrator
 * password is refused from other computers. Only then is a session created, with a redirect to
 * landing_page_for. Signing out deletes the session row and overwrites the cookie with an empty
 * one that expires at once.
 */
#include "auth/routes.hpp"

#include "auth/auth.hpp"
#include "auth/login_throttle.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "demo/demo_data.hpp"
#include "web/client_ip.hpp"
#include "web/frame.hpp"
#include "web/render.hpp"

namespace tarvelo::auth {

using web::json;
using web::Request;
using web::Response;

std::string landing_page_for(const json& user) {
  auto companies = get_filtered_companies(user);
  // get_filtered_companies lists companies by name, so this is the first company by name that the
  // user can see; its id goes into the query string.
  if (!companies.empty()) return "/dashboard?company_id=" + std::to_string(companies.front()["id"].get<int64_t>());
  return config().IS_CLOUD ? "/dashboard" : "/onboarding";
}

namespace {

bool over_tls(const Request& request) {
  // A cloud deployment always counts as TLS. Otherwise X-Forwarded-Proto is believed only when the
  // direct peer is this computer, such as a local proxy; the same header from any other address is
  // ignored.
  if (config().IS_CLOUD) return true;
  std::string peer_said = request.get_header_value("X-Forwarded-Proto");
  return web::is_loopback(request.remote_addr) && (peer_said == "https" || peer_said == "HTTPS");
}

std::string cookie_attributes(const Request& request, int max_age) {
  // Secure is added only over TLS, because browsers do not send a Secure cookie back over plain
  // HTTP, as a desktop install may be served.
  return "; HttpOnly; Max-Age=" + std::to_string(max_age) + "; Path=/; SameSite=Lax" +
         (over_tls(request) ? "; Secure" : "");
}

// The page a GET of /logout shows: signing out changes state, so it takes a POST.
const char* const kLogoutPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign out</title>"
    "<link rel=\"stylesheet\" href=\"/static/css/app.css\"></head><body class=\"error-page\"><main>"
    "<h1>Sign out</h1><form method=\"post\" action=\"/logout\"><button type=\"submit\">Sign out</button></form>"
    "<p><a href=\"/\">Back to Tarvelo</a></p></main></body></html>";

// The built-in first password of the administrator opens the installation
// to anyone who knows the product: it only works from this computer.
bool default_password_from_afar(const json& user, const std::string& password, const Request& request) {
  // All three must hold: the name "admin", the configured default password, and a peer that is not
  // loopback.
  return user["username"] == "admin" && password == config().DEFAULT_ADMIN_PASSWORD &&
         !web::is_loopback(request.remote_addr);
}

void send_login_form(Response& response, const Request& request, const std::string& username,
                     const std::string& error, int status = 200) {
  web::send_html(response,
                 web::render("login.html", json{{"request", web::request_record(request)},
                                                {"error", error},
                                                {"username", username}}),
                 status);
}

std::string too_many_failures_message(long wait_seconds) {
  // Rounds up to whole minutes: 61 seconds shows as 2 minutes, and 1 second as 1 minute.
  long minutes = (wait_seconds + 59) / 60;
  return "Too many failed sign-in attempts for this user name or from this address. Try again in " +
         std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

}  // namespace

void set_session_cookie(const Request& request, Response& response, const std::string& token, int max_age) {
  response.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=" + token + cookie_attributes(request, max_age));
}

void register_routes(web::Router& router) {
  router.get("/login", [](const Request& request, Response& response) {
    // Someone already signed in is sent straight to the dashboard instead of seeing the form
    // again.
    if (!get_session_user(web::cookie(request, SESSION_COOKIE)).is_null()) {
      web::redirect(response, "/dashboard", 303);
      return;
    }
    web::send_html(response, web::render("login.html", json{{"request", web::request_record(request)}}));
  });

  router.post("/login", [](const Request& request, Response& response) {
    // Only the form body counts: a password in the URL would reach logs and history.
    std::string username = web::required_form_field(request, "username");
    std::string password = web::required_form_field(request, "password");
    // When the client address cannot be found, the empty string is used, so all such requests
    // share one address count.
    const std::string address = web::get_client_ip(request).value_or("");
    LoginThrottle& throttle = login_throttle();
    // Checked before authenticate_user, so a blocked pair or address costs no password hashing and
    // learns nothing about the password.
    if (long wait = throttle.seconds_until_allowed(username, address, clock::now()); wait > 0) {
      send_login_form(response, request, username, too_many_failures_message(wait), 429);
      return;
    }
    json user = authenticate_user(username, password);
    // The demo account is reached through /demo only, with its own short session.
    if (user.is_null() || user["username"] == demo::DEMO_USERNAME) {
      // A demo sign-in here is counted and answered exactly like a wrong password, so the form
      // does not reveal which case occurred.
      throttle.record_failure(username, address, clock::now());
      send_login_form(response, request, username, "Invalid username or password.");
      return;
    }
    // The pair's failures are cleared as soon as the password is right, even though the built-in
    // password check below may still refuse the sign-in.
    throttle.record_success(username, address);
    if (default_password_from_afar(user, password, request)) {
      log::linef("[AUTH] Refused the built-in admin password from {}", address);
      send_login_form(response, request, username, kDefaultPasswordRefusal, 403);
      return;
    }
    // The session row is created only after every refusal above has been ruled out. The cookie
    // carries its token with the default max-age.
    set_session_cookie(request, response, create_session(user["id"].get<int64_t>()));
    log::linef("[AUTH] Login: {} ({})", user["username"].get<std::string>(), user["role"].get<std::string>());
    web::redirect(response, landing_page_for(user), 303);
  }, web::kPublicBody);

  router.get("/logout", [](const Request&, Response& response) { web::send_html(response, kLogoutPage); });

  router.post("/logout", [](const Request& request, Response& response) {
    delete_session(web::cookie(request, SESSION_COOKIE));
    // The cookie is rewritten empty with Max-Age 0, so the browser drops it. The session row is
    // already deleted, so any copy of the token finds no session.
    response.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=" + cookie_attributes(request, 0));
    web::redirect(response, "/login", 303);
  }, web::kReadOnlyBody);
}

}  // namespace tarvelo::auth
