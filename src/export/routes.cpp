#include "export/routes.hpp"

namespace tarvelo::exports {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::exports
