#include "web/server_setup.hpp"

#include <set>

namespace tarvelo::web {

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

namespace {

// Written only while routes are registered, before the server starts.
std::set<std::string>& large_body_paths() {
  static std::set<std::string> paths;
  return paths;
}

// The declared body length, or 0 when absent or not a number.
size_t declared_length(const httplib::Request& request) {
  std::string text = request.get_header_value("Content-Length");
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<size_t>(std::stoull(text));
}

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
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    // The server's own limit is raised for streamed uploads; every other
    // route keeps to kMaxRequestBody.
    if (declared_length(request) > kMaxRequestBody && !large_body_paths().count(request.path)) {
      response.status = 413;
      response.set_header("Connection", "close");
      response.set_content("{\"error\": \"Request body too large\"}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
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

void allow_large_body(const std::string& path) { large_body_paths().insert(path); }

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
