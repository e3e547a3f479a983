#pragma once
// Sign-in and sign-out pages.
#include "web/router.hpp"

namespace tarvelo::auth {

void register_routes(web::Router& router);

// Where a user lands after signing in: their first visible company's
// dashboard, else the first-run wizard (desktop) or "/dashboard" (cloud).
std::string landing_page_for(const nlohmann::ordered_json& user);

// Sets the session cookie: HttpOnly, SameSite=Lax, path "/", max-age 259200.
void set_session_cookie(web::Response& response, const std::string& token, int max_age = 259200);

}  // namespace tarvelo::auth
