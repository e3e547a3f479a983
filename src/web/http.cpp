/*
 * Reads typed values from httplib requests and writes responses. Query parameters go through
 * param, on which the required and typed readers build, throwing ParamError for missing or
 * malformed text; check_params and required_form_field throw BadRequest for invalid UTF-8 or
 * values over kMaxFieldLength. form_field reads only the request body, splitting URL-encoded pairs
 * itself and decoding them with url_decode, the inverse of url_encode.
 */
#include "web/http.hpp"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvelo::web {

// The lead byte sets how many continuation bytes follow: 110xxxxx one, 1110xxxx two, 11110xxx
// three; a stray continuation byte or a byte of 0xF8 or above as a lead is refused.
bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The continuation bytes sit at i+1..i+extra, so i+extra must be below n. Example: "\xC3\xA9"
    // has n 2, i 0, extra 1, and passes; a lone "\xC3" fails.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

void check_params(const Request& request) {
  for (const auto& [name, value] : request.params) {
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) {
      // The name is quoted only when it is itself valid, so the error text stays valid UTF-8.
      throw BadRequest("The value of '" + (is_valid_utf8(name) ? name : std::string("?")) +
                       "' is not valid UTF-8 text.");
    }
    // The length is counted in bytes, not characters.
    if (value.size() > kMaxFieldLength) throw BadRequest("The value of '" + name + "' is too long.");
  }
}

std::optional<std::string> param(const Request& request, const std::string& name) {
  if (!request.has_param(name.c_str())) return std::nullopt;
  return request.get_param_value(name.c_str());
}

std::string required_param(const Request& request, const std::string& name) {
  auto value = param(request, name);
  if (!value) throw ParamError("field required: " + name);
  return *value;
}

std::optional<std::string> form_field(const Request& request, const std::string& name) {
  // In a multipart body every part, plain field or file, is looked up through the file parts.
  if (request.is_multipart_form_data()) {
    if (!request.has_file(name)) return std::nullopt;
    return request.get_file_value(name).content;
  }
  // rfind at 0 is a prefix test, so "application/x-www-form-urlencoded; charset=UTF-8" passes; any
  // other content type gives nothing.
  if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) return std::nullopt;
  std::string_view body = request.body;
  // Pairs are read in order and the first whose decoded name matches wins. Example: body
  // "a=1&b&c=x+y%2B" gives "x y+" for c and "" for b; '+' becomes a space before %XX decoding, so
  // an encoded "%2B" stays a plus.
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    size_t eq = pair.find('=');
    auto decode = [](std::string_view text) {
      std::string plus_as_space(text);
      for (char& c : plus_as_space) {
        if (c == '+') c = ' ';
      }
      return url_decode(plus_as_space);
    };
    if (decode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::string required_form_field(const Request& request, const std::string& name) {
  auto value = form_field(request, name);
  if (!value) throw ParamError("field required: " + name);
  // Multipart fields are not among the parameters the router has checked.
  if (!is_valid_utf8(*value)) throw BadRequest("The value of '" + name + "' is not valid UTF-8 text.");
  if (value->size() > kMaxFieldLength) throw BadRequest("The value of '" + name + "' is too long.");
  return *value;
}

namespace {

// Whole-number text: an optional sign and at least one digit, nothing else.
bool is_whole_number(std::string_view text) {
  // A sign alone ("-", "+") fails, because at least one digit must follow the sign.
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return start < text.size() && text.find_first_not_of("0123456789", start) == std::string_view::npos;
}

// The value of whole-number text, or nothing when it lies outside int64.
std::optional<int64_t> to_int64(std::string_view text) {
  // std::from_chars takes '-' but not a leading '+', so the plus is stripped first; a value past
  // the int64 range comes back as an error and gives nothing.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> int_param(const Request& request, const std::string& name) {
  auto value = param(request, name);
  // An empty value counts as absent.
  if (!value || value->empty()) return std::nullopt;
  if (!is_whole_number(*value)) throw ParamError(name + " must be a whole number");
  auto number = to_int64(*value);
  // Example: "99999999999999999999" passes the digit check but does not fit in int64, so this
  // error is thrown rather than "must be a whole number".
  if (!number) throw ParamError(name + " is out of range");
  return number;
}

std::optional<int64_t> company_id_param(const Request& request) {
  auto value = param(request, "company_id");
  if (!value || value->empty()) return std::nullopt;
  if (!is_whole_number(*value)) throw ParamError("company_id must be a whole number");
  // A whole number too large for any stored id names no company: the usual
  // fallback (the first visible company) applies.
  return to_int64(*value);
}

std::optional<double> number_param(const Request& request, const std::string& name) {
  auto value = param(request, name);
  if (!value || value->empty()) return std::nullopt;
  const char* begin = value->c_str();
  char* end = nullptr;
  errno = 0;
  double number = std::strtod(begin, &end);
  // std::strtod alone would accept leading spaces, "inf", "nan" and text with a trailing tail.
  // Rejected here: nothing parsed, any leftover text ("5x", "5 "), overflow (ERANGE, as in
  // "1e999"), non-finite results and a leading space. Hex text such as "0x10" still parses (16).
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(number) || std::isspace(static_cast<unsigned char>(*begin))) {
    throw ParamError(name + " must be a number");
  }
  return number;
}

std::string cookie(const Request& request, const std::string& name) {
  // Splits the header on ';', skips leading spaces of each part and returns the first part whose
  // name matches exactly, with one pair of surrounding double quotes removed. Example: "a=1;
  // b=\"x\"" gives "x" for b. A missing cookie and an empty one both give "".
  std::string header = request.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    size_t eq = part.find('=');
    if (eq != std::string::npos && part.substr(0, eq) == name) {
      std::string value = part.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    pos = end + 1;
  }
  return "";
}

void redirect(Response& response, const std::string& location, int status) {
  response.status = status;
  response.set_header("Location", location);
}

void send_json(Response& response, const json& body, int status) {
  response.status = status;
  // The replace handler writes invalid UTF-8 inside strings as U+FFFD instead of letting dump
  // throw.
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_html(Response& response, const std::string& html, int status) {
  response.status = status;
  response.set_content(html, "text/html; charset=utf-8");
}

std::string url_encode(std::string_view text) {
  // Example: "a b/é" becomes "a%20b%2F%C3%A9"; each byte is encoded on its own, as two upper-case
  // hex digits.
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string url_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text: "a%2Fb" gives "a/b", while "%4" at the end or
    // "%zz" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace tarvelo::web
