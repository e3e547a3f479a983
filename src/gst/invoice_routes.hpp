#pragma once
// The invoice checks' page and JSON endpoint.
#include "web/router.hpp"

namespace tarvelo::gst {

void register_invoice_routes(web::Router& router);

}  // namespace tarvelo::gst
