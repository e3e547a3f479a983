#include "gst/routes.hpp"

namespace tarvelo::gst {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::gst
