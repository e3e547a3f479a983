#pragma once
// Small helpers for reading requests and writing responses.
//
// Typed query parameters that do not parse throw ParamError, which the router
// turns into status 422 with {"error": ...}; values that must not be stored
// (invalid UTF-8, over-long) throw BadRequest, answered with 400.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tarvelo::web {

using json = nlohmann::ordered_json;
using Request = httplib::Request;
using Response = httplib::Response;

class ParamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest value a single query or form field may carry.
constexpr size_t kMaxFieldLength = 4096;  // (a whole form body is capped at 8 KiB by the server: 413)

bool is_valid_utf8(std::string_view text);

// Throws BadRequest when any query or form value is invalid UTF-8 or longer
// than kMaxFieldLength.
void check_params(const Request& request);

// A query or form parameter; nothing when absent.
std::optional<std::string> param(const Request& request, const std::string& name);
// A parameter that must be present (a missing one throws ParamError).
std::string required_param(const Request& request, const std::string& name);
// A field of the form in the request body (URL-encoded or multipart), never a
// query parameter; nothing when the body lacks it. For secrets, which must
// not travel in URLs (they reach server logs and browser history).
std::optional<std::string> form_field(const Request& request, const std::string& name);
// A form field that must be present (a missing one throws ParamError).
std::string required_form_field(const Request& request, const std::string& name);
// A whole-number parameter (the whole 64-bit range, optional sign); nothing
// when absent or empty; ParamError when it is not a whole number or does not
// fit in 64 bits.
std::optional<int64_t> int_param(const Request& request, const std::string& name);
// The `company_id` parameter: as int_param, except that a whole number beyond
// the 64-bit range gives nothing (no such company: the caller's fallback).
std::optional<int64_t> company_id_param(const Request& request);
// A decimal-number parameter ("1500", "-2.5", "1e5"); nothing when absent or
// empty; ParamError when it does not parse or is not finite.
std::optional<double> number_param(const Request& request, const std::string& name);

// The value of a cookie, or empty text.
std::string cookie(const Request& request, const std::string& name);

void redirect(Response& response, const std::string& location, int status = 303);
void send_json(Response& response, const json& body, int status = 200);
void send_html(Response& response, const std::string& html, int status = 200);

// Percent-encodes everything but unreserved characters (a path segment or query value).
std::string url_encode(std::string_view text);

// Decodes %XX escapes (a "%" not followed by two hex digits stays as it is);
// "+" is left alone, as in a path.
std::string url_decode(std::string_view text);

}  // namespace tarvelo::web
