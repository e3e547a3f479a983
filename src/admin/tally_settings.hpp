#pragma once
// Routes of the Tally settings page and the connector status endpoint.
#include "web/router.hpp"

namespace tarvelo::admin {

void register_tally_settings_routes(web::Router& router);

}  // namespace tarvelo::admin
