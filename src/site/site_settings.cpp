/*
 * Reads the public site's addresses from the environment on every call, falling back to built-in
 * defaults.
 */
#include "site/site_settings.hpp"

#include <cstdlib>

namespace tarvelo::site {
namespace {

// A variable that is unset and one set to empty text both give the fallback.
std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

std::string cloud_service_url() {
  std::string url = env_or("CLOUD_SERVICE_URL", "https://tarvelo.fly.dev");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The default follows cloud_service_url(), so it never has a doubled slash before "/landing".
std::string landing_page_url() { return env_or("LANDING_PAGE_URL", cloud_service_url() + "/landing"); }

std::string store_listing_url() { return env_or("MS_STORE_URL", "https://apps.microsoft.com/search?query=Tarvelo"); }

std::string admin_feedback_email() { return env_or("ADMIN_FEEDBACK_EMAIL", ""); }

}  // namespace tarvelo::site
