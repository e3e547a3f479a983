#include "site/signup.hpp"

#include <mutex>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/unicode_text.hpp"
#include "config/config.hpp"
#include "site/mail.hpp"
#include "store/db.hpp"
#include "store/row_counts.hpp"

namespace tarvelo::site {
namespace {

void remember_count(int64_t count);

// ASCII white space and the Unicode spaces trim_space() knows.
bool is_blank_at(std::string_view text, size_t i, size_t& length) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  length = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
  if (c < 0x80) return false;
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + n > text.size()) return false;
  length = n;
  // A character is blank when trimming removes it entirely.
  return trim_space(text.substr(i, n)).empty();
}

// One or more characters that are neither "@" nor blank, starting at `i`;
// returns the end.
size_t run_end(std::string_view text, size_t i, char stop_also) {
  while (i < text.size()) {
    size_t length = 1;
    if (text[i] == '@' || (stop_also && text[i] == stop_also) || is_blank_at(text, i, length)) break;
    i += length;
  }
  return i;
}

}  // namespace

bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool email_format_ok(std::string_view email) {
  // local@rest where rest is a run without "@" or blanks holding a "." that
  // has at least one character on each side.
  size_t at = run_end(email, 0, 0);
  if (at == 0 || at >= email.size() || email[at] != '@') return false;
  size_t end = run_end(email, at + 1, 0);
  if (end != email.size()) return false;
  std::string_view domain = email.substr(at + 1);
  if (domain.empty()) return false;
  // Some "." with at least one character before and after it.
  size_t dot = domain.find('.', 1);
  return dot != std::string_view::npos && dot + 1 < domain.size();
}

std::vector<std::string> validate_signup(SignupForm& form) {
  form.name = trim_space(form.name);
  form.email = trim_space(form.email);
  form.phone = trim_space(form.phone);
  form.firm_name = trim_space(form.firm_name);
  std::vector<std::string> errors;
  if (character_count(form.name) < 2 || has_control_character(form.name)) errors.push_back("Full name is required");
  if (!email_format_ok(form.email) || !mail_address_ok(form.email)) errors.push_back("Valid email is required");
  bool ten_digits = form.phone.size() == 10;
  for (char c : form.phone) ten_digits = ten_digits && c >= '0' && c <= '9';
  if (!ten_digits) errors.push_back("10-digit phone number is required");
  if (form.firm_name.empty() || has_control_character(form.firm_name)) {
    errors.push_back("Firm/company name is required");
  }
  if (form.num_clients.empty() || has_control_character(form.num_clients)) {
    errors.push_back("Number of clients is required");
  }
  if (form.would_pay.empty() || has_control_character(form.would_pay)) {
    errors.push_back("Pricing feedback is required");
  }
  if (form.consent.empty()) errors.push_back("Consent is required");
  return errors;
}

json form_data(const SignupForm& form) {
  return json{{"name", form.name},           {"email", form.email},         {"phone", form.phone},
              {"firm_name", form.firm_name}, {"num_clients", form.num_clients}, {"would_pay", form.would_pay},
              {"message", form.message}};
}

std::optional<int64_t> store_signup(const SignupForm& form) {
  auto db = store::get_db();
  // The duplicate test, the insert and the count form one write transaction,
  // so two signups at once can neither both pass the test nor share a number.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  if (!store::query_one(db, "SELECT 1 FROM waitlist WHERE email = ? COLLATE NOCASE LIMIT 1", form.email)
           .is_null()) {
    return std::nullopt;
  }
  store::execute(db,
                 "INSERT INTO waitlist (name, email, phone, firm_name, num_clients, software_used, would_pay, "
                 "message, consent, created_at, source) VALUES (?, ?, ?, ?, ?, 'Tally', ?, ?, 1, ?, 'landing')",
                 form.name, form.email, form.phone, form.firm_name, form.num_clients, form.would_pay, form.message,
                 local_iso_now());
  int64_t count = store::counted_rows(db, "waitlist");
  transaction.commit();
  remember_count(count);
  return count;
}

namespace {

// The landing page shows the count on every visit; reading it from the store
// each time would open a connection per visit. A count read within the last
// second (or written by a signup of this process) is used instead, so a
// signup stored by another process shows up to a second late.
struct CachedCount {
  std::mutex mutex;
  std::string db_path;
  int64_t count = -1;
  clock::time_point read_at;
};

CachedCount& cached_count() {
  static CachedCount cache;
  return cache;
}

constexpr std::chrono::seconds kCountFreshFor{1};

void remember_count(int64_t count) {
  CachedCount& cache = cached_count();
  std::lock_guard lock(cache.mutex);
  cache.db_path = config().DB_PATH;
  cache.count = count;
  cache.read_at = clock::now();
}

}  // namespace

int64_t waitlist_count() {
  CachedCount& cache = cached_count();
  std::lock_guard lock(cache.mutex);
  auto now = clock::now();
  if (cache.count >= 0 && cache.db_path == config().DB_PATH && now - cache.read_at < kCountFreshFor &&
      now >= cache.read_at) {
    return cache.count;
  }
  try {
    auto db = store::get_db();
    cache.count = store::counted_rows(db, "waitlist");
    cache.db_path = config().DB_PATH;
    cache.read_at = now;
    return cache.count;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace tarvelo::site

namespace tarvelo::site {

MailMessage signup_notice(const SignupForm& form, int64_t count, const std::string& sender) {
  std::string n = std::to_string(count);
  MailMessage message;
  message.from = sender;
  message.to = sender;
  message.subject = "Tarvelo Waitlist #" + n + ": " + form.name + " (" + form.firm_name + ")";
  message.text = "New Tarvelo Waitlist Signup #" + n + "!\n\nName: " + form.name + "\nEmail: " + form.email +
                 "\nPhone: " + form.phone + "\nFirm: " + form.firm_name + "\nClients: " + form.num_clients +
                 "\nWould Pay: " + form.would_pay + "\nMessage: " + form.message + "\n";
  return message;
}

}  // namespace tarvelo::site
