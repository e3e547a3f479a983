#pragma once
// How the HTTP server talks to clients, set once before it listens.
//
// - Every answer (pages, JSON, static files, error pages) carries the
//   security headers below: scripts, styles and everything else come from
//   this server's own origin only, so templates hold no inline script, no
//   event-handler attribute and no style attribute.
// - A POST or PUT without Content-Length and without chunked transfer coding
//   has an empty body (as HTTP/1.1 defines it) instead of waiting for the
//   connection to close.
// - Replies go out without Nagle's delay, and the worker pool is sized so a
//   few dozen keep-alive connections (browsers open six each) never leave a
//   new request queued behind idle ones.
#include <cstddef>
#include <string>

#include <httplib.h>

namespace tarvelo::web {

// The Content-Security-Policy value every answer carries.
extern const char* const kContentSecurityPolicy;

// Worker threads serving connections. cpp-httplib holds one thread per open
// connection for as long as it stays open, so this bounds the number of
// connections served at once; further ones wait in the queue.
constexpr size_t kWorkerThreads = 96;
// Requests served over one keep-alive connection before it is closed, and how
// long an idle keep-alive connection may hold its worker.
constexpr size_t kKeepAliveMaxRequests = 1000;
constexpr int kKeepAliveIdleSeconds = 3;

// The largest request body a route reads whole; a larger Content-Length is
// answered 413 before the body is read. Only the paths given to
// allow_large_body() (streamed uploads, which enforce their own limit) are
// exempt.
constexpr size_t kMaxRequestBody = 8 * 1024 * 1024;

void configure_server(httplib::Server& server);

// Exempts the exact path `path` from kMaxRequestBody. Call before serving.
void allow_large_body(const std::string& path);

// Connections waiting to be accepted. cpp-httplib listens with a queue of 5,
// so a burst of new connections (a load test, a browser opening six at once
// for several users) overflows it and the kernel drops the extra attempts,
// which then wait a second or more for their retry.
constexpr int kListenBacklog = 1024;

// Binds the server to host and port with the deeper accept queue; false when
// the address cannot be bound.
bool bind_server(httplib::Server& server, const std::string& host, int port);

}  // namespace tarvelo::web
