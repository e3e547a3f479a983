#include "query/routes.hpp"

namespace tarvelo::query {

void register_routes(web::Router& router) {
  (void)router;  // no routes yet
}

}  // namespace tarvelo::query
