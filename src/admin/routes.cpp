/*
 * Serves the administrator's pages: the user list and its create, password, deactivate and
 * company-assignment actions, the firm settings form, and the logo image. Every handler except the
 * logo first calls `_require_admin` and returns at once on null; the logo needs only a signed-in
 * user. Refused input redirects with a 303 to the users or settings page, carrying an `error` or
 * `message` query value that the page handlers read back into their template. A branding save
 * passes through `checked_text_field`, `decode_logo` and `acceptable_website` before
 * `save_firm_branding`, and `firm_logo` later serves the saved logo as decoded bytes.
 */
#include "admin/routes.hpp"

#include <algorithm>
#include <regex>

#include "admin/branding.hpp"
#include "admin/network_settings.hpp"
#include "admin/tally_settings.hpp"
#include "auth/auth.hpp"
#include "auth/user_names.hpp"
#include "common/base64.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "config/config.hpp"
#include "store/accessors.hpp"
#include "web/frame.hpp"
#include "web/render.hpp"

namespace tarvelo::admin {

using web::json;
using web::Request;
using web::Response;

namespace {

// The seven text fields of the letterhead, in the order save_firm_branding takes them.
const char* const kBrandingFields[7] = {"firm_name", "designation", "registration_number", "address",
                                        "phone",     "email",       "website"};

// The 1 MB in this text mirrors kMaxLogoBytes, so the two must change together.
const char* const kLogoRefusal = "Logo must be a PNG, JPEG, GIF or WebP image of at most 1 MB";

// A form value from either an URL-encoded body or a multipart one (the firm
// settings form is multipart so that a logo file can travel with it).
std::string form_value(const Request& request, const std::string& name) {
  // A URL-encoded value is preferred over a multipart part of the same name, and an absent field
  // yields "" instead of an error.
  if (request.has_param(name.c_str())) return request.get_param_value(name.c_str());
  if (request.has_file(name.c_str())) return request.get_file_value(name.c_str()).content;
  return "";
}

// Multipart values bypass the router's field check, so text fields are held
// to the same rule here.
std::string checked_text_field(const Request& request, const std::string& name) {
  std::string value = form_value(request, name);
  // UTF-8 validity is checked before length, and the first failing field throws, so later fields
  // go unchecked.
  if (!web::is_valid_utf8(value)) throw web::BadRequest("The value of '" + name + "' is not valid UTF-8 text.");
  if (value.size() > web::kMaxFieldLength) throw web::BadRequest("The value of '" + name + "' is too long.");
  return value;
}

// Every `company_ids` value as a whole number (422 otherwise).
std::vector<int64_t> company_ids_param(const Request& request) {
  std::vector<int64_t> ids;
  size_t count = request.get_param_value_count("company_ids");
  for (size_t i = 0; i < count; ++i) {
    std::string text = request.get_param_value("company_ids", i);
    // Eighteen digits at most keep stoll below the int64 limit: 999,999,999,999,999,999 is under
    // 9,223,372,036,854,775,807. Signs, spaces and empty values are refused.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
      throw web::ParamError("company_ids must be whole numbers");
    }
    int64_t id = std::stoll(text);
    // Duplicates are dropped and first-seen order is kept, so "3", "1", "3" becomes {3, 1}. No
    // values at all gives an empty list.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// True when every id names an active company.
bool all_known(const std::vector<int64_t>& ids) {
  // An empty id list passes, since all_of over nothing is true.
  auto companies = store::get_companies();
  return std::all_of(ids.begin(), ids.end(), [&](int64_t id) {
    return std::any_of(companies.begin(), companies.end(),
                       [&](const json& c) { return c["id"].get<int64_t>() == id; });
  });
}

int64_t path_id(const Request& request) {
  const std::string text = request.matches[1];
  // The same digit rule as company_ids is applied to the segment captured by the route's ([^/]+).
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw web::ParamError("user_id must be a whole number");
  }
  return std::stoll(text);
}

void back_to_users(Response& response, const std::string& key, const std::string& text) {
  // The 303 makes the browser follow with a GET, so reloading the result page does not resend the
  // POST.
  web::redirect(response, "/admin/users?" + key + "=" + web::url_encode(text), 303);
}

void back_to_settings(Response& response, const std::string& key, const std::string& text) {
  web::redirect(response, "/admin/firm-settings?" + key + "=" + web::url_encode(text), 303);
}

// A website may name no scheme ("www.firm.in") or http/https; anything else
// ("javascript:", "data:") would become a live link on the printed page.
bool acceptable_website(const std::string& website) {
  static const std::regex scheme(R"(^([A-Za-z][A-Za-z0-9+.\-]*):)");
  std::smatch match;
  if (!std::regex_search(website, match, scheme)) return true;
  std::string name = match[1];
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "http" || name == "https";
}

json first_company(const std::vector<json>& companies) {
  // Null when the administrator's filtered list is empty; the pages still render with no current
  // company.
  return companies.empty() ? json(nullptr) : companies.front();
}

// The users of the list, each with the choice of companies its assignment
// form shows (every active company, ticked when assigned).
std::vector<json> users_with_choices(const std::vector<json>& all_companies) {
  auto users = auth::get_all_users();
  for (json& user : users) {
    json choices = json::array();
    for (const json& company : all_companies) {
      // Ids are compared as JSON values, so an assigned company matches only if both sides hold
      // the same id type.
      bool assigned = std::any_of(user["companies"].begin(), user["companies"].end(),
                                  [&](const json& c) { return c["id"] == company["id"]; });
      choices.push_back(json{{"id", company["id"]}, {"name", company["name"]}, {"assigned", assigned}});
    }
    user["company_choices"] = choices;
    // A user without a role field is shown as not an administrator.
    user["is_admin_role"] = user.value("role", "") == "admin";
  }
  return users;
}

void users_page(const Request& request, Response& response) {
  json user = web::_require_admin(request, response);
  if (user.is_null()) return;
  // The filtered list drives the page frame, while the assignment forms offer every active
  // company.
  auto companies = auth::get_filtered_companies(user);
  auto all_companies = store::get_companies();
  web::render_page(response, "admin/users.html",
                   web::_ctx(request, user, companies,
                             {{"page_title", "Users"},
                              {"company", first_company(companies)},
                              {"users", users_with_choices(all_companies)},
                              {"all_companies", all_companies},
                              {"message", web::param(request, "message").value_or("")},
                              {"error", web::param(request, "error").value_or("")}}));
}

void create_user(const Request& request, Response& response) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return;
  std::string username = web::required_param(request, "username");
  // Passwords only from the form body: in a URL they would reach logs and history.
  std::string password = web::required_form_field(request, "password");
  std::string display_name = web::param(request, "display_name").value_or("");
  std::string role = web::param(request, "role").value_or("client");
  auto company_ids = company_ids_param(request);
  // Checks run in order (blank username after trimming, control characters, password rule, unknown
  // company), and the first failure redirects.
  if (trim_space(username).empty()) return back_to_users(response, "error", "Username is required");
  if (!auth::acceptable_username(username)) {
    return back_to_users(response, "error", "Username must not contain control characters");
  }
  if (auto problem = auth::password_problem(username, password)) return back_to_users(response, "error", *problem);
  if (!all_known(company_ids)) return back_to_users(response, "error", "Unknown company");
  try {
    auth::create_user_with_companies(username, password, display_name, role, company_ids);
  } catch (const std::exception& e) {
    std::string text = e.what();
    // A uniqueness failure from the store becomes a readable duplicate-name message; any other
    // error is shown with its own text.
    if (text.find("UNIQUE") != std::string::npos) text = "Username '" + username + "' already exists";
    return back_to_users(response, "error", text);
  }
  log::linef("[AUTH] Admin '{}' created user '{}' (role={})", admin["username"].get<std::string>(), username, role);
  web::redirect(response, "/admin/users?message=User+created+successfully", 303);
}

void change_password(const Request& request, Response& response) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return;
  int64_t user_id = path_id(request);
  std::string new_password = web::required_form_field(request, "new_password");
  std::string confirm_password = web::required_form_field(request, "confirm_password");
  if (new_password != confirm_password) return back_to_users(response, "error", "Passwords do not match");
  json user = auth::get_user_by_id(user_id);
  // A null from get_user_by_id alone does not mean the user is gone; user_exists decides. An
  // existing user with no row is then checked with an empty username.
  if (user.is_null() && !auth::user_exists(user_id)) return back_to_users(response, "error", "User not found");
  std::string username = user.is_null() ? "" : user["username"].get<std::string>();
  if (auto problem = auth::password_problem(username, new_password)) return back_to_users(response, "error", *problem);
  // The administrator's own session stays; every other session of the user ends.
  if (!auth::change_password(user_id, new_password, web::cookie(request, auth::SESSION_COOKIE))) {
    return back_to_users(response, "error", "User not found");
  }
  log::linef("[AUTH] Admin '{}' changed password for user ID {}", admin["username"].get<std::string>(), user_id);
  back_to_users(response, "message", "Password changed successfully");
}

