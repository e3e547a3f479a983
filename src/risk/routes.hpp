#pragma once
// The money-at-risk report page.
#include "web/router.hpp"

namespace tarvelo::risk {

void register_routes(web::Router& router);

}  // namespace tarvelo::risk
