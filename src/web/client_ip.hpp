#pragma once
// The address a request came from, for per-address limits and download logs.
//
// Behind the cloud host's proxy every connection comes from the proxy, which
// names the real client in a header. Such headers are only believed when the
// connection itself comes from a loopback or private-network address (where a
// proxy of ours can sit); a client connecting straight from the internet
// cannot choose its address by sending them.
#include <optional>
#include <string>

#include "web/http.hpp"

namespace tarvelo::web {

// The first that is present: the header "fly-client-ip", trimmed; the first
// comma-separated entry of "x-forwarded-for", trimmed; "x-real-ip", trimmed
// (the three only from a trusted peer, above); the connection's peer address;
// nothing when even that is unknown.
std::optional<std::string> get_client_ip(const Request& request);

// True for loopback (127.0.0.0/8, ::1), private IPv4 (10/8, 172.16/12,
// 192.168/16), IPv6 unique-local (fc00::/7) and link-local addresses, with or
// without an IPv4-mapped "::ffff:" prefix.
bool is_trusted_peer(const std::string& address);

}  // namespace tarvelo::web
