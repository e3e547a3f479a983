#include "web/download.hpp"

namespace tarvelo::web {
namespace {

// The length of the valid UTF-8 sequence starting at text[i], or 0 when the
// byte there does not start one.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  return is_valid_utf8(text.substr(i, length)) ? length : 0;
}

bool can_stand_in_quotes(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

std::string attachment_disposition(std::string_view file_name) {
  std::string stand_in, true_name;
  bool plain = true;
  for (size_t i = 0; i < file_name.size();) {
    const size_t length = utf8_sequence_length(file_name, i);
    if (length == 1 && can_stand_in_quotes(static_cast<unsigned char>(file_name[i]))) {
      stand_in.push_back(file_name[i]);
    } else {
      plain = false;
      stand_in.push_back('_');
    }
    true_name += length == 0 ? std::string_view("_") : file_name.substr(i, length);
    i += length == 0 ? 1 : length;
  }
  std::string value = "attachment; filename=\"" + stand_in + "\"";
  if (!plain) value += "; filename*=UTF-8''" + url_encode(true_name);
  return value;
}

void send_download(Response& response, std::string body, const std::string& content_type,
                   std::string_view file_name) {
  response.status = 200;
  // A client's books: never kept in a browser or proxy cache.
  response.set_header("Cache-Control", "no-store");
  response.set_header("Content-Disposition", attachment_disposition(file_name));
  response.set_content(std::move(body), content_type);
}

}  // namespace tarvelo::web
