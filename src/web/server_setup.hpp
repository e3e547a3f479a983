#pragma once
// How the HTTP server talks to clients, set once before it listens.
//
// - Every answer (pages, JSON, static files, error pages) carries the
//   security headers below: scripts, styles and everything else come from
//   this server's own origin only, so templates hold no inline script, no
//   event-handler attribute and no style attribute.
// - A request whose Host is not a name of this server is answered 421
//   (web/host_names.hpp), and one whose path holds a control byte 400.
// - A POST without Content-Length and without chunked transfer coding has an
//   empty body (as HTTP/1.1 defines it) instead of waiting for the connection
//   to close. A body sent to a path no POST route serves, or with another
//   method, is refused before it is read (404, 405) and the connection closes.
// - Replies go out without Nagle's delay, and the worker pool is sized so a
//   few dozen keep-alive connections (browsers open six each) never leave a
//   new request queued behind idle ones.
#include <cstddef>
#include <string>

#include <httplib.h>

#include "web/router.hpp"

namespace tarvelo::web {

// The Content-Security-Policy value every answer carries.
extern const char* const kContentSecurityPolicy;

// Worker threads serving connections. cpp-httplib holds one thread per open
// connection for as long as it stays open, so this bounds the number of
// connections served at once; further ones wait in the queue. One address
// holds at most a third of them (web/guarded_server.hpp).
constexpr size_t kWorkerThreads = 192;
constexpr size_t kConnectionsPerAddress = kWorkerThreads / 3;
// Requests served over one keep-alive connection before it is closed, and how
// long an idle keep-alive connection may hold its worker.
constexpr size_t kKeepAliveMaxRequests = 1000;
constexpr int kKeepAliveIdleSeconds = 3;

// The body bytes a request may send before its route raises or lowers the
// budget (web/router.hpp reads every body to its route's own limit).
constexpr size_t kMaxRequestBody = 64 * 1024;

// Sets the rules above; `router` tells which paths take a body.
void configure_server(httplib::Server& server, const Router& router);

// Connections waiting to be accepted. cpp-httplib listens with a queue of 5,
// so a burst of new connections (a load test, a browser opening six at once
// for several users) overflows it and the kernel drops the extra attempts,
// which then wait a second or more for their retry.
constexpr int kListenBacklog = 1024;

// Binds the server to host and port with the deeper accept queue; false when
// the address cannot be bound.
bool bind_server(httplib::Server& server, const std::string& host, int port);

}  // namespace tarvelo::web
