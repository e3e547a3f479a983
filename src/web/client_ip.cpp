#include "web/client_ip.hpp"

#include <array>
#include <cstring>

#include "common/unicode_text.hpp"
#include "platform/net.hpp"

namespace tarvelo::web {
namespace {

std::optional<std::string> header_value(const Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  std::string value = trim_space(request.get_header_value(name));
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool is_trusted_peer(const std::string& address) {
  std::string text = address;
  if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text = text.substr(7);
  std::array<unsigned char, 4> b{};
  if (platform::parse_ipv4(text, b.data())) {
    return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  unsigned char v6[16] = {};
  if (platform::parse_ipv6(text, v6)) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6, loopback, 16) == 0) return true;
    return (v6[0] & 0xFE) == 0xFC || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80);
  }
  return false;
}

std::optional<std::string> get_client_ip(const Request& request) {
  if (is_trusted_peer(request.remote_addr)) {
    if (auto fly = header_value(request, "fly-client-ip")) return fly;
    if (auto forwarded = header_value(request, "x-forwarded-for")) {
      std::string first = trim_space(forwarded->substr(0, forwarded->find(',')));
      if (!first.empty()) return first;
    }
    if (auto real = header_value(request, "x-real-ip")) return real;
  }
  if (request.remote_addr.empty()) return std::nullopt;
  return request.remote_addr;
}

}  // namespace tarvelo::web
