#pragma once
// Addresses of the public site, read from the environment each time they are
// used (never cached), with built-in defaults.
#include <string>

namespace tarvelo::site {

// CLOUD_SERVICE_URL: base address of the cloud deployment, without a
// trailing "/" (default "https://tarvelo.fly.dev").
std::string cloud_service_url();
// LANDING_PAGE_URL: the page campaign mails link to (default the cloud
// deployment's "/landing").
std::string landing_page_url();
// MS_STORE_URL: the product's store listing shown on the landing page.
std::string store_listing_url();
// ADMIN_FEEDBACK_EMAIL: who receives feedback notices; empty when unset.
std::string admin_feedback_email();

}  // namespace tarvelo::site
