#include "web/client_ip.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/unicode_text.hpp"
#include "config/config.hpp"
#include "platform/net.hpp"

namespace tarvelo::web {
namespace {

std::optional<std::string> header_value(const Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  std::string value = trim_space(request.get_header_value(name));
  if (value.empty()) return std::nullopt;
  return value;
}

std::string unmapped(const std::string& address) {
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) return address.substr(7);
  return address;
}

}  // namespace

bool is_loopback(const std::string& address) {
  std::string text = unmapped(address);
  unsigned char v4[4] = {};
  if (platform::parse_ipv4(text, v4)) return v4[0] == 127;
  unsigned char v6[16] = {};
  static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return platform::parse_ipv6(text, v6) && std::memcmp(v6, loopback, 16) == 0;
}

bool is_private_address(const std::string& address) {
  std::string text = unmapped(address);
  std::array<unsigned char, 4> b{};
  if (platform::parse_ipv4(text, b.data())) {
    // The mask keeps 172.16 through 172.31: 31 is 0x1F and masks to 16, while 32 masks to 0x20 and
    // is rejected.
    return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  unsigned char v6[16] = {};
  if (platform::parse_ipv6(text, v6)) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6, loopback, 16) == 0) return true;
    // fc and fd pass the first test (fc00::/7); fe80 through febf pass the second (fe80::/10).
    return (v6[0] & 0xFE) == 0xFC || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80);
  }
  return false;
}

bool forwarding_trusted(const std::string& peer, bool cloud, const std::vector<std::string>& proxies) {
  if (is_loopback(peer)) return true;
  if (!cloud) return false;
  if (proxies.empty()) return is_private_address(peer);
  // Entries are matched as exact text against the unmapped peer, so each must be written as the
  // peer's address prints.
  return std::find(proxies.begin(), proxies.end(), unmapped(peer)) != proxies.end();
}

std::optional<std::string> get_client_ip(const Request& request) {
  // Built once on first call, so the variable is read only at that point; empty items such as
  // those from ",," are skipped.
  static const std::vector<std::string> proxies = [] {
    std::vector<std::string> list;
    const char* text = std::getenv("TARVELO_TRUSTED_PROXIES");
    std::string rest = text == nullptr ? "" : text;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string item = trim_space(rest.substr(0, comma));
      if (!item.empty()) list.push_back(item);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return list;
  }();
  return client_ip_of(request, forwarding_trusted(request.remote_addr, config().IS_CLOUD, proxies));
}

std::optional<std::string> client_ip_of(const Request& request, bool trust_forwarding) {
  if (trust_forwarding) {
    if (auto fly = header_value(request, "fly-client-ip")) return fly;
    if (auto forwarded = header_value(request, "x-forwarded-for")) {
      // A header beginning with a comma yields an empty first entry, which falls through to
      // x-real-ip.
      std::string first = trim_space(forwarded->substr(0, forwarded->find(',')));
      if (!first.empty()) return first;
    }
    if (auto real = header_value(request, "x-real-ip")) return real;
  }
  if (request.remote_addr.empty()) return std::nullopt;
  return request.remote_addr;
}

}  // namespace tarvelo::web
