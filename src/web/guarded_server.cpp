#include "web/guarded_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/net.hpp"
#include "web/server_setup.hpp"

namespace tarvelo::web {

bool ConnectionCounts::try_open(const std::string& address) {
  std::lock_guard lock(mutex_);
  size_t& open = open_[address];
  if (open >= ceiling_) return false;
  ++open;
  return true;
}

void ConnectionCounts::close(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(address);
  if (it == open_.end()) return;
  if (--it->second == 0) open_.erase(it);
}

size_t ConnectionCounts::open_count(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(address);
  return it == open_.end() ? 0 : it->second;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string peer_of(socket_t sock, int* port = nullptr) {
  return platform::peer_address(static_cast<platform::NativeSocket>(sock), port);
}

// Milliseconds left until `deadline`, at least 0.
int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

bool wait_for(socket_t sock, bool for_writing, int timeout_ms) {
  return platform::wait_socket(static_cast<platform::NativeSocket>(sock), for_writing, timeout_ms);
}

// One connection's socket as cpp-httplib reads and writes it, with a deadline
// and a byte budget for the request head and then for the body.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(socket_t sock, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

  // The request line and headers start now.
  void begin_head() {
    budget_ = kMaxRequestHead;
    deadline_ = Clock::now() + std::chrono::seconds(kRequestHeadSeconds);
    status_ = 0;
  }
  // The headers are in; the body (if any) starts now.
  void begin_body() {
    budget_ = kMaxRequestBody + kMaxRequestHead;
    deadline_ = Clock::now() + std::chrono::seconds(kRequestBodySeconds);
  }
  void set_body_budget(size_t bytes, bool no_deadline) {
    budget_ = bytes;
    deadline_ = no_deadline ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(kRequestBodySeconds);
  }
  // True when bytes of a next request are buffered or arrive within
  // `timeout_ms`; false at the end of the wait or when `stopping` says so.
  bool wait_for_request(int timeout_ms, const std::function<bool()>& stopping) {
    if (start_ < end_) return true;
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!stopping()) {
      int left = millis_until(until);
      if (left == 0) return false;
      if (wait_for(sock_, false, std::min(left, 100))) return true;
    }
    return false;
  }

  bool is_readable() const override {
    return start_ < end_ || wait_for(sock_, false, std::min(read_timeout_ms_, millis_until(deadline_)));
  }
  bool is_writable() const override { return wait_for(sock_, true, write_timeout_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (budget_ == 0) return -1;
    if (start_ == end_ && !fill()) return -1;
    size_t n = std::min({size, end_ - start_, budget_});
    std::memcpy(ptr, buffer_ + start_, n);
    start_ += n;
    budget_ -= n;
    return static_cast<ssize_t>(n);
  }

  // The status of the answer written since begin_head(), 0 before it.
  int status() const { return status_; }

  ssize_t write(const char* ptr, size_t size) override {
    if (status_ == 0 && size >= 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0) status_ = std::atoi(std::string(ptr + 9, 3).c_str());
    if (!is_writable()) return -1;
    return platform::send_some(static_cast<platform::NativeSocket>(sock_), ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peer_of(sock_, &port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = platform::local_address(static_cast<platform::NativeSocket>(sock_), &port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool fill() {
    int timeout = std::min(read_timeout_ms_, millis_until(deadline_));
    if (timeout == 0 || !wait_for(sock_, false, timeout)) return false;
    long got = platform::receive_bytes(static_cast<platform::NativeSocket>(sock_), buffer_, sizeof buffer_);
    if (got <= 0) return false;
    start_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  socket_t sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  size_t budget_ = kMaxRequestHead;
  int status_ = 0;
  Clock::time_point deadline_ = Clock::time_point::max();
  char buffer_[16 * 1024];
  size_t start_ = 0;
  size_t end_ = 0;
};

// What the handlers of the request on this thread asked of its connection.
struct ConnectionControl {
  GuardedStream* stream = nullptr;
  bool close_after_response = false;
};

thread_local ConnectionControl* t_connection = nullptr;

// After an answer sent with the body unread: the client may still be sending
// it, and closing with unread bytes would reset the connection before the
// client reads the answer. Stop writing, drop what arrives for a moment, then
// close.
void linger_and_close(socket_t sock) {
  const auto native = static_cast<platform::NativeSocket>(sock);
  platform::stop_sending(native);
  auto until = Clock::now() + std::chrono::seconds(1);
  size_t dropped = 0;
  char sink[16 * 1024];
  while (dropped < 4 * 1024 * 1024) {
    int left = millis_until(until);
    if (left == 0 || !wait_for(sock, false, left)) break;
    long got = platform::receive_bytes(native, sink, sizeof sink);
    if (got <= 0) break;
    dropped += static_cast<size_t>(got);
  }
  platform::close_connection(native);
}

}  // namespace

void close_connection_after(httplib::Response& response) {
  response.set_header("Connection", "close");
  if (t_connection != nullptr) t_connection->close_after_response = true;
}

void set_body_budget(size_t bytes, bool no_deadline) {
  if (t_connection != nullptr && t_connection->stream != nullptr) {
    t_connection->stream->set_body_budget(bytes, no_deadline);
  }
}

GuardedServer::GuardedServer() : counts_(kConnectionsPerAddress) {}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  return serve(sock, [this] { return svr_sock_ == INVALID_SOCKET; });
}

void GuardedServer::serve_connection(socket_t sock) {
  serve(sock, [] { return false; });
}

bool GuardedServer::serve(socket_t sock, const std::function<bool()>& stopping) {
  const std::string peer = peer_of(sock);
  if (!counts_.try_open(peer)) {
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 5\r\n\r\n";
    const auto native = static_cast<platform::NativeSocket>(sock);
    platform::send_without_waiting(native, kBusy, sizeof kBusy - 1);
    // What the client sent already is dropped, so the close does not reset
    // the connection before the answer is read.
    char sink[4096];
    while (platform::receive_without_waiting(native, sink, sizeof sink) > 0) {
    }
    platform::close_connection(native);
    return false;
  }
  GuardedStream stream(sock, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                       static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
  ConnectionControl control;
  control.stream = &stream;
  t_connection = &control;
  bool ok = false;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.wait_for_request(static_cast<int>(keep_alive_timeout_sec_ * 1000), stopping)) break;
    stream.begin_head();
    bool connection_closed = false;
    ok = process_request(stream, left == 1, connection_closed, [&stream](httplib::Request&) { stream.begin_body(); });
    // A head that did not parse or came too slowly (400), or one too long
    // (414, 431): whatever follows on this connection cannot be trusted to
    // start a request.
    const int status = stream.status();
    if (!ok || connection_closed || control.close_after_response || status == 400 || status == 408 ||
        status == 414 || status == 431) {
      break;
    }
  }
  t_connection = nullptr;
  if (control.close_after_response) {
    linger_and_close(sock);
  } else {
    platform::close_connection(static_cast<platform::NativeSocket>(sock));
  }
  counts_.close(peer);
  return ok;
}

}  // namespace tarvelo::web
