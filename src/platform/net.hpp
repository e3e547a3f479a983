#pragma once
// Plain TCP sockets on the loopback interface, for the Tally simulator and the
// port probes. A socket is a small integer on both platforms; -1 is none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::platform {

// Listens on 127.0.0.1:`port` (0: any free port); returns the socket and sets
// `bound_port`. Throws std::runtime_error with the reason.
int listen_loopback(int port, int& bound_port);

// Waits up to `timeout_ms` for a connection; -1 when none came. The accepted
// socket sends without delay and gives up a send or receive after
// `io_timeout_ms`.
int accept_within(int listener, int timeout_ms, int io_timeout_ms);

// Waits up to `timeout_ms` until the socket can be read: 1 readable, 0 not
// yet, -1 an error.
int wait_readable(int socket, int timeout_ms);

// Sends everything; false when the peer went away (never a signal).
bool send_all(int socket, const char* data, std::size_t size);

// Receives what is there: bytes read, 0 when the peer closed, -1 on an error.
long receive_some(int socket, char* buffer, std::size_t size);

// Makes the socket's close reset the connection instead of ending it in order.
void reset_on_close(int socket);

void close_socket(int socket);

// True when a TCP connection to the numeric IPv4 `address`:`port` succeeds
// within `timeout_ms`.
bool can_connect(const std::string& address, int port, int timeout_ms);

// Parses a numeric IPv4 / IPv6 address into its bytes (network order).
bool parse_ipv4(const std::string& text, unsigned char out[4]);
bool parse_ipv6(const std::string& text, unsigned char out[16]);

// A connection's socket as the web server hands it over: an int on Linux, a
// SOCKET (a pointer-sized handle) on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Waits up to `timeout_ms` until the socket can be read (`for_writing`:
// written); false at the end of the wait or on an error.
bool wait_socket(NativeSocket socket, bool for_writing, int timeout_ms);

// One send / receive, retried when a signal interrupts it; bytes moved, 0 when
// the peer closed (receive), -1 on an error. A send never raises a signal.
long send_some(NativeSocket socket, const char* data, std::size_t size);
long receive_bytes(NativeSocket socket, char* buffer, std::size_t size);

// As send_some / receive_bytes, but only what can move without waiting; -1
// when nothing can.
long send_without_waiting(NativeSocket socket, const char* data, std::size_t size);
long receive_without_waiting(NativeSocket socket, char* buffer, std::size_t size);

// Ends sending (the peer reads the end of the stream); the socket stays open.
void stop_sending(NativeSocket socket);

// Shuts both directions down and closes the socket.
void close_connection(NativeSocket socket);

// The numeric address of the peer / the local end, with the port; empty when
// unknown.
std::string peer_address(NativeSocket socket, int* port = nullptr);
std::string local_address(NativeSocket socket, int* port = nullptr);

// A write to a connection the peer has closed fails with an error instead of
// ending the process (SIGPIPE on Linux; Windows sends no such signal).
void ignore_broken_pipes();

// Two sockets connected to each other (a stream), for feeding a connection
// handler in tests; false when none can be made.
bool connected_pair(NativeSocket ends[2]);

// This machine's host name (empty when unknown) and the numeric addresses of
// its network interfaces.
std::string machine_name();
std::vector<std::string> interface_addresses();

}  // namespace tarvelo::platform