void deactivate_user(const Request& request, Response& response) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return;
  int64_t user_id = path_id(request);
  // The administrator's own account cannot be deactivated from here.
  if (user_id == admin["id"].get<int64_t>()) {
    return web::redirect(response, "/admin/users?error=Cannot+deactivate+yourself", 303);
  }
  if (!auth::user_exists(user_id)) return back_to_users(response, "error", "User not found");
  auth::deactivate_user(user_id);
  log::linef("[AUTH] Admin '{}' deactivated user ID {}", admin["username"].get<std::string>(), user_id);
  web::redirect(response, "/admin/users?message=User+deactivated", 303);
}

void assign_companies(const Request& request, Response& response) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return;
  int64_t user_id = path_id(request);
  auto company_ids = company_ids_param(request);
  if (!auth::user_exists(user_id)) return back_to_users(response, "error", "User not found");
  if (!all_known(company_ids)) return back_to_users(response, "error", "Unknown company");
  auth::set_user_companies(user_id, company_ids);
  // One id gives "company", while zero or several give "companies".
  log::linef("[AUTH] Admin '{}' set {} compan{} for user ID {}", admin["username"].get<std::string>(),
             company_ids.size(), company_ids.size() == 1 ? "y" : "ies", user_id);
  back_to_users(response, "message", "Companies updated");
}

