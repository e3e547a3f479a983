#include "risk/routes.hpp"

namespace tarvelo::risk {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::risk
