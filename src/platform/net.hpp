#pragma once
// Plain TCP sockets on the loopback interface, for the Tally simulator and the
// port probes. A socket is a small integer on both platforms; -1 is none.
#include <cstddef>
#include <string>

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

}  // namespace tarvelo::platform
