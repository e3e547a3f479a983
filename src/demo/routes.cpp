/*
 * Serves the demo entry: each GET of "/demo" finds or seeds the sample company, gives it to the
 * demo user, opens a new session under the demo prefix and redirects to that company's dashboard.
 */
#include "demo/routes.hpp"

#include <string>

#include "auth/auth.hpp"
#include "auth/routes.hpp"
#include "demo/demo_data.hpp"

namespace tarvelo::demo {

void register_routes(web::Router& router) {
  router.get("/demo", [](const web::Request& request, web::Response& response) {
    int64_t company_id = seed_demo_data();
    int64_t user_id = create_demo_user(company_id);
    // 24 random bytes give 32 URL-safe characters after the prefix.
    std::string token = DEMO_SESSION_PREFIX + auth::random_token(24);
    auth::insert_session(token, user_id, DEMO_SESSION_HOURS);
    // The cookie's age is in seconds, matching the session's hours: 4 × 3600 = 14400.
    auth::set_session_cookie(request, response, token, DEMO_SESSION_HOURS * 3600);
    web::redirect(response, "/dashboard?company_id=" + std::to_string(company_id), 303);
  });
}

}  // namespace tarvelo::demo
