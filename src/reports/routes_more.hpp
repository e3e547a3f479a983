#pragma once
// Page routes of the expenses, cash and bank, ratios, CMA, ledger list,
// ledger detail, group drill-down and clients overview pages.
#include "web/router.hpp"

namespace tarvelo::reports {

void register_more_routes(web::Router& router);

}  // namespace tarvelo::reports
