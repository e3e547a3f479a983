// The landing page, the waitlist form and the privacy page.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/clock.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "site/mail.hpp"
#include "site/route_groups.hpp"
#include "site/signup.hpp"
#include "site/site_settings.hpp"
#include "web/client_ip.hpp"
#include "web/frame.hpp"
#include "web/rate_window.hpp"
#include "web/render.hpp"

namespace tarvelo::site {
namespace {

using web::Request;
using web::Response;

// At most this many stored signups per client address in the window; refused
// forms and duplicates do not count.
constexpr size_t kSignupsPerAddress = 5;
// The length of the per-address signup window.
constexpr std::chrono::minutes kSignupWindow{10};

// One window shared by every signup request in the process, with slots counted per client address.
web::RateWindow& signup_window() {
  static web::RateWindow window(kSignupsPerAddress, kSignupWindow);
  return window;
}

// Each choice's text is both the submitted value and the label shown. A submitted value that
// matches none of them selects nothing.
const char* const kClientChoices[] = {"1-10", "11-50", "51-200", "More than 200"};
const char* const kPricingChoices[] = {"Yes, at a fair monthly price", "Maybe, depends on the price",
                                       "No, too expensive"};

// Marks an option as selected only when it equals `chosen` exactly, so at most one option per list
// is selected.
json choices(const char* const* values, size_t count, const std::string& chosen) {
  json list = json::array();
  for (size_t i = 0; i < count; ++i) {
    list.push_back(json{{"value", values[i]}, {"selected", chosen == values[i]}});
  }
  return list;
}

// Built again for every render, so waitlist_count is current each time. Any non-empty consent
// value ticks the box again.
json landing_context(const Request& request, const SignupForm& form) {
  const Config& c = config();
  return json{{"request", web::request_record(request)},
              {"submitted", false},
              {"waitlist_count", waitlist_count()},
              {"app_version", c.APP_VERSION},
              {"ms_store_version", c.MS_STORE_VERSION},
              {"ms_store_url", store_listing_url()},
              {"form_data", form_data(form)},
              {"consent_checked", !form.consent.empty()},
              {"client_choices", choices(kClientChoices, std::size(kClientChoices), form.num_clients)},
              {"pricing_choices", choices(kPricingChoices, std::size(kPricingChoices), form.would_pay)}};
}

void send_landing(Response& response, json context, int status = 200) {
  web::send_html(response, web::render("landing.html", context), status);
}

// A field missing from the request becomes "", which validate_signup then judges.
SignupForm read_form(const Request& request) {
  auto field = [&](const char* name) { return web::param(request, name).value_or(""); };
  return SignupForm{field("name"),      field("email"),     field("phone"),   field("firm_name"),
                    field("num_clients"), field("would_pay"), field("message"), field("consent")};
}

// Without mail settings the notice is skipped silently, and the stored signup stands either way.
void send_notice(const SignupForm& form, int64_t count) {
  auto settings = mail_settings();
  if (!settings) return;
  std::string error = send_mail(signup_notice(form, count, settings->sender));
  if (error.empty()) {
    log::linef("[WAITLIST] Email notification sent to {}", settings->sender);
  } else {
    log::linef("[WAITLIST] Email notification failed: {}", error);
  }
}

// The order matters. Validation comes first and uses no slot, then the rate window, then storing.
// A refused form is rendered again with the visitor's own input and the errors.
void signup(const Request& request, Response& response) {
  SignupForm form = read_form(request);
  std::vector<std::string> errors = validate_signup(form);
  if (!errors.empty()) {
    json context = landing_context(request, form);
    context["errors"] = errors;
    send_landing(response, context, 400);
    return;
  }
  std::string address = web::get_client_ip(request).value_or("");
  web::RateWindow& window = signup_window();
  if (!window.try_take(address, clock::now())) {
    json context = landing_context(request, form);
    // Rendered with the submitted form, so the visitor keeps what they typed.
    context["errors"] = json::array({"Too many signups from your network. Please try again later."});
    send_landing(response, context, 429);
    return;
  }
  std::optional<int64_t> count;
  try {
    count = store_signup(form);
  } catch (...) {
    window.give_back(address);
    throw;
  }
  // A count means a new row was stored; the count serves as the signup's number in the log and the
  // notice.
  if (count) {
    log::linef("[WAITLIST] #{} New signup: {} ({}) - {} - would pay: {}", *count, form.name, form.email,
               form.firm_name, form.would_pay);
    send_notice(form, *count);
  } else {
    window.give_back(address);  // a duplicate: the same thanks, nothing stored
  }
  // A successful or duplicate signup renders an empty form with the thank-you state.
  json context = landing_context(request, SignupForm{});
  context["submitted"] = true;
  send_landing(response, context);
}

}  // namespace

void register_landing_routes(web::Router& router) {
  router.get("/landing", [](const Request& request, Response& response) {
    send_landing(response, landing_context(request, SignupForm{}));
  });

  router.post("/waitlist", signup, web::kPublicBody);

  // The file is read on every request. If it is missing, the handler throws instead of showing an
  // empty policy.
  router.get("/privacy", [](const Request& request, Response& response) {
    // Beside the templates: the checkout in development, "_internal" in an
    // installed copy.
    const auto policy = std::filesystem::path(config().TEMPLATES_DIR).parent_path() / "PRIVACY_POLICY.txt";
    // Opened in binary mode so the bytes reach the template unchanged.
    std::ifstream file(policy, std::ios::binary);
    if (!file) throw std::runtime_error("PRIVACY_POLICY.txt is missing");
    std::ostringstream text;
    text << file.rdbuf();
    web::send_html(response, web::render("privacy.html", json{{"request", web::request_record(request)},
                                                              {"policy", text.str()}}));
  });
}

}  // namespace tarvelo::site
