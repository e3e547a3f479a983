/*
 * Builds notification mail and sends it over SMTPS with curl. mail_settings reads the sender,
 * password, host, port and CA file from the environment. send_mail checks the recipient and opens
 * an SmtpSession; its open logs in and proves the login with a NOOP, and its send turns the
 * MailMessage into MIME text with build_message and uploads it on the same connection.
 * build_message checks addresses and writes the headers, an encoded Subject, and either one Base64
 * text part or a multipart/alternative of text and HTML. Failures come back as error strings,
 * empty on success.
 */
#include "site/mail.hpp"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/base64.hpp"
#include "common/local_clock.hpp"

namespace tarvelo::site {
namespace {

// An unset variable and an empty one both give "", so either counts as not configured.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The longest wait for the TCP and TLS connection to be made.
constexpr long kConnectTimeoutSeconds = 10;
// Logging in and sending each get this long, so a hung server holds a notice
// (one login, one message) for about 30 seconds at most.
constexpr long kOperationTimeoutSeconds = 15;
// RFC 2047: an encoded word is at most 75 characters; "=?UTF-8?B?" and "?="
// leave 63, so 45 bytes of text (60 Base64 characters) per word.
constexpr size_t kBytesPerWord = 45;
// ASCII subjects up to this many bytes are written as they are; longer ones are split into encoded
// words.
constexpr size_t kLongestPlainHeader = 900;

// Returns two hex digits per random byte, so 16 bytes give 32 characters. It throws when OpenSSL
// cannot supply random bytes.
std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// Takes the sequence length from the lead byte alone. Continuation bytes 0x80–0xBF count as 1, so
// a broken sequence still moves forward byte by byte.
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Text with every line ended by CRLF, the canonical form of text parts.
std::string canonical_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Base64 of a text part in lines of 76 characters, each ended by CRLF.
std::string base64_lines(const std::string& text) {
  // MIME limits encoded lines to 76 characters. An empty text gives an empty body.
  std::string encoded = base64_encode(canonical_lines(text));
  std::string out;
  for (size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

// The offset is kept in whole minutes: offset_seconds -19800 gives -330, which prints as "-0530"
// (330/60 = 5, 330%60 = 30).
std::string rfc5322_date(clock::time_point now) {
  const LocalClock local = local_clock(now);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long offset = local.offset_seconds / 60;
  char sign = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.weekday],
                local.date.day, months[local.date.month - 1], local.date.year, local.hour, local.minute,
                local.second, sign, offset / 60, offset % 60);
  return buffer;
}

std::string text_part_headers(const char* subtype) {
  return std::string("Content-Type: text/") + subtype +
         "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
}

// Throws invalid_argument; send turns that into its error string.
void require_address(const std::string& address, const char* role) {
  if (!mail_address_ok(address)) throw std::invalid_argument(std::string("invalid ") + role + " address");
}

// `data` points at the built message and `offset` counts the bytes already handed to curl; both
// must outlive the transfer.
struct Upload {
  const std::string* data;
  size_t offset = 0;
};

// Copies at most what curl's buffer holds. Returning 0 once everything has been copied ends the
// upload.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  size_t n = std::min(size * count, upload->data->size() - upload->offset);
  std::memcpy(buffer, upload->data->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Rejects hosts containing a blank, a control byte or a URL delimiter (/?#@), any of which would
// change the smtps URL that open builds.
bool has_blank_or_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return text.find_first_of("/?#@") != std::string_view::npos;
}

}  // namespace

// Both NOTIFY_EMAIL and SMTP_PASS are required; without either, mail counts as not configured.
// SMTP_HOST defaults to Gmail's server. std::stoi reads a leading number, so "587x" gives 587,
// while a value that is not a number at all becomes 0, which open refuses.
std::optional<MailSettings> mail_settings() {
  MailSettings settings;
  settings.sender = env("NOTIFY_EMAIL");
  settings.password = env("SMTP_PASS");
  if (settings.sender.empty() || settings.password.empty()) return std::nullopt;
  settings.host = env("SMTP_HOST");
  if (settings.host.empty()) settings.host = "smtp.gmail.com";
  std::string port = env("SMTP_PORT");
  if (!port.empty()) {
    try {
      settings.port = std::stoi(port);
    } catch (const std::exception&) {
      settings.port = 0;  // refused when used
    }
  }
  settings.ca_file = env("SMTP_CA_FILE");
  return settings;
}

// Accepts printable ASCII only, up to 254 bytes, with exactly one @ that is neither first nor
// last: "a@b" passes, "a@@b" and "@b" fail. CR, LF and angle brackets are refused, so the address
// cannot end the <...> it is placed in or start a new header line.
bool mail_address_ok(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  size_t at_count = 0;
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view("<>(),;:\"\\[]").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '@') ++at_count;
  }
  size_t at = address.find('@');
  return at_count == 1 && at > 0 && at + 1 < address.size();
}

