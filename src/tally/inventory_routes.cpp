#include "auth/auth.hpp"
#include "common/log.hpp"
#include "tally/inventory_sync.hpp"
#include "web/frame.hpp"
#include "web/router.hpp"

namespace tarvelo::tally {

void register_inventory_routes(web::Router& router) {
  // Syncs one visible company's inventory on demand and returns to the
  // inventory page; the outcome shows there through the inventory sync log.
  router.post("/sync-inventory", [](const web::Request& request, web::Response& response) {
    json user = web::_require_auth(request, response);
    if (user.is_null()) return;
    auto companies = auth::get_filtered_companies(user);
    json company = web::_get_company_or_default(web::company_id_param(request), companies);
    if (company.is_null()) {
      web::redirect(response, "/inventory");
      return;
    }
    std::string name = company["name"].get<std::string>();
    try {
      json result = sync_inventory(name);
      if (!result.is_null()) log::linef("[INVENTORY] synced {}: {}", name, result.dump());
    } catch (const std::exception& e) {
      log::linef("[INVENTORY] sync failed: {}", e.what());
    }
    web::redirect(response, "/inventory?company_id=" + std::to_string(company["id"].get<int64_t>()));
  });
}

}  // namespace tarvelo::tally
