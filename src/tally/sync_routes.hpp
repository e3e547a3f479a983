#pragma once
// Routes of the company sync: "/sync" (a whole pass inside the request),
// "/api/sync/status" (polled by every page) and "/api/sync/trigger" (starts a
// silent sync when the data is stale).
#include "web/router.hpp"

namespace tarvelo::tally {

void register_sync_routes(web::Router& router);

}  // namespace tarvelo::tally
