#include "updater/routes.hpp"

namespace tarvelo::updater {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::updater
