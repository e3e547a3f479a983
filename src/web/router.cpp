/*
 * Registers routes on the cpp-httplib server and wraps each handler so query and form values are
 * checked first, and so a thrown ParamError, BadRequest or other exception becomes a 422, 400 or
 * 500 answer (JSON under /api/, a page elsewhere). A post() route refuses cross-origin requests,
 * applies its session and demo rules, and reads the body under the route's limit before the
 * wrapped handler runs. A post_streamed() route makes the same origin and session checks inside
 * the wrapper and leaves the body to its handler. Each POST pattern is recorded so
 * has_post_route() can answer before any body is read. Every route lambda shares the one
 * session_check_ pointer, so set_session_check() reaches routes that were registered earlier.
 */
#include "web/router.hpp"

#include <algorithm>
#include <cctype>

#include "common/log.hpp"
#include "web/guarded_server.hpp"

namespace tarvelo::web {
namespace {

// Replaces the five HTML-special characters and copies every other byte as it is, so multi-byte
// UTF-8 passes through unchanged.
std::string escape_html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// rfind at position 0 is a prefix test, so "/api" without its trailing slash does not count as an
// API path.
bool is_api(const Request& request) { return request.path.rfind("/api/", 0) == 0; }

// The declared body length; 0 when absent, SIZE_MAX when not a number.
size_t declared_length(const Request& request) {
  if (!request.has_header("Content-Length")) return 0;
  std::string text = request.get_header_value("Content-Length");
  // At most 19 digits always fits in unsigned long long, so stoull cannot overflow. SIZE_MAX makes
  // the caller's limit check answer 413; for example, "12a" or a 20-digit value is refused.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return SIZE_MAX;
  return static_cast<size_t>(std::stoull(text));
}

bool is_form(const Request& request) {
  return request.is_multipart_form_data() ||
         request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

// Chunk sizes and part headers around a body of `limit` bytes; past this the
// framing itself is the attack.
size_t with_framing(size_t limit) { return limit + limit / 2 + 64 * 1024; }

// Reads the body as the server itself would (the text into request.body,
// URL-encoded fields into request.params, multipart parts into
// request.files), taking at most `limit` bytes after any content coding is
// undone. Returns 0, or the status to answer: 413 past the limit, 400 for a
// body cut short or malformed.
int read_body(Request& request, const httplib::ContentReader& reader, size_t limit) {
  // A declared length over the limit is refused before a single byte is read; for example,
  // Content-Length 100000 on a 65536 limit answers 413.
  if (declared_length(request) > limit) return 413;
  set_body_budget(with_framing(limit));
  size_t taken = 0;
  bool too_large = false;
  // Counts bytes as they are delivered. Returning false stops the reader, and too_large records
  // that the stop came from the limit and not from a broken body.
  auto take = [&](size_t n) {
    taken += n;
    too_large = taken > limit;
    return !too_large;
  };
  bool complete;
  if (request.is_multipart_form_data()) {
    auto current = request.files.end();
    complete = reader(
        [&](const httplib::MultipartFormData& part) {
          current = request.files.emplace(part.name, part);
          // Part names, filenames and content types count toward the limit too, so many empty
          // parts still use up the budget.
          return take(part.name.size() + part.filename.size() + part.content_type.size());
        },
        [&](const char* data, size_t n) {
          if (!take(n)) return false;
          // current is the part that was emplaced last. files is a multimap, so repeated part
          // names each keep their own content.
          current->second.content.append(data, n);
          return true;
        });
  } else {
    complete = reader([&](const char* data, size_t n) {
      if (!take(n)) return false;
      request.body.append(data, n);
      return true;
    });
  }
  // This must come before the completeness check: a stop by take also makes the reader report
  // incomplete, which would otherwise answer 400 instead of 413.
  if (too_large) return 413;
  if (!complete) return 400;
  // Only URL-encoded bodies fill params; multipart fields stay in files.
  if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    httplib::detail::parse_query_text(request.body, request.params);
  }
  return 0;
}

// check_params, with the fields named in `long_fields` allowed past
// kMaxFieldLength (their route's body limit bounds them).
void check_fields(const Request& request, const std::vector<std::string>& long_fields) {
  // Long fields keep their names in the copy but get empty values, so check_params still checks
  // those names and every other field, while their own values are checked here for UTF-8 only.
  if (long_fields.empty()) return check_params(request);
  Request shortened;
  for (const auto& [name, value] : request.params) {
    bool long_allowed = std::find(long_fields.begin(), long_fields.end(), name) != long_fields.end();
    if (long_allowed && !is_valid_utf8(value)) throw BadRequest("The value of '" + name + "' is not valid UTF-8 text.");
    shortened.params.emplace(name, long_allowed ? std::string() : value);
  }
  check_params(shortened);
}

void refuse(const Request& request, Response& response, int status, const std::string& title,
            const std::string& message) {
  // The body may be unread, so the connection cannot be reused for another request.
  close_connection_after(response);
  if (is_api(request)) {
    send_json(response, json{{"error", message}}, status);
  } else {
    send_html(response, error_page(status, title, message), status);
  }
}

}  // namespace

std::string error_page(int status, const std::string& title, const std::string& message) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::to_string(status) + " " +
         escape_html(title) +
         "</title><link rel=\"stylesheet\" href=\"/static/css/app.css\"></head><body class=\"error-page\"><main>"
         "<h1>" + std::to_string(status) + " " + escape_html(title) + "</h1><p>" + escape_html(message) +
         "</p><p><a href=\"/\">Back to Tarvelo</a></p></main></body></html>";
}

