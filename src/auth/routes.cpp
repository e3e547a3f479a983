#include "auth/routes.hpp"

#include "auth/auth.hpp"
#include "auth/login_throttle.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "web/frame.hpp"
#include "web/render.hpp"

namespace tarvelo::auth {

using web::json;
using web::Request;
using web::Response;

std::string landing_page_for(const json& user) {
  auto companies = get_filtered_companies(user);
  if (!companies.empty()) return "/dashboard?company_id=" + std::to_string(companies.front()["id"].get<int64_t>());
  return config().IS_CLOUD ? "/dashboard" : "/onboarding";
}

void set_session_cookie(Response& response, const std::string& token, int max_age) {
  response.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=" + token + "; HttpOnly; Max-Age=" +
                                        std::to_string(max_age) + "; Path=/; SameSite=Lax");
}

namespace {

void send_login_form(Response& response, const Request& request, const std::string& username,
                     const std::string& error, int status = 200) {
  web::send_html(response,
                 web::render("login.html", json{{"request", web::request_record(request)},
                                                {"error", error},
                                                {"username", username}}),
                 status);
}

std::string too_many_failures_message(long wait_seconds) {
  long minutes = (wait_seconds + 59) / 60;
  return "Too many failed sign-in attempts for this user name or from this address. Try again in " +
         std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/login", [](const Request& request, Response& response) {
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
    LoginThrottle& throttle = login_throttle();
    if (long wait = throttle.seconds_until_allowed(username, request.remote_addr, clock::now()); wait > 0) {
      send_login_form(response, request, username, too_many_failures_message(wait), 429);
      return;
    }
    json user = authenticate_user(username, password);
    if (user.is_null()) {
      throttle.record_failure(username, request.remote_addr, clock::now());
      send_login_form(response, request, username, "Invalid username or password.");
      return;
    }
    throttle.record_success(username);
    set_session_cookie(response, create_session(user["id"].get<int64_t>()));
    log::linef("[AUTH] Login: {} ({})", user["username"].get<std::string>(), user["role"].get<std::string>());
    web::redirect(response, landing_page_for(user), 303);
  });

  router.get("/logout", [](const Request& request, Response& response) {
    delete_session(web::cookie(request, SESSION_COOKIE));
    response.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=; HttpOnly; Max-Age=0; Path=/; SameSite=Lax");
    web::redirect(response, "/login", 303);
  });
}

}  // namespace tarvelo::auth
