#pragma once
// The GST health scan's page, its GSTIN form and its JSON endpoints.
#include "web/router.hpp"

namespace tarvelo::gst {

void register_health_routes(web::Router& router);

}  // namespace tarvelo::gst
