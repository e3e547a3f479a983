/*
 * Registers the landing, campaign and feedback route families on one router, in that order.
 */
#include "site/routes.hpp"

#include "site/route_groups.hpp"

namespace tarvelo::site {

void register_routes(web::Router& router) {
  register_landing_routes(router);
  register_campaign_routes(router);
  register_feedback_routes(router);
}

}  // namespace tarvelo::site
