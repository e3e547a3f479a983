/*
 * Implements the loopback TCP and connection helpers on Linux over BSD sockets, where both socket
 * kinds of the interface are plain descriptors. listen_loopback and accept_within produce
 * descriptors that the send, receive and wait helpers then use, and close_socket or
 * close_connection releases them. Most blocking calls retry after EINTR, and every send passes
 * MSG_NOSIGNAL, so a closed peer yields an error instead of SIGPIPE. One shared helper turns
 * addresses of peers, local ends and interfaces into numeric text.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/net.hpp"

namespace tarvelo::platform {

int listen_loopback(int port, int& bound_port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 asks the kernel for any free port, which getsockname reads back below.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Allows 64 pending connections; on failure the reason is captured before close can change
  // errno.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 64) < 0) {
    std::string err = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + err);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port = ntohs(addr.sin_port);
  return fd;
}

int accept_within(int listener, int timeout_ms, int io_timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both return -1 without accepting anything.
  if (::poll(&p, 1, timeout_ms) <= 0) return -1;
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 µs; a value of 0
  // means no timeout.
  timeval tv{io_timeout_ms / 1000, (io_timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int wait_readable(int socket, int timeout_ms) {
  pollfd p{socket, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  // An interrupted poll reports 0, as if the time ran out, and leaves the caller to wait again.
  if (r < 0) return errno == EINTR ? 0 : -1;
  return r > 0 ? 1 : 0;
}

bool send_all(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      // Only EINTR is retried; any other error, such as EPIPE from a closed peer, returns false.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

long receive_some(int socket, char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::recv(socket, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void reset_on_close(int socket) {
  // l_onoff 1 with l_linger 0 makes close drop unsent data and send a reset instead of the orderly
  // FIN.
  linger lg{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

void close_socket(int socket) { ::close(socket); }

bool can_connect(const std::string& address, int port, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  bool ok = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  if (rc == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // A poll that times out or fails leaves ok false.
    if (::poll(&p, 1, timeout_ms) == 1) {
      int err = 0;
      socklen_t len = sizeof(err);
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

bool parse_ipv4(const std::string& text, unsigned char out[4]) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

bool parse_ipv6(const std::string& text, unsigned char out[16]) { return inet_pton(AF_INET6, text.c_str(), out) == 1; }

namespace {

std::string numeric_host(const sockaddr* address, socklen_t length, int* port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "";
  }
  // With NI_NUMERICSERV the service is the port's digits, so atoi gives the number.
  if (port != nullptr) *port = std::atoi(service);
  return host;
}

}  // namespace

bool wait_socket(NativeSocket socket, bool for_writing, int timeout_ms) {
  // Each EINTR retry starts the full timeout again, so an interrupted wait can last longer than
  // timeout_ms in total.
  pollfd entry{socket, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

long send_some(NativeSocket socket, const char* data, std::size_t size) {
  ssize_t sent;
  do {
    sent = ::send(socket, data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return static_cast<long>(sent);
}

long receive_bytes(NativeSocket socket, char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::recv(socket, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

long send_without_waiting(NativeSocket socket, const char* data, std::size_t size) {
  // MSG_DONTWAIT makes only this call non-blocking; with nothing to move it returns -1 with EAGAIN
  // or EWOULDBLOCK, and EINTR is not retried.
  return static_cast<long>(::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

long receive_without_waiting(NativeSocket socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(socket, buffer, size, MSG_DONTWAIT));
}

void stop_sending(NativeSocket socket) { ::shutdown(socket, SHUT_WR); }

void close_connection(NativeSocket socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

std::string peer_address(NativeSocket socket, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return numeric_host(reinterpret_cast<sockaddr*>(&address), length, port);
}

std::string local_address(NativeSocket socket, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return numeric_host(reinterpret_cast<sockaddr*>(&address), length, port);
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

// A Unix-domain stream pair: no network is involved, and both ends are connected on return.
bool connected_pair(NativeSocket ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0; }

std::string machine_name() {
  char machine[256] = "";
  // One byte is held back and the buffer starts zeroed, so a name cut to 255 bytes still ends in a
  // null.
  if (gethostname(machine, sizeof machine - 1) != 0) return "";
  return machine;
}

std::vector<std::string> interface_addresses() {
  std::vector<std::string> out;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return out;
  for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // Some interfaces have no address, and other families are skipped.
    if (entry->ifa_addr == nullptr) continue;
    int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // getnameinfo needs the exact size of the address structure for its family.
    socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::string host = numeric_host(entry->ifa_addr, length, nullptr);
    if (!host.empty()) out.push_back(host);
  }
  // The list is freed once, after every name has been copied out.
  freeifaddrs(interfaces);
  return out;
}

}  // namespace tarvelo::platform