Handler Router::wrap(Handler handler, std::vector<std::string> long_fields) {
  return [handler = std::move(handler), long_fields = std::move(long_fields)](const Request& request,
                                                                               Response& response) {
    try {
      check_fields(request, long_fields);
      handler(request, response);
    } catch (const ParamError& e) {
      // A page asked for in the browser answers with a page; forms posted
      // by scripts and the API with JSON.
      if (is_api(request) || request.method != "GET") {
        send_json(response, json{{"error", e.what()}}, 422);
      } else {
        send_html(response, error_page(422, "Unprocessable Entity", e.what()), 422);
      }
    } catch (const BadRequest& e) {
      if (is_api(request)) {
        send_json(response, json{{"error", e.what()}}, 400);
      } else {
        send_html(response, error_page(400, "Bad Request", e.what()), 400);
      }
    } catch (const std::exception& e) {
      log::linef("[APP] Error on {} {}: {}", request.method, request.path, e.what());
      if (is_api(request)) {
        send_json(response, json{{"error", "internal error"}}, 500);
      } else {
        send_html(response, error_page(500, "Internal Server Error", "The page could not be computed."), 500);
      }
    }
  };
}

void Router::get(const std::string& pattern, Handler handler) { server_.Get(pattern, wrap(std::move(handler))); }

static bool foreign_origin(const Request& request) {
  if (!request.has_header("Origin")) return false;
  std::string origin = request.get_header_value("Origin");
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.rfind(scheme, 0) == 0) {
      std::string host = request.get_header_value("Host");
      std::string named = origin.substr(scheme.size());
      auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
      };
      return lower(named) != lower(host);
    }
  }
  return true;  // "null" or another scheme: never this server's own pages
}

void Router::post(const std::string& pattern, Handler handler, BodyRules rules) {
  // The pre-routing handler uses these patterns to answer 404 before any body is read.
  post_patterns_.emplace_back(pattern);
  Handler checked = wrap(std::move(handler), rules.long_fields);
  // Capturing the shared pointer, not the function, lets a later set_session_check() take effect
  // on this route.
  server_.Post(pattern, [checked = std::move(checked), rules, signed_in = session_check_](
                            const Request& request, Response& response, const httplib::ContentReader& reader) {
    // SameSite=Lax still sends the session cookie from pages of other local
    // ports; a POST that a browser marks as coming from another origin is refused.
    if (foreign_origin(request)) {
      return refuse(request, response, 403, "Forbidden", "Cross-origin request refused");
    }
    // The request is the server's own, handed to handlers as const.
    Request& own = const_cast<Request&>(request);
    if (!rules.before_sign_in) {
      Session session = (*signed_in)(request);
      if (session == Session::kNone) {
        close_connection_after(response);
        // The handler runs with an empty, unread body so its own guard answers.
        return checked(own, response);
      }
      if (session == Session::kDemo && !rules.open_to_demo) {
        return refuse(request, response, 403, "Forbidden", "The demo cannot change anything");
      }
    }
    // max_bytes 0 picks 8 KiB for URL-encoded or multipart forms and 64 KiB for anything else.
    size_t limit = rules.max_bytes != 0 ? rules.max_bytes : is_form(request) ? kMaxFormBody : kMaxJsonBody;
    if (int status = read_body(own, reader, limit); status == 413) {
      return refuse(request, response, 413, "Payload Too Large", "Request body too large");
    } else if (status != 0) {
      return refuse(request, response, status, "Bad Request", "The request body was cut short or malformed");
    }
    checked(own, response);
  });
}

// Tries each recorded pattern in turn against the whole path.
bool Router::has_post_route(const std::string& path) const {
  for (const std::regex& pattern : post_patterns_) {
    if (std::regex_match(path, pattern)) return true;
  }
  return false;
}

void Router::post_streamed(const std::string& pattern, StreamedHandler handler, size_t max_bytes) {
  post_patterns_.emplace_back(pattern);
  server_.Post(pattern, [handler = std::move(handler), max_bytes, signed_in = session_check_](
                            const Request& request, Response& response, const httplib::ContentReader& reader) {
    // The checks run inside wrap so that exceptions from them or from the handler become error
    // answers. reader is captured by reference and is used only during this call.
    Handler checked = [&](const Request& req, Response& res) {
      if (foreign_origin(req)) {
        return refuse(req, res, 403, "Forbidden", "Cross-origin request refused");
      }
      Session session = (*signed_in)(req);
      if (session == Session::kDemo) return refuse(req, res, 403, "Forbidden", "The demo cannot change anything");
      // Only a kUser session widens the body budget and lifts the deadline; a kNone session
      // reaches the handler without this.
      if (session == Session::kUser) set_body_budget(with_framing(max_bytes), /*no_deadline=*/true);
      handler(req, res, reader);
    };
    Router::wrap(std::move(checked))(request, response);
  });
}

}  // namespace tarvelo::web
