#include "web/router.hpp"

#include <cctype>

#include "common/log.hpp"
#include "web/server_setup.hpp"

namespace tarvelo::web {
namespace {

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

bool is_api(const Request& request) { return request.path.rfind("/api/", 0) == 0; }

}  // namespace

std::string error_page(int status, const std::string& title, const std::string& message) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::to_string(status) + " " +
         escape_html(title) +
         "</title><link rel=\"stylesheet\" href=\"/static/css/app.css\"></head><body class=\"error-page\"><main>"
         "<h1>" + std::to_string(status) + " " + escape_html(title) + "</h1><p>" + escape_html(message) +
         "</p><p><a href=\"/\">Back to Tarvelo</a></p></main></body></html>";
}

Handler Router::wrap(Handler handler) {
  return [handler = std::move(handler)](const Request& request, Response& response) {
    try {
      check_params(request);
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

void Router::post(const std::string& pattern, Handler handler) {
  // SameSite=Lax still sends the session cookie from pages of other local
  // ports; a POST that a browser marks as coming from another origin is refused.
  server_.Post(pattern, wrap([handler = std::move(handler)](const Request& request, Response& response) {
                 if (foreign_origin(request)) {
                   if (is_api(request)) {
                     send_json(response, json{{"error", "Cross-origin request refused"}}, 403);
                   } else {
                     send_html(response, error_page(403, "Forbidden", "Cross-origin request refused."), 403);
                   }
                   return;
                 }
                 handler(request, response);
               }));
}

}  // namespace tarvelo::web

namespace tarvelo::web {

void Router::post_streamed(const std::string& pattern, StreamedHandler handler) {
  server_.Post(pattern, [handler = std::move(handler)](const Request& request, Response& response,
                                                       const httplib::ContentReader& reader) {
    Handler checked = [&](const Request& req, Response& res) {
      if (foreign_origin(req)) {
        send_json(res, json{{"error", "Cross-origin request refused"}}, 403);
        return;
      }
      handler(req, res, reader);
    };
    Router::wrap(std::move(checked))(request, response);
  });
  allow_large_body(pattern);
}

}  // namespace tarvelo::web
