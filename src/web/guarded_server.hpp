#pragma once
// The HTTP server with the connection rules cpp-httplib leaves to its user.
//
// - A request's line and headers must arrive whole within kRequestHeadSeconds
//   and take at most kMaxRequestHead bytes: a client that trickles them loses
//   its connection, so slow clients cannot keep workers waiting.
// - One peer address holds at most kConnectionsPerAddress connections at
//   once; a further one is answered 503 and closed at once, so one address
//   never holds more than a fraction of the workers.
// - A request body is read at most to the budget of its request (by default
//   kMaxRequestBody, within kRequestBodySeconds), whatever its framing:
//   reading past it fails and the connection closes. Routes that read bodies
//   themselves lower or raise the budget (web/router.hpp).
// - A route that answers without reading the body (a refusal) asks for the
//   connection to close, so the unread body is never taken for a next
//   request; what the client still sends is dropped, a bounded amount, after
//   the answer went out.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include <httplib.h>

namespace tarvelo::web {

constexpr int kRequestHeadSeconds = 5;
constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr int kRequestBodySeconds = 30;

// Open connections per peer address, against a ceiling. Safe across threads.
class ConnectionCounts {
 public:
  explicit ConnectionCounts(size_t ceiling) : ceiling_(ceiling) {}
  // True (and counted) while `address` has fewer than the ceiling open.
  bool try_open(const std::string& address);
  // Ends one connection counted for `address`.
  void close(const std::string& address);
  // Connections counted for `address` now.
  size_t open_count(const std::string& address);

 private:
  std::mutex mutex_;
  size_t ceiling_;
  std::map<std::string, size_t> open_;
};

// For a handler: the answer says "Connection: close", and under GuardedServer
// the connection closes once it is written (the body was left unread).
void close_connection_after(httplib::Response& response);
// For a handler running under GuardedServer: the body of the current request
// may take `bytes` more bytes (framing included); with `no_deadline` it may
// also take longer than kRequestBodySeconds (a large upload).
void set_body_budget(size_t bytes, bool no_deadline = false);

class GuardedServer : public httplib::Server {
 public:
  GuardedServer();

  // Serves one connected socket on the calling thread until the client is
  // done, then closes it (the server need not be listening: tests and the
  // fuzzer feed it connections of their own).
  void serve_connection(socket_t sock);

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Serves `sock` under the rules above until `stopping()` or the client is done.
  bool serve(socket_t sock, const std::function<bool()>& stopping);

  ConnectionCounts counts_;
};

}  // namespace tarvelo::web