void settings_page(const Request& request, Response& response) {
  json user = web::_require_admin(request, response);
  if (user.is_null()) return;
  auto companies = auth::get_filtered_companies(user);
  json stored = get_firm_branding();
  // An empty object lets the contains checks below run when nothing is saved.
  if (stored.is_null()) stored = json::object();
  // The form's fields, empty when nothing is saved; the logo reaches the page
  // as the /firm-logo link, never inline.
  json branding = json::object();
  for (const char* name : kBrandingFields) {
    // A missing or non-string column becomes "", so the template always gets all seven strings.
    branding[name] = stored.contains(name) && stored[name].is_string() ? stored[name] : json("");
  }
  // Only presence is tested here; stored text that fails decode_logo still counts as a logo, while
  // /firm-logo answers 404 for it.
  bool has_logo = stored.contains("logo_base64") && stored["logo_base64"].is_string() &&
                  !stored["logo_base64"].get_ref<const std::string&>().empty();
  web::render_page(response, "admin/firm_settings.html",
                   web::_ctx(request, user, companies,
                             {{"page_title", "Firm settings"},
                              {"company", first_company(companies)},
                              {"branding", branding},
                              {"has_logo", has_logo},
                              {"office_network", office_network_chosen()},
                              {"listen_fixed", listen_address_fixed()},
                              {"listening_on", listen_address()},
                              {"message", web::param(request, "message").value_or("")},
                              {"error", web::param(request, "error").value_or("")}}));
}

void save_settings(const Request& request, Response& response) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return;
  std::string fields[7];
  // Each value is checked for UTF-8 and length before it is trimmed.
  for (int i = 0; i < 7; ++i) fields[i] = trim_space(checked_text_field(request, kBrandingFields[i]));
  std::string logo = form_value(request, "logo_base64");
  // A file chosen in the form travels as its own part; it is kept as a data URL.
  if (logo.empty() && request.has_file("logo_file")) {
    const auto& file = request.get_file_value("logo_file");
    if (!file.content.empty()) {
      std::string type = image_type(file.content);
      logo = "data:" + (type.empty() ? std::string("application/octet-stream") : type) + ";base64," +
             base64_encode(file.content);
    }
  }
  // The logo is checked before the website, and either refusal redirects without saving anything.
  if (!logo.empty() && !decode_logo(logo)) return back_to_settings(response, "error", kLogoRefusal);
  if (!acceptable_website(fields[6])) {
    return back_to_settings(response, "error", "Website must be an http:// or https:// address");
  }
  // When no new logo arrives, the saved one is carried over, so saving only the text fields keeps
  // the logo.
  if (logo.empty()) {
    json current = get_firm_branding();
    if (!current.is_null() && current["logo_base64"].is_string()) logo = current["logo_base64"].get<std::string>();
  }
  save_firm_branding(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], logo);
  log::linef("[BRANDING] Updated by {}: {}", admin["username"].get<std::string>(), fields[0]);
  back_to_settings(response, "message", "Firm branding saved — will appear on all printed pages");
}

void firm_logo(const Request& request, Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return;
  json branding = get_firm_branding();
  std::optional<LogoImage> logo;
  // The stored string is passed to decode_logo through the JSON value's conversion to std::string.
  if (!branding.is_null() && branding["logo_base64"].is_string()) logo = decode_logo(branding["logo_base64"]);
  if (!logo) {
    // A 404 covers no saved row, no logo text, and text that decode_logo refuses.
    response.status = 404;
    response.set_content("No logo saved", "text/plain; charset=utf-8");
    return;
  }
  // nosniff keeps browsers to the declared image type, and "private, no-cache" lets them keep a
  // copy but revalidate it, so a newly saved logo appears.
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Cache-Control", "private, no-cache");
  response.set_content(logo->bytes, logo->mime_type.c_str());
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/admin/users", users_page);
  router.post("/admin/users/create", create_user);
  // The captured segment is what path_id reads; a non-numeric segment still reaches the handler
  // and raises ParamError there.
  router.post(R"(/admin/users/([^/]+)/change-password)", change_password);
  router.post(R"(/admin/users/([^/]+)/delete)", deactivate_user);
  router.post(R"(/admin/users/([^/]+)/companies)", assign_companies);
  router.get("/admin/firm-settings", settings_page);
  // The logo travels in the form: a file part of up to kMaxLogoBytes, or its
  // Base64 text, percent-encoded in a URL-encoded form (up to three times longer).
  router.post("/admin/firm-settings", save_settings,
              web::BodyRules{kMaxLogoBytes / 3 * 4 * 3 + 64 * 1024, false, {"logo_base64"}});
  router.get("/firm-logo", firm_logo);
  register_tally_settings_routes(router);
  register_network_settings_routes(router);
}

}  // namespace tarvelo::admin
