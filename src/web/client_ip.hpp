#pragma once
// The address a request came from, for sign-in throttling, per-address limits
// and download logs.
//
// Behind the cloud host's proxy every connection comes from the proxy, which
// names the real client in a header. Such headers are believed only from a
// peer that can be our own proxy: loopback always; on a cloud deployment also
// the addresses in TARVELO_TRUSTED_PROXIES (comma-separated), or when that is
// unset the private-network addresses the host's proxy connects from. A
// client on the office network or the internet cannot choose its address by
// sending them.
#include <optional>
#include <string>
#include <vector>

#include "web/http.hpp"

namespace tarvelo::web {

// The first that is present: the header "fly-client-ip", trimmed; the first
// comma-separated entry of "x-forwarded-for", trimmed; "x-real-ip", trimmed
// (the three only from a trusted peer, above); the connection's peer address;
// nothing when even that is unknown.
std::optional<std::string> get_client_ip(const Request& request);

// As get_client_ip, with the forwarding headers believed exactly when
// `trust_forwarding` holds.
std::optional<std::string> client_ip_of(const Request& request, bool trust_forwarding);

// Whether forwarding headers from `peer` are believed, on a cloud deployment
// or not, with the configured proxy addresses `proxies` (may be empty).
bool forwarding_trusted(const std::string& peer, bool cloud, const std::vector<std::string>& proxies);

// True for loopback (127.0.0.0/8, ::1), with or without an IPv4-mapped
// "::ffff:" prefix.
bool is_loopback(const std::string& address);

// True for loopback, private IPv4 (10/8, 172.16/12, 192.168/16), IPv6
// unique-local (fc00::/7) and link-local addresses, with or without an
// IPv4-mapped "::ffff:" prefix.
bool is_private_address(const std::string& address);

}  // namespace tarvelo::web
