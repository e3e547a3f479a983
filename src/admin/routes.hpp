#pragma once
// Administration pages: users, firm settings, Tally settings and shadow instances.
#include "web/router.hpp"

namespace tarvelo::admin {

void register_routes(web::Router& router);

}  // namespace tarvelo::admin
