#pragma once
// Release files, the version document and the releases administration page.
#include "web/router.hpp"

namespace tarvelo::releases {

void register_routes(web::Router& router);

}  // namespace tarvelo::releases
