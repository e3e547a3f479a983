#include "inventory/routes.hpp"

namespace tarvelo::inventory {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::inventory
