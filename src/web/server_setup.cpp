#include "web/server_setup.hpp"

#include <algorithm>

#include "web/guarded_server.hpp"
#include "web/host_names.hpp"

namespace tarvelo::web {

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

namespace {

bool has_body_framing(const httplib::Request& request) {
  return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

httplib::Server::HandlerResponse refuse_before_body(httplib::Response& response, int status, const char* error) {
  close_connection_after(response);
  response.status = status;
  response.set_content(std::string("{\"error\": \"") + error + "\"}", "application/json");
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

void configure_server(httplib::Server& server, const Router& router) {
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
  server.set_pre_routing_handler([&router](const httplib::Request& request, httplib::Response& response) {
    using Answer = httplib::Server::HandlerResponse;
    if (!host_allowed(request.get_header_value("Host"), request.has_header("Host"))) {
      return refuse_before_body(response, 421, "This server does not serve that host name");
    }
    // The path arrives decoded: "%00" and other control bytes would reach a
    // file lookup or a page.
    if (std::any_of(request.path.begin(), request.path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
      return refuse_before_body(response, 400, "Bad path");
    }
    const bool post = request.method == "POST";
    if (!post && (request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE" ||
                  request.method == "PRI")) {
      return refuse_before_body(response, 405, "Method not allowed");
    }
    if (post && !router.has_post_route(request.path)) {
      return refuse_before_body(response, 404, "not found");
    }
    // cpp-httplib reads a request body without Content-Length until the peer
    // closes, so `curl -X POST /sync` would wait for the read time-out and
    // get 400. Such a request has no body: say so before the body is read.
    // The request object is the server's own non-const one, handed here as const.
    if (post && !has_body_framing(request)) {
      const_cast<httplib::Request&>(request).set_header("Content-Length", "0");
    }
    return Answer::Unhandled;
  });

  // Whatever a signed-in browser is answered stays out of caches, should a
  // route not say so itself (static files excepted).
  server.set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!response.has_header("Cache-Control") && request.path.rfind("/static/", 0) != 0 &&
        !cookie(request, "session_token").empty()) {
      response.set_header("Cache-Control", "no-store");
    }
  });

  // No server-wide body limit: every route reads to its own (web/router.hpp).
  server.set_payload_max_length(SIZE_MAX);
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kKeepAliveMaxRequests);
  server.set_keep_alive_timeout(kKeepAliveIdleSeconds);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
}

bool bind_server(httplib::Server& server, const std::string& host, int port) {
  // The socket options hook sees each socket before it is bound; the last
  // one is the socket that bound. Listening again on a listening socket
  // only changes its queue length.
  socket_t bound = INVALID_SOCKET;
  server.set_socket_options([&bound](socket_t sock) {
    httplib::default_socket_options(sock);
    bound = sock;
  });
  if (!server.bind_to_port(host, port)) return false;
  if (bound != INVALID_SOCKET) ::listen(bound, kListenBacklog);
  return true;
}

}  // namespace tarvelo::web
