/*
 * Implements the same socket helpers on Windows over Winsock, converting between the int sockets
 * of the loopback calls, the pointer-sized NativeSocket and Winsock's SOCKET. listen_loopback,
 * can_connect, the address parsers and the machine queries call start_winsock, which runs
 * WSAStartup once per process. Sends and receives are cut into pieces of at most 1 << 30 bytes
 * because Winsock counts bytes in int. The variants that must not wait poll with a zero timeout
 * first instead of changing the socket's mode. connected_pair builds a stream pair from a
 * short-lived loopback listener.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/net.hpp"

namespace tarvelo::platform {
namespace {

// call_once runs WSAStartup, asking for version 2.2, exactly once per process, even when threads
// race to the first call.
void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET as_socket(int socket) { return static_cast<SOCKET>(socket); }

// Windows socket handles are small kernel handle values; they fit an int.
int as_int(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

// WSAGetLastError holds the calling thread's last Winsock error, so this must run before any other
// socket call.
std::string last_error_text() { return "Windows socket error " + std::to_string(WSAGetLastError()); }

}  // namespace

int listen_loopback(int port, int& bound_port) {
  start_winsock();
  // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket, as SOCK_CLOEXEC
  // does on Linux.
  SOCKET fd = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) throw std::runtime_error("socket: " + last_error_text());
  // Another program may not take the port while we hold it.
  BOOL exclusive = TRUE;
  setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 picks any free port; the error text is captured before closesocket can change the last
  // error.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    std::string err = last_error_text();
    closesocket(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + err);
  }
  int len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port = ntohs(addr.sin_port);
  return as_int(fd);
}

int accept_within(int listener, int timeout_ms, int io_timeout_ms) {
  // A listener is readable when a connection is waiting; a timeout (0) and an error (-1) both mean
  // none.
  if (wait_readable(listener, timeout_ms) <= 0) return -1;
  SOCKET fd = accept(as_socket(listener), nullptr, nullptr);
  if (fd == INVALID_SOCKET) return -1;
  // accept has no inheritance flag, so inheritance is turned off afterwards to match the listener.
  SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
  // Winsock takes these timeouts as milliseconds in a DWORD, not as the timeval used on Linux.
  DWORD timeout = static_cast<DWORD>(io_timeout_ms);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  BOOL one = TRUE;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return as_int(fd);
}

int wait_readable(int socket, int timeout_ms) {
  WSAPOLLFD p{as_socket(socket), POLLRDNORM, 0};
  int r = WSAPoll(&p, 1, timeout_ms);
  // WSAPoll reports failure as -1 and has no interrupted-call case to retry.
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}

bool send_all(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    // Each send moves at most 1 << 30 bytes; a 3 GiB buffer takes at least three calls, and short
    // sends resume where they stopped.
    int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    int n = send(as_socket(socket), data, piece, 0);
    if (n == SOCKET_ERROR) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

long receive_some(int socket, char* buffer, std::size_t size) {
  int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
  int n = recv(as_socket(socket), buffer, piece, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void reset_on_close(int socket) {
  linger lg{1, 0};
  setsockopt(as_socket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
}

void close_socket(int socket) { closesocket(as_socket(socket)); }

bool can_connect(const std::string& address, int port, int timeout_ms) {
  start_winsock();
  SOCKET fd = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) return false;
  u_long nonblocking = 1;
  // FIONBIO makes connect return at once, so the wait below can be limited to timeout_ms.
  ioctlsocket(fd, FIONBIO, &nonblocking);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    ok = true;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD p{fd, POLLWRNORM, 0};
    // A refused connect can show up as POLLERR or POLLHUP, so either flag counts as failure before
    // SO_ERROR is checked.
    if (WSAPoll(&p, 1, timeout_ms) == 1 && (p.revents & (POLLERR | POLLHUP)) == 0) {
      int err = 0;
      int len = sizeof err;
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
    }
  }
  closesocket(fd);
  return ok;
}

bool parse_ipv4(const std::string& text, unsigned char out[4]) {
  // inet_pton is a Winsock function, so Winsock must be started first.
  start_winsock();
  return inet_pton(AF_INET, text.c_str(), out) == 1;
}

bool parse_ipv6(const std::string& text, unsigned char out[16]) {
  start_winsock();
  return inet_pton(AF_INET6, text.c_str(), out) == 1;
}

namespace {

SOCKET native(NativeSocket socket) { return static_cast<SOCKET>(socket); }

// Same cap as send_all: a 2 GiB request becomes 1 GiB, and the caller sees a short count.
int clamp_size(std::size_t size) { return size > (1u << 30) ? (1 << 30) : static_cast<int>(size); }

std::string numeric_host(const sockaddr* address, int length, int* port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "";
  }
  if (port != nullptr) *port = std::atoi(service);
  return host;
}

}  // namespace

bool wait_socket(NativeSocket socket, bool for_writing, int timeout_ms) {
  WSAPOLLFD entry{native(socket), static_cast<SHORT>(for_writing ? POLLWRNORM : POLLRDNORM), 0};
  // A timeout and an error both return false.
  return WSAPoll(&entry, 1, timeout_ms) > 0;
}

long send_some(NativeSocket socket, const char* data, std::size_t size) {
  int n = send(native(socket), data, clamp_size(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long receive_bytes(NativeSocket socket, char* buffer, std::size_t size) {
  int n = recv(native(socket), buffer, clamp_size(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long send_without_waiting(NativeSocket socket, const char* data, std::size_t size) {
  // A zero-timeout poll stands in for a non-blocking flag: if the socket cannot be written now, -1
  // comes back without sending.
  if (!wait_socket(socket, true, 0)) return -1;
  return send_some(socket, data, size);
}

long receive_without_waiting(NativeSocket socket, char* buffer, std::size_t size) {
  if (!wait_socket(socket, false, 0)) return -1;
  return receive_bytes(socket, buffer, size);
}

void stop_sending(NativeSocket socket) { shutdown(native(socket), SD_SEND); }

void close_connection(NativeSocket socket) {
  shutdown(native(socket), SD_BOTH);
  closesocket(native(socket));
}

std::string peer_address(NativeSocket socket, int* port) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getpeername(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return numeric_host(reinterpret_cast<sockaddr*>(&address), length, port);
}

std::string local_address(NativeSocket socket, int* port) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return numeric_host(reinterpret_cast<sockaddr*>(&address), length, port);
}

// Winsock raises no signal when the peer has closed, so there is nothing to ignore.
void ignore_broken_pipes() {}

// Windows has no socketpair(): a loopback listener, a connection to it and the
// accepted end.
bool connected_pair(NativeSocket ends[2]) {
  int port = 0;
  int listener;
  try {
    // The listener takes any free loopback port, and the chosen port is read back into port.
    listener = listen_loopback(0, port);
  } catch (const std::exception&) {
    return false;
  }
  SOCKET client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<u_short>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A blocking connect to a loopback listener completes against its backlog before accept is
  // called.
  bool ok = client != INVALID_SOCKET && connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  SOCKET server = ok ? accept(as_socket(listener), nullptr, nullptr) : INVALID_SOCKET;
  // The listener serves only this one accept, and it is closed on every path past this point.
  close_socket(listener);
  if (server == INVALID_SOCKET) {
    if (client != INVALID_SOCKET) closesocket(client);
    return false;
  }
  // ends[0] is the connecting side and ends[1] the accepted side.
  ends[0] = static_cast<NativeSocket>(client);
  ends[1] = static_cast<NativeSocket>(server);
  return true;
}

std::string machine_name() {
  start_winsock();
  char machine[256] = "";
  // Same 255-byte limit and null ending as on Linux.
  if (gethostname(machine, sizeof machine - 1) != 0) return "";
  return machine;
}

std::vector<std::string> interface_addresses() {
  start_winsock();
  std::vector<std::string> out;
  // Starts at 16 KiB; on ERROR_BUFFER_OVERFLOW, GetAdaptersAddresses writes the needed size into
  // size, and the next attempt resizes to it. Three attempts cover adapters that change between
  // calls.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Any other failure, or a buffer still too small after three tries, gives an empty list.
  if (result != NO_ERROR) return out;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    // Only unicast addresses are read; the flags already left out the anycast, multicast and DNS
    // server lists.
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const SOCKET_ADDRESS& address = unicast->Address;
      // iSockaddrLength gives the real size of the IPv4 or IPv6 structure, as getnameinfo needs.
      std::string host = numeric_host(address.lpSockaddr, address.iSockaddrLength, nullptr);
      if (!host.empty()) out.push_back(host);
    }
  }
  return out;
}

}  // namespace tarvelo::platform
