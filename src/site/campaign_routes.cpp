#include "site/route_groups.hpp"

namespace tarvelo::site {

void register_campaign_routes(web::Router&) {}

}  // namespace tarvelo::site
