#include "web/router.hpp"

#include "common/log.hpp"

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
      send_json(response, json{{"error", e.what()}}, 422);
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

void Router::post(const std::string& pattern, Handler handler) { server_.Post(pattern, wrap(std::move(handler))); }

}  // namespace tarvelo::web
