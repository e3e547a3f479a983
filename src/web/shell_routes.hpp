#pragma once
// The routes every installation has: "/", the first-run wizard, the company
// count the wizard polls, and the service worker.
#include "web/router.hpp"

namespace tarvelo::web {

void register_shell_routes(Router& router);

}  // namespace tarvelo::web
