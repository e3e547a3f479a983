#pragma once
// Inventory analytics pages: overview tabs, item directory, item detail.
#include "web/router.hpp"

namespace tarvelo::inventory {

void register_routes(web::Router& router);

}  // namespace tarvelo::inventory
