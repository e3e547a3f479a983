#include "web/server_setup.hpp"

namespace tarvelo::web {

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

namespace {

bool has_body_framing(const httplib::Request& request) {
  return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

}  // namespace

void configure_server(httplib::Server& server) {
  server.set_default_headers({
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "same-origin"},
  });

  // cpp-httplib reads a request body without Content-Length until the peer
  // closes, so `curl -X POST /sync` would wait for the read time-out and get
  // 400. Such a request has no body: say so before the body is read. The
  // request object is the server's own non-const one, handed here as const.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    if ((request.method == "POST" || request.method == "PUT" || request.method == "PATCH") &&
        !has_body_framing(request)) {
      const_cast<httplib::Request&>(request).set_header("Content-Length", "0");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kKeepAliveMaxRequests);
  server.set_keep_alive_timeout(kKeepAliveIdleSeconds);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
}

}  // namespace tarvelo::web
