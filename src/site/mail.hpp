#pragma once
// Outgoing mail: SMTP over implicit TLS through libcurl.
//
// Settings are read from the environment each time mail is sent, never
// cached: NOTIFY_EMAIL (sender mailbox and login name), SMTP_PASS, SMTP_HOST
// (default "smtp.gmail.com"), SMTP_PORT (default 465) and SMTP_CA_FILE (PEM
// certificates trusted instead of the system's). The server's certificate
// and host name are always verified.
//
// Nothing from outside reaches the SMTP dialogue or a header unchecked: an
// address is used only when mail_address_ok() accepts it, and header values
// lose their control characters and go out as RFC 2047 words when they are
// not plain ASCII. Bodies travel Base64-encoded as UTF-8.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace tarvelo::site {

struct MailSettings {
  std::string sender;  // NOTIFY_EMAIL
  std::string password;
  std::string host;
  int port = 465;
  std::string ca_file;
};

// The settings, or nothing when NOTIFY_EMAIL or SMTP_PASS is empty.
std::optional<MailSettings> mail_settings();

// A message to send. `html` empty: a plain-text message; otherwise a
// two-part alternative (plain text, then HTML). `reply_to` may be empty.
struct MailMessage {
  std::string from;  // an address; shown as "Tarvelo <from>"
  std::string to;
  std::string reply_to;
  std::string subject;
  std::string text;
  std::string html;
};

// True for an address that may reach MAIL FROM, RCPT TO or a header: at
// most 254 characters, printable ASCII without blanks, exactly one "@" with
// text on both sides, and none of the characters that separate or quote in a
// header ( < > ( ) , ; : " \ [ ] ).
bool mail_address_ok(std::string_view address);

// A header value on one line: every control character (ASCII or C1,
// CR and LF among them) becomes a blank.
std::string sanitize_header_text(std::string_view text);

// The text of a header after its name and ": ": sanitized, then as it is
// when printable ASCII, otherwise (or when it holds "=?" or is very long) as
// RFC 2047 "B" words of UTF-8, never splitting a character, folded onto
// continuation lines.
std::string encode_header_value(std::string_view text);

// The whole message in wire form (CRLF line ends) with Date, Message-ID,
// From, To, optional Reply-To, Subject and MIME-Version headers. Throws
// std::invalid_argument when an address fails mail_address_ok().
std::string build_message(const MailMessage& message, clock::time_point now);

// One SMTP connection, logged in once and used for any number of messages.
// Not safe across threads; logging in and each message give up after 15 s.
class SmtpSession {
 public:
  explicit SmtpSession(MailSettings settings);
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // Connects, completes TLS and logs in. Empty on success, else the error.
  std::string open();
  // Sends one message. Empty on success, else the error; a refused
  // recipient fails this message only.
  std::string send(const MailMessage& message);

 private:
  MailSettings settings_;
  void* curl_ = nullptr;
};

// Sends one message over a connection of its own. Empty on success, else the
// error ("SMTP not configured" without settings).
std::string send_mail(const MailMessage& message);

}  // namespace tarvelo::site
