#pragma once
// Workbook and CSV downloads of the reports.
#include "web/router.hpp"

namespace tarvelo::exports {

void register_routes(web::Router& router);

}  // namespace tarvelo::exports
