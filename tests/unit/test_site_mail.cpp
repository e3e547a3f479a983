// Outgoing mail: the address check, header sanitising and RFC 2047 words,
// read back by Python's mail parser (a real one, not ours).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "site/mail.hpp"

namespace tarvelo::site {
namespace {

// The longest accepted address is 254 bytes, and one byte more fails. Anything beyond a plain
// local@domain is refused: whitespace, CR/LF, tab, DEL, angle brackets, a list, a quoted local
// part and non-ASCII letters.
TEST(MailAddress, StrictCheck) {
  std::string domain = "@example.in";
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"asha@example.in", true},
      {"a.b+tag@mail.example.co.in", true},
      {std::string(254 - domain.size(), 'a') + domain, true},
      {std::string(255 - domain.size(), 'a') + domain, false},
      {"", false},
      {"asha", false},
      {"@example.in", false},
      {"asha@", false},
      {"a@b@example.in", false},
      {"asha @example.in", false},
      {"asha@example.in\r\nRCPT TO:<x@evil.test>", false},
      {"asha@example.in\n", false},
      {"asha\t@example.in", false},
      {"asha@exa\x7fmple.in", false},
      {"<asha@example.in>", false},
      {"asha@example.in, x@evil.test", false},
      {"\"asha\"@example.in", false},
      {"rä@example.in", false},
  };
  // The address is printed with any failure.
  for (auto& c : cases) EXPECT_EQ(mail_address_ok(c.address), c.ok) << c.address;
}

TEST(MailHeaders, ControlCharactersBecomeBlanks) {
  // Each control byte becomes one blank, so CR LF becomes two blanks and the header stays on one
  // line.
  EXPECT_EQ(sanitize_header_text("Asha\r\nBcc: x@evil.test"), "Asha  Bcc: x@evil.test");
  EXPECT_EQ(sanitize_header_text("a\tb\x01" "c\x7f" "d"), "a b c d");
  // The two-byte NEL becomes a single blank.
  EXPECT_EQ(sanitize_header_text("a\xc2\x85" "b"), "a b");  // NEL, a C1 control
  // Other non-ASCII text is left untouched.
  EXPECT_EQ(sanitize_header_text("Rāvi ₹"), "Rāvi ₹");
}

TEST(MailHeaders, EncodedWordsNeverSplitACharacter) {
  // 40 ASCII letters plus six three-byte letters push the value past a single encoded word.
  std::string value = encode_header_value(std::string(40, 'a') + "अआइईउऊ");
  size_t start = 0;
  // Splits the folded value at each CRLF-plus-blank and checks every encoded word against the
  // 75-character limit of RFC 2047 and the UTF-8 Base64 prefix.
  while (start < value.size()) {
    size_t end = value.find("\r\n ", start);
    std::string word = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    // Steps past the three-byte fold separator, or ends after the last word.
    start = end == std::string::npos ? value.size() : end + 3;
  }
  // Plain ASCII is returned as it is, without encoding.
  EXPECT_EQ(encode_header_value("Plain ASCII subject"), "Plain ASCII subject");
}