// C0 control bytes and DEL become one space each, and so does a UTF-8 encoded C1 control (0xC2
// then 0x80–0x9F). All other bytes pass, invalid UTF-8 included.
std::string sanitize_header_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out.push_back(' ');
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out.push_back(' ');  // a C1 control character (U+0080..U+009F)
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Text stays plain only when it is ASCII, at most 900 bytes, and holds no "=?", which a reader
// would take as the start of an encoded word. Otherwise it becomes Base64 encoded words of at most
// 45 bytes, folded with CRLF and a space. For example, 50 ASCII bytes holding "=?" become words of
// 45 and 5 bytes.
std::string encode_header_value(std::string_view raw) {
  std::string text = sanitize_header_text(raw);
  bool plain = text.size() <= kLongestPlainHeader && text.find("=?") == std::string::npos;
  for (unsigned char c : text) plain = plain && c < 0x80;
  if (plain) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size()) {
      size_t n = std::min(utf8_length(static_cast<unsigned char>(text[end])), text.size() - end);
      // A character that would push the word past 45 bytes starts the next word, so no UTF-8
      // sequence is split between words.
      if (end + n - i > kBytesPerWord) break;
      end += n;
    }
    if (end == i) end = i + 1;  // cannot happen with words of 45 bytes; keeps the loop finite
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64_encode(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string build_message(const MailMessage& message, clock::time_point now) {
  require_address(message.from, "sender");
  require_address(message.to, "recipient");
  if (!message.reply_to.empty()) require_address(message.reply_to, "reply-to");
  // The sender has already passed require_address, so the '@' exists and the domain after it is
  // not empty.
  std::string domain = message.from.substr(message.from.find('@') + 1);
  std::string out;
  out += "Date: " + rfc5322_date(now) + "\r\n";
  out += "Message-ID: <" + random_hex(16) + "@" + domain + ">\r\n";
  out += "From: Tarvelo <" + message.from + ">\r\n";
  out += "To: <" + message.to + ">\r\n";
  if (!message.reply_to.empty()) out += "Reply-To: <" + message.reply_to + ">\r\n";
  out += "Subject: " + encode_header_value(message.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  // Without HTML the message is one text/plain part, with no multipart wrapper.
  if (message.html.empty()) {
    out += text_part_headers("plain") + base64_lines(message.text);
    return out;
  }
  // The boundary contains '_', which Base64 never produces, so no line of an encoded part can
  // match it.
  std::string boundary = "=_tarvelo_" + random_hex(12);
  out += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\n" + text_part_headers("plain") + base64_lines(message.text);
  out += "--" + boundary + "\r\n" + text_part_headers("html") + base64_lines(message.html);
  out += "--" + boundary + "--\r\n";
  return out;
}

SmtpSession::SmtpSession(MailSettings settings) : settings_(std::move(settings)) {}

// curl_ is still null when open returned before creating a handle. Cleanup also closes an open
// connection.
SmtpSession::~SmtpSession() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// Checks the settings before any network traffic. curl_ is stored before the connection is tried,
// so the destructor frees the handle even when logging in fails.
std::string SmtpSession::open() {
  if (!mail_address_ok(settings_.sender)) return "invalid sender address (NOTIFY_EMAIL)";
  if (settings_.port <= 0 || settings_.port > 65535) return "invalid SMTP_PORT";
  if (has_blank_or_control(settings_.host)) return "invalid SMTP_HOST";
  CURL* curl = curl_easy_init();
  if (!curl) return "cannot start the mail client";
  curl_ = curl;
  std::string url = "smtps://" + settings_.host + ":" + std::to_string(settings_.port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.sender.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kOperationTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  // Logging in happens as the connection is set up; a NOOP then proves it
  // worked while leaving the connection open for the messages.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl);
  // The error buffer is a local array, so it is detached before returning. The custom request is
  // cleared so the next transfer sends mail instead of another NOOP.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  if (code != CURLE_OK) return error[0] ? std::string(error) : curl_easy_strerror(code);
  return "";
}

// Reuses the connection opened by open. Errors from build_message, such as an invalid address,
// come back as text instead of exceptions.
std::string SmtpSession::send(const MailMessage& message) {
  if (!curl_) return "not connected";
  std::string data;
  try {
    data = build_message(message, clock::now());
  } catch (const std::exception& e) {
    return e.what();
  }
  CURL* curl = static_cast<CURL*>(curl_);
  std::string from = "<" + message.from + ">";
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
  // The read callback points into this local, so the upload has to finish inside this call.
  Upload upload{&data};
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl);
  // The error buffer, recipient list and upload state all point at locals, so they are cleared
  // before those go away.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  curl_slist_free_all(recipients);
  if (code != CURLE_OK) return error[0] ? std::string(error) : curl_easy_strerror(code);
  return "";
}

// One session per message: connect, log in, send, and close the connection when the session is
// destroyed. A recipient that fails mail_address_ok is refused before any connection is made.
std::string send_mail(const MailMessage& message) {
  auto settings = mail_settings();
  if (!settings) return "SMTP not configured";
  if (!mail_address_ok(message.to)) return "invalid recipient address";
  SmtpSession session(*settings);
  if (std::string error = session.open(); !error.empty()) return error;
  return session.send(message);
}

}  // namespace tarvelo::site
