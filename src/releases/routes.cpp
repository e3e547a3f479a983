#include "releases/routes.hpp"

namespace tarvelo::releases {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::releases
