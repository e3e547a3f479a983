#pragma once
// The host names this server answers to.
//
// A browser sends the name it connected to in `Host`; a page of another site
// whose name resolves to this machine (DNS rebinding) sends that site's name.
// Requests naming anything but this server are refused before any route runs,
// so such a page can neither sign in nor read answers.
//
// Served names: "localhost", "127.0.0.1", "::1", every address of this
// machine's interfaces, the machine's host name (with and without ".local"),
// and the public names of a deployment (TARVELO_PUBLIC_HOSTS, the host of the
// release server's URL on a cloud deployment, "<FLY_APP_NAME>.fly.dev").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::web {

// The host part of a Host header value: the port and IPv6 brackets removed,
// lower-cased, a trailing dot dropped. Nothing when the value is not a host
// name or address ("", "a b", "[::1", a port that is not a number).
std::optional<std::string> host_name_of(std::string_view header);

// True when `name` (as host_name_of gives it) is one of `served`, or a
// loopback name or address.
bool names_this_server(const std::string& name, const std::vector<std::string>& served);

// The names above for this process: the configured ones and those of the
// machine, read now.
std::vector<std::string> served_host_names();

// True when a request with this Host value may be served. A request without
// Host (HTTP/1.0, no browser) passes. The machine's names are read again, at
// most once every few seconds, when a value is not among them (an address
// that changed).
bool host_allowed(const std::string& header, bool present);

}  // namespace tarvelo::web
