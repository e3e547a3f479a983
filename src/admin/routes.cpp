#include "admin/routes.hpp"

namespace tarvelo::admin {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::admin
