#include "site/route_groups.hpp"

namespace tarvelo::site {

void register_feedback_routes(web::Router&) {}

}  // namespace tarvelo::site
