#pragma once
// Page routes of the financial reports: /dashboard, /api/trends,
// /reports/pl, /reports/bs and /reports/outstanding.
#include "web/router.hpp"

namespace tarvelo::reports {

void register_routes(web::Router& router);

}  // namespace tarvelo::reports
