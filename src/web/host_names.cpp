/*
 * Decides whether a request's Host header names this server. host_name_of reduces a header value
 * to a bare lower-case host, names_this_server checks that host against loopback forms and a list
 * of served names, and served_host_names builds that list from the environment, the config and the
 * machine's own name and addresses. host_allowed keeps one shared copy of the list behind a mutex
 * and rebuilds it only when a name misses and the copy is empty or more than five seconds old.
 */
#include "web/host_names.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "config/config.hpp"
#include "platform/net.hpp"

namespace tarvelo::web {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Lowers ASCII A–Z only, whatever the locale; every other byte is left as it is, so valid_host
  // still rejects non-ASCII names.
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

bool valid_port(std::string_view port) {
  // An empty port fails, so "host:" is refused; up to five digits pass.
  return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// Letters, digits, '-', '.', '_' (names and IPv4), or ':' and hex (IPv6, '%' zone).
bool valid_host(std::string_view host, bool bracketed) {
  // Expects already lowered text, so only a–z is needed for letters; the same range covers the hex
  // digits of an IPv6 address.
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
              (bracketed && (c == ':' || c == '%'));
    if (!ok) return false;
  }
  return true;
}

// The host named by a URL ("https://name:port/path"), or empty.
std::string host_of_url(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  return host_name_of(url.substr(start, end == std::string::npos ? std::string::npos : end - start)).value_or("");
}

void add_split(std::vector<std::string>& names, const std::string& list) {
  size_t start = 0;
  // Uses <= so the item after a trailing comma is still read; empty or invalid items are dropped
  // by host_name_of. Example: " a.example ,,B" adds "a.example" and "b".
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (auto name = host_name_of(item)) names.push_back(*name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace

// Trims spaces and tabs, splits off an optional port (after "]" for bracketed IPv6, after the
// first ':' otherwise), lower-cases, drops one trailing dot from non-IPv6 names, then checks the
// characters.
std::optional<std::string> host_name_of(std::string_view header) {
  while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
  std::string_view host = header;
  bool bracketed = false;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = host.substr(close + 1);
    // Example: "[::1]:8080" leaves rest ":8080", which passes, and host "::1"; "[::1]x" or
    // "[::1]:" is refused.
    if (!rest.empty() && (rest.front() != ':' || !valid_port(rest.substr(1)))) return std::nullopt;
    host = host.substr(1, close - 1);
    bracketed = true;
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    // An unbracketed IPv6 address fails here: "::1" splits at its first colon, and ":1" is not all
    // digits.
    if (!valid_port(host.substr(colon + 1))) return std::nullopt;
    host = host.substr(0, colon);
  }
  std::string name = lower(host);
  // "localhost." becomes "localhost", so both spellings match the same served name.
  if (!bracketed && !name.empty() && name.back() == '.') name.pop_back();
  if (!valid_host(name, bracketed)) return std::nullopt;
  return name;
}

bool names_this_server(const std::string& name, const std::vector<std::string>& served) {
  // Loopback by address, never by a name that merely starts like one
  // ("127.0.0.1.example" is somebody's domain).
  unsigned char v4[4] = {};
  if (platform::parse_ipv4(name, v4) && v4[0] == 127) return true;
  if (name == "localhost" || name == "::1" || name == "::ffff:127.0.0.1") return true;
  return std::find(served.begin(), served.end(), name) != served.end();
}

std::vector<std::string> served_host_names() {
  std::vector<std::string> names;
  if (const char* configured = std::getenv("TARVELO_PUBLIC_HOSTS")) add_split(names, configured);
  const Config& c = config();
  if (c.IS_CLOUD) {
    if (std::string host = host_of_url(c.SERVER_URL); !host.empty()) names.push_back(host);
    if (const char* app = std::getenv("FLY_APP_NAME"); app != nullptr && *app != '\0') {
      names.push_back(lower(std::string(app) + ".fly.dev"));
    }
  }
  if (std::string name = lower(platform::machine_name()); !name.empty()) {
    names.push_back(name);
    if (name.find('.') == std::string::npos) names.push_back(name + ".local");
  }
  for (const std::string& address : platform::interface_addresses()) names.push_back(lower(address));
  return names;
}

bool host_allowed(const std::string& header, bool present) {
  // A request without Host is allowed.
  if (!present) return true;
  auto name = host_name_of(header);
  if (!name) return false;
  // Shared by every call and guarded by the mutex below; the list starts empty, so the first call
  // always builds it.
  static std::mutex mutex;
  static std::vector<std::string> served;
  static std::chrono::steady_clock::time_point read_at;
  std::lock_guard lock(mutex);
  // A hit in the current list answers without rereading the machine's names.
  if (names_this_server(*name, served)) return true;
  auto now = std::chrono::steady_clock::now();
  // Rereads only on a miss, and only once the list is empty or more than five seconds old, so a
  // stream of unknown names costs at most one rebuild per five seconds while the list holds any
  // name.
  if (served.empty() || now - read_at > std::chrono::seconds(5)) {
    served = served_host_names();
    read_at = now;
    return names_this_server(*name, served);
  }
  // A miss within five seconds of the last read is refused without rereading.
  return false;
}

}  // namespace tarvelo::web
