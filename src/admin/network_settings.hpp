#pragma once
// Where the server listens: this computer only, or the office network too.
//
// A desktop installation serves this computer only (127.0.0.1) until the
// administrator chooses the office network on the firm settings page; the
// choice is kept in the store and takes effect at the next start. A cloud
// deployment listens on every interface, and TARVELO_LISTEN overrides both.
#include <string>

#include "web/router.hpp"

namespace tarvelo::admin {

// True when the administrator chose to serve the office network.
bool office_network_chosen();
void choose_office_network(bool serve);

// The address to listen on at this start.
std::string listen_address();

// True when the address is set by the deployment (cloud, TARVELO_LISTEN), so
// the settings page cannot change it.
bool listen_address_fixed();

// POST /admin/network-settings (field "office_network": "1" or absent).
void register_network_settings_routes(web::Router& router);

}  // namespace tarvelo::admin
