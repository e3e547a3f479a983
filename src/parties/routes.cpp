#include "parties/routes.hpp"

namespace tarvelo::parties {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::parties