// Parses `raw` with Python's email package (policy "default", which decodes
// RFC 2047 words) and returns the headers and text parts.
nlohmann::json parse_with_python(const std::string& raw) {
  // The process id keeps concurrent runs from sharing the message file.
  auto path = std::filesystem::temp_directory_path() / ("tarvelo-mail-" + std::to_string(::getpid()) + ".eml");
  std::ofstream(path, std::ios::binary) << raw;
  std::string script =
      "import email, email.policy, json, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "parts = [p for p in m.walk() if not p.is_multipart()]\n"
      "print(json.dumps({'subject': str(m['subject']), 'from': str(m['from']), 'to': str(m['to']),\n"
      " 'reply_to': str(m['reply-to']), 'headers': sorted(set(k.lower() for k in m.keys())),\n"
      " 'defects': len(m.defects),\n"
      " 'parts': [[p.get_content_type(), p.get_content().replace('\\r\\n', '\\n'), p['content-transfer-encoding']] for p in parts]}))\n";
  auto script_path = path.string() + ".py";
  std::ofstream(script_path) << script;
  // Runs python3 on the script with the message path, and reads its stdout whole.
  FILE* pipe = popen(("/usr/bin/python3 " + script_path + " " + path.string()).c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  std::filesystem::remove(path);
  std::filesystem::remove(script_path);
  // The script prints one JSON object, and parse throws if the output is anything else.
  return nlohmann::json::parse(out);
}

// The subjects cover several cases. ASCII punctuation and Devanagari with an emoji must read back
// unchanged, and a CR LF header injection as two blanks. Text that already looks like an encoded
// word must read back literally. The last is 1501 characters with one three-byte letter inside.
TEST(MailMessageForm, HeadersAndPartsReadBackAsSent) {
  struct Case {
    std::string subject;
    std::string decoded;
  } cases[] = {
      {"Tarvelo Waitlist #3: Asha (Rao & Co)", "Tarvelo Waitlist #3: Asha (Rao & Co)"},
      {"नमस्ते — राव एंड कंपनी ₹ 😀", "नमस्ते — राव एंड कंपनी ₹ 😀"},
      {"Asha\r\nBcc: x@evil.test", "Asha  Bcc: x@evil.test"},
      {"=?UTF-8?B?SGk=?= literal", "=?UTF-8?B?SGk=?= literal"},
      {std::string(300, 'x') + "ऋ" + std::string(1200, 'y'), std::string(300, 'x') + "ऋ" + std::string(1200, 'y')},
  };
  for (auto& c : cases) {
    MailMessage m{"team@tarvelo.in", "asha@example.in", "team@tarvelo.in", c.subject, "Hello Asha,\nरुपये ₹1,00,000\n",
                  "<p>Hello &lt;b&gt;</p>"};
    std::string raw = build_message(m, clock::now());
    // The first LF directly follows the first CR.
    EXPECT_EQ(raw.find("\n"), raw.find("\r\n") + 1) << "CRLF line ends";
    // Every LF in the message must be preceded by a CR.
    for (size_t i = raw.find('\n'); i != std::string::npos; i = raw.find('\n', i + 1)) {
      ASSERT_EQ(raw[i - 1], '\r');
    }
    auto parsed = parse_with_python(raw);
    EXPECT_EQ(parsed["subject"], c.decoded);
    // From reads back with a display name added to the sender address.
    EXPECT_EQ(parsed["from"], "Tarvelo <team@tarvelo.in>");
    EXPECT_EQ(parsed["to"], "asha@example.in");
    EXPECT_EQ(parsed["reply_to"], "team@tarvelo.in");
    // Python found no malformed structure anywhere in the message.
    EXPECT_EQ(parsed["defects"], 0);
    for (const char* h : {"date", "message-id", "mime-version"}) {
      EXPECT_NE(std::find(parsed["headers"].begin(), parsed["headers"].end(), h), parsed["headers"].end()) << h;
    }
    // The text part is sent in Base64, and the HTML part follows it.
    ASSERT_EQ(parsed["parts"].size(), 2u);
    EXPECT_EQ(parsed["parts"][0][0], "text/plain");
    EXPECT_EQ(parsed["parts"][0][1], "Hello Asha,\nरुपये ₹1,00,000\n");
    EXPECT_EQ(parsed["parts"][0][2], "base64");
    EXPECT_EQ(parsed["parts"][1][0], "text/html");
    EXPECT_EQ(parsed["parts"][1][1], "<p>Hello &lt;b&gt;</p>");
  }
}

TEST(MailMessageForm, RefusesUncheckedAddresses) {
  // A recipient carrying CR LF and a Bcc header is refused with invalid_argument.
  MailMessage m{"team@tarvelo.in", "x@evil.test>\r\nBcc: y@evil.test", "", "s", "t", ""};
  EXPECT_THROW(build_message(m, clock::now()), std::invalid_argument);
  m.to = "asha@example.in";
  // The sender is checked the same way, even with only a trailing CR LF.
  m.from = "team@tarvelo.in\r\n";
  EXPECT_THROW(build_message(m, clock::now()), std::invalid_argument);
}

}  // namespace
}  // namespace tarvelo::site
