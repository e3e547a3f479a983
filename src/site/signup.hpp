#pragma once
// Waitlist signups: the form's fields, their validation and their storage.
//
// Lengths count characters (code points), never bytes, so "अ" is one
// character. Every value reaches the store as a bound parameter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::site {

using json = nlohmann::ordered_json;

// The signup form as sent. `consent` is the check box's value, empty when it
// was not ticked.
struct SignupForm {
  std::string name;
  std::string email;
  std::string phone;
  std::string firm_name;
  std::string num_clients;
  std::string would_pay;
  std::string message;
  std::string consent;
};

// The pricing choice a launch campaign can leave out.
inline constexpr std::string_view kTooExpensive = "No, too expensive";

// Trims `name`, `email`, `phone` and `firm_name` (the others are kept as sent)
// and returns every failure in the form's order, each with its fixed message:
// "Full name is required", "Valid email is required", "10-digit phone number
// is required", "Firm/company name is required", "Number of clients is
// required", "Pricing feedback is required", "Consent is required". A one-line
// field holding a control character fails with its own message; so does an
// address that mail_address_ok() refuses.
std::vector<std::string> validate_signup(SignupForm& form);

// The address form the page asks for: one or more characters that are
// neither "@" nor white space, "@", one or more such, ".", one or more such.
bool email_format_ok(std::string_view email);

// True when `text` holds an ASCII control character (a tab, CR and LF too)
// or DEL.
bool has_control_character(std::string_view text);

// The seven text fields as a record (the page's `form_data`).
json form_data(const SignupForm& form);

// Stores a signup unless one with the same address (compared without regard
// to ASCII case) exists. Returns the running number (rows after the insert),
// or nothing for a duplicate, which stores nothing.
std::optional<int64_t> store_signup(const SignupForm& form);

// Rows in the waitlist; 0 when the store cannot be read.
int64_t waitlist_count();

}  // namespace tarvelo::site

namespace tarvelo::site {

struct MailMessage;

// The notice of signup number `count`, from and to `sender`.
MailMessage signup_notice(const SignupForm& form, int64_t count, const std::string& sender);

}  // namespace tarvelo::site
