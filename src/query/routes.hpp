#pragma once
// The query bar endpoint and the ask page.
#include "web/router.hpp"

namespace tarvelo::query {

void register_routes(web::Router& router);

}  // namespace tarvelo::query
