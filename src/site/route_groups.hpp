#pragma once
// The public site's route families, registered together by register_routes().
#include "web/router.hpp"

namespace tarvelo::site {

// /landing, /waitlist, /privacy.
void register_landing_routes(web::Router& router);
// /admin/waitlist and its two campaigns.
void register_campaign_routes(web::Router& router);
// /api/feedback, /api/public-feedback, /admin/feedback.
void register_feedback_routes(web::Router& router);

}  // namespace tarvelo::site
