#pragma once
// Sign-in and sign-out pages.
#include "web/router.hpp"

namespace tarvelo::auth {

void register_routes(web::Router& router);

// The sign-in form's answer to the built-in administrator password from
// another computer.
inline constexpr const char* kDefaultPasswordRefusal =
    "The administrator still has the built-in password, which only works on the computer running Tarvelo. "
    "Sign in there and change it first.";

// Where a user lands after signing in: their first visible company's
// dashboard, else the first-run wizard (desktop) or "/dashboard" (cloud).
std::string landing_page_for(const nlohmann::ordered_json& user);

// Sets the session cookie: HttpOnly, SameSite=Lax, path "/", max-age 259200;
// Secure on a cloud deployment and whenever the request came over TLS (as a
// trusted proxy reports it in X-Forwarded-Proto).
void set_session_cookie(const web::Request& request, web::Response& response, const std::string& token,
                        int max_age = 259200);

}  // namespace tarvelo::auth
