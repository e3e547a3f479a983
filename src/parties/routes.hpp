#pragma once
// The party directory page and its JSON endpoint.
#include "web/router.hpp"

namespace tarvelo::parties {

void register_routes(web::Router& router);

}  // namespace tarvelo::parties
