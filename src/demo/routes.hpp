#pragma once
// The demo entry: "/demo" seeds the sample company when missing and signs the
// visitor in with a four-hour demo session.
#include "web/router.hpp"

namespace tarvelo::demo {

void register_routes(web::Router& router);

}  // namespace tarvelo::demo
