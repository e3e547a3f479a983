#include "site/routes.hpp"

namespace tarvelo::site {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::site
