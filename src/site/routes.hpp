#pragma once
// The public site: landing page, waitlist, privacy page, campaigns and feedback.
#include "web/router.hpp"

namespace tarvelo::site {

void register_routes(web::Router& router);

}  // namespace tarvelo::site
