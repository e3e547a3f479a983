#pragma once
// GST pages and endpoints: summary, health scan, GSTR-3B estimate, audit trail, invoice checks.
#include "web/router.hpp"

namespace tarvelo::gst {

void register_routes(web::Router& router);

}  // namespace tarvelo::gst
