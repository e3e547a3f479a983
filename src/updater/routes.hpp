#pragma once
// Update status and restart endpoints of an installed copy.
#include "web/router.hpp"

namespace tarvelo::updater {

void register_routes(web::Router& router);

}  // namespace tarvelo::updater
