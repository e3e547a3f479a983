/*
 * Handles user accounts, passwords and sessions on top of the SQLite store. Passwords are stored
 * as "pbkdf2_sha256$<iterations>$<hex salt>$<64 hex key>". verify_password also accepts an older
 * "salt$sha256hex" form, and authenticate_user rewrites any outdated hash after a successful
 * sign-in. Sessions are random tokens in the sessions table, with an expiry written by local_iso
 * and read back by parse_local_iso; get_session_user deletes an expired one when it meets it.
 * Changing a password or deactivating a user removes sessions in the same transaction.
 * g_admin_password_is_default tracks whether the admin account still uses the configured default
 * password.
 */
#include "auth/auth.hpp"
#include "auth/user_names.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <atomic>
#include <string_view>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "config/config.hpp"
#include "demo/demo_data.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"

namespace tarvelo::auth {
namespace {

// Produces lower-case hex, two characters per byte: the bytes 0x0a, 0xff give "0aff".
std::string hex(const unsigned char* bytes, size_t n) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

void secure_random(unsigned char* out, size_t n) {
  // Any result other than 1 becomes an exception, so no hash or token is built from unfilled
  // bytes.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("secure random source failed");
}

// The older stored form's digest.
std::string salted_sha256(const std::string& salt, const std::string& password) {
  // The salt text is placed directly before the password, with no separator.
  std::string text = salt + password;
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  return hex(out, sizeof out);
}

constexpr std::string_view kPbkdf2Prefix = "pbkdf2_sha256$";

// There are 32 output bytes, so the hex key is always 64 characters, which is the length
// split_pbkdf2 demands.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                        EVP_sha256(), sizeof out, out) != 1) {
    throw std::runtime_error("password hashing failed");
  }
  return hex(out, sizeof out);
}

// The parts of a stored PBKDF2 value; false when it is not one.
bool split_pbkdf2(const std::string& value, int& iterations, std::string& salt, std::string& key) {
  // For "pbkdf2_sha256$1000$ab12$" followed by 64 hex characters, count is "1000", salt is "ab12"
  // and the key is the rest. The nine-digit cap keeps stoi inside int range. A zero count, an
  // empty salt or a key of any length other than 64 rejects the value.
  if (value.rfind(kPbkdf2Prefix, 0) != 0) return false;
  size_t first = kPbkdf2Prefix.size();
  size_t second = value.find('$', first);
  if (second == std::string::npos) return false;
  size_t third = value.find('$', second + 1);
  if (third == std::string::npos) return false;
  std::string count = value.substr(first, second - first);
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  iterations = std::stoi(count);
  if (iterations < 1) return false;
  salt = value.substr(second + 1, third - second - 1);
  key = value.substr(third + 1);
  return !salt.empty() && key.size() == 64;
}

bool same_text(const std::string& a, const std::string& b) {
  // Constant-time comparison: the digests are secret-derived.
  if (a.size() != b.size()) return false;
  // Differences are OR-ed over every byte without stopping early, so the time taken depends only
  // on the length.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The commonest passwords people choose, as lists of leaked passwords rank
// them (compared without regard to case).
constexpr std::array<std::string_view, 40> kCommonPasswords = {
    "12345678",  "123456789", "1234567890", "password",  "password1", "password123", "qwertyui",  "qwerty123",
    "11111111",  "00000000",  "12341234",   "87654321",  "iloveyou",  "abcd1234",    "abc12345",  "1q2w3e4r",
    "sunshine",  "princess",  "football",   "baseball",  "welcome1",  "welcome123",  "admin123",  "administrator",
    "letmein1",  "trustno1",  "passw0rd",   "p@ssw0rd",  "qwertyuiop", "asdfghjk",   "zaq12wsx",  "superman",
    "whatever",  "changeme",  "india123",   "india@123", "tarvelo1",  "tarvelo123",  "computer",  "internet"};

// It is written at start-up and on admin password changes, and read by admin_password_is_default
// from request handlers, hence atomic.
std::atomic<bool> g_admin_password_is_default{false};

}  // namespace

// Names are matched as people read them: any Unicode white space around the
// name is dropped ("rämesh" followed by a no-break space is "rämesh") and
// letters of every script compare without regard to case.
std::string normalise_username(const std::string& username) { return fold_case(trim_space(username)); }

// Rejects bytes below 0x20 and DEL. Multi-byte UTF-8 passes, because its bytes are 0x80 or above
// when compared as unsigned.
bool acceptable_username(const std::string& username) {
  return std::none_of(username.begin(), username.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

namespace {

// The name is checked as typed but stored through normalise_username, the same form
// authenticate_user looks up. A blank display name falls back to the name as typed.
int64_t insert_user(SQLite::Database& db, const std::string& username, const std::string& password,
                    const std::string& display_name, const std::string& role) {
  if (!acceptable_username(username)) throw std::invalid_argument("user names must not contain control characters");
  std::string shown = trim_space(display_name);
  if (shown.empty()) shown = username;
  store::execute(db,
                 "INSERT INTO users (username, password_hash, display_name, role, is_active, created_at) "
                 "VALUES (?, ?, ?, ?, 1, ?)",
                 normalise_username(username), hash_password(password), shown, role, local_iso_now());
  // Taking db from the caller lets create_user_with_companies insert the user and its company
  // links inside one transaction on one connection.
  return db.getLastInsertRowid();
}

// Only these columns come back from get_session_user, so the password hash is not part of the
// session user.
const char* const kSessionColumns = "u.id, u.username, u.display_name, u.role, u.is_active";

}  // namespace

// Every 3 random bytes become 4 characters of 6 bits each from the 64-symbol alphabet, with no
// padding. A leftover 1 or 2 bytes adds 2 or 3 characters. So 32 bytes give 10 full groups (40
// characters) plus 2 bytes (3 characters), 43 in all.
std::string random_token(size_t count) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<unsigned char> bytes(count);
  secure_random(bytes.data(), count);
  std::string out;
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  if (count - i == 1) {
    uint32_t v = bytes[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (count - i == 2) {
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// A fresh 16-byte salt is stored as 32 hex characters and used as text in PBKDF2, so
// verify_password can feed the stored salt back unchanged.
std::string hash_password(const std::string& password) {
  unsigned char salt_bytes[16];
  secure_random(salt_bytes, sizeof salt_bytes);
  std::string salt = hex(salt_bytes, sizeof salt_bytes);
  return std::string(kPbkdf2Prefix) + std::to_string(kPasswordHashIterations) + "$" + salt + "$" +
         pbkdf2(password, salt, kPasswordHashIterations);
}

bool verify_password(const std::string& password, const json& stored) {
  if (!stored.is_string()) return false;
  const std::string& value = stored.get_ref<const std::string&>();
  int iterations = 0;
  std::string salt, key;
  if (split_pbkdf2(value, iterations, salt, key)) {
    // A stored count far above ours would stall a worker for minutes.
    if (iterations > 20 * kPasswordHashIterations) return false;
    return same_text(key, pbkdf2(password, salt, iterations));
  }
  // A value with the PBKDF2 prefix that fails to split is refused, not tried as the older form.
  // Otherwise everything before the first '$' is the salt and the rest is the SHA-256 hex digest.
  if (value.rfind(kPbkdf2Prefix, 0) == 0) return false;
  size_t dollar = value.find('$');
  if (dollar == std::string::npos) return false;
  return same_text(value.substr(dollar + 1), salted_sha256(value.substr(0, dollar), password));
}

// Non-string values are not reported outdated. Older-form values and PBKDF2 counts below the
// current one are.
bool password_hash_outdated(const json& stored) {
  if (!stored.is_string()) return false;
  int iterations = 0;
  std::string salt, key;
  return !split_pbkdf2(stored.get<std::string>(), iterations, salt, key) || iterations < kPasswordHashIterations;
}

std::optional<std::string> password_problem(const std::string& username, const std::string& password) {
  if (character_count(password) < kMinPasswordCharacters) {
    return "Password must be at least " + std::to_string(kMinPasswordCharacters) + " characters";
  }
  // Both sides are trimmed and case-folded before the comparison, so only case or surrounding
  // white space separating them does not help.
  if (normalise_username(password) == normalise_username(username)) {
    return "Password must not be the user name";
  }
  std::string folded = fold_case(password);
  // The list is lower-case and the folded password is compared, so "PassWord1" matches
  // "password1".
  for (std::string_view common : kCommonPasswords) {
    if (folded == common) return "Password is one of the most common ones; choose another";
  }
  return std::nullopt;
}

int64_t create_user(const std::string& username, const std::string& password, const std::string& display_name,
                    const std::string& role) {
  auto db = store::get_db();
  return insert_user(db, username, password, display_name, role);
}

int64_t create_user_with_companies(const std::string& username, const std::string& password,
                                   const std::string& display_name, const std::string& role,
                                   const std::vector<int64_t>& company_ids) {
  auto db = store::get_db();
  // The user and its company links commit together. INSERT OR IGNORE skips duplicate ids, and an
  // exception from insert_user rolls everything back when the transaction is destroyed.
  SQLite::Transaction transaction(db);
  int64_t user_id = insert_user(db, username, password, display_name, role);
  for (int64_t company_id : company_ids) {
    store::execute(db, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?, ?)", user_id,
                   company_id);
  }
  transaction.commit();
  return user_id;
}

bool user_exists(int64_t user_id) {
  auto db = store::get_db();
  return !store::query_one(db, "SELECT id FROM users WHERE id = ?", user_id).is_null();
}

json authenticate_user(const std::string& username, const std::string& password) {
  auto db = store::get_db();
  json user = store::query_one(db, "SELECT * FROM users WHERE username = ? AND is_active = 1",
                               normalise_username(username));
  // The lookup uses the normalised name, so sign-in ignores case and surrounding white space;
  // inactive users are treated as unknown.
  if (user.is_null() || !verify_password(password, user["password_hash"])) return nullptr;
  if (password_hash_outdated(user["password_hash"])) {
    // The WHERE on the old hash turns the rewrite into a no-op if another request changed the
    // password in the meantime.
    std::string upgraded = hash_password(password);
    store::execute(db, "UPDATE users SET password_hash = ? WHERE id = ? AND password_hash = ?", upgraded,
                   user["id"].get<int64_t>(), user["password_hash"].get<std::string>());
    user["password_hash"] = upgraded;
  }
  return user;
}

json get_user_by_id(int64_t user_id) {
  auto db = store::get_db();
  return store::query_one(db, "SELECT * FROM users WHERE id = ? AND is_active = 1", user_id);
}

void deactivate_user(int64_t user_id) {
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  store::execute(db, "UPDATE users SET is_active = 0 WHERE id = ?", user_id);
  store::execute(db, "DELETE FROM sessions WHERE user_id = ?", user_id);
  transaction.commit();
}

bool change_password(int64_t user_id, const std::string& new_password, const std::string& keep_session) {
  auto db = store::get_db();
  json user = store::query_one(db, "SELECT username FROM users WHERE id = ?", user_id);
  // A missing user, or a password that password_problem rejects for the stored user name, returns
  // false with nothing changed.
  if (user.is_null() || password_problem(user["username"].get<std::string>(), new_password)) return false;
  std::string hashed = hash_password(new_password);
  SQLite::Transaction transaction(db);
  store::execute(db, "UPDATE users SET password_hash = ? WHERE id = ?", hashed, user_id);
  // Every other session of the user is removed, leaving only keep_session.
  store::execute(db, "DELETE FROM sessions WHERE user_id = ? AND token != ?", user_id, keep_session);
  transaction.commit();
  // Only the user named admin updates the flag, by comparing the new password with the configured
  // default.
  if (user["username"] == "admin") g_admin_password_is_default = new_password == config().DEFAULT_ADMIN_PASSWORD;
  return true;
}

bool admin_password_is_default() { return g_admin_password_is_default; }

std::vector<json> get_all_users() {
  auto db = store::get_db();
  auto users = store::query(
      db, "SELECT id, username, display_name, role, is_active, created_at FROM users ORDER BY created_at DESC");
  // Each user's companies are fetched with a separate query per user.
  for (json& user : users) {
    user["companies"] = store::query(
        db,
        "SELECT c.id, c.name FROM user_companies uc JOIN companies c ON c.id = uc.company_id WHERE uc.user_id = ?",
        user["id"].get<int64_t>());
  }
  return users;
}

void set_user_companies(int64_t user_id, const std::vector<int64_t>& company_ids) {
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  // Replaces the whole set in one transaction: the old links are deleted and the new ones
  // inserted, so an empty list leaves the user with no companies.
  store::execute(db, "DELETE FROM user_companies WHERE user_id = ?", user_id);
  for (int64_t company_id : company_ids) {
    store::execute(db, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?, ?)", user_id,
                   company_id);
  }
  transaction.commit();
}

std::vector<int64_t> get_user_company_ids(int64_t user_id) {
  auto db = store::get_db();
  std::vector<int64_t> ids;
  for (const json& row : store::query(db, "SELECT company_id FROM user_companies WHERE user_id = ?", user_id)) {
    ids.push_back(row["company_id"].get<int64_t>());
  }
  return ids;
}

void insert_session(const std::string& token, int64_t user_id, int hours) {
  // Both stored times come from this single clock reading; the expiry is `hours` later.
  auto now = clock::now();
  auto db = store::get_db();
  store::execute(db, "INSERT INTO sessions (token, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)", token,
                 user_id, local_iso(now), local_iso(now + std::chrono::hours(hours)));
}

std::string create_session(int64_t user_id) {
  std::string token = random_token(32);
  insert_session(token, user_id, SESSION_DURATION_HOURS);
  return token;
}

json get_session_user(const std::string& token) {
  if (token.empty()) return nullptr;
  auto db = store::get_db();
  json session = store::query_one(db, "SELECT user_id, expires_at FROM sessions WHERE token = ?", token);
  if (session.is_null()) return nullptr;
  // A row with a non-string or unparsable expiry counts as no session but is kept. Only a parsed
  // expiry that has passed deletes the row.
  if (!session["expires_at"].is_string()) return nullptr;
  auto expires = parse_local_iso(session["expires_at"].get<std::string>());
  if (!expires) return nullptr;
  if (clock::now() > *expires) {
    store::execute(db, "DELETE FROM sessions WHERE token = ?", token);
    return nullptr;
  }
  if (!session["user_id"].is_number_integer()) return nullptr;
  // The user must still be active, so the session of a deactivated user yields null here.
  return store::query_one(db, std::string("SELECT ") + kSessionColumns + " FROM users u WHERE u.id = ? AND u.is_active = 1",
                          session["user_id"].get<int64_t>());
}

void delete_session(const std::string& token) {
  if (token.empty()) return;
  auto db = store::get_db();
  store::execute(db, "DELETE FROM sessions WHERE token = ?", token);
}

void cleanup_expired_sessions() {
  auto db = store::get_db();
  store::execute(db, "DELETE FROM sessions WHERE expires_at < ?", local_iso_now());
}

std::vector<json> get_filtered_companies(const json& user) {
  std::vector<json> companies = store::get_companies();
  // Admins see every company except the demo one.
  if (user.value("role", "") == "admin") {
    // The demo company is not one of the firm's: only the demo's own user,
    // whose assignment it is, sees it.
    std::erase_if(companies, [](const json& company) { return company.value("name", "") == demo::DEMO_COMPANY_NAME; });
    return companies;
  }
  // Other roles see only the companies linked in user_companies, in the order get_companies
  // returns them.
  std::vector<int64_t> allowed = get_user_company_ids(user.at("id").get<int64_t>());
  std::vector<json> visible;
  for (json& company : companies) {
    if (std::find(allowed.begin(), allowed.end(), company["id"].get<int64_t>()) != allowed.end()) {
      visible.push_back(std::move(company));
    }
  }
  return visible;
}

namespace {

bool admin_has_default_password() {
  auto db = store::get_db();
  json admin = store::query_one(db, "SELECT password_hash FROM users WHERE username = 'admin' AND is_active = 1");
  return !admin.is_null() && verify_password(config().DEFAULT_ADMIN_PASSWORD, admin["password_hash"]);
}

}  // namespace

std::optional<int64_t> create_default_admin() {
  // When set and non-empty, this variable is the password of a newly created admin. It also
  // overwrites an existing admin's password on every start.
  const char* env_password = std::getenv("TARVELO_ADMIN_PASSWORD");
  std::string override_password = env_password == nullptr ? "" : env_password;
  int64_t count;
  {
    auto db = store::get_db();
    // The connection is released at the end of this block, before create_user takes another.
    count = db.execAndGet("SELECT COUNT(*) FROM users").getInt64();
  }
  if (count == 0) {
    std::string password = override_password.empty() ? config().DEFAULT_ADMIN_PASSWORD : override_password;
    int64_t id = create_user("admin", password, "Administrator", "admin");
    if (!override_password.empty()) {
      log::line("[AUTH] Cloud admin created with TARVELO_ADMIN_PASSWORD");
    } else {
      const std::string rule(60, '=');
      log::line(rule);
      log::line("  DEFAULT ADMIN ACCOUNT CREATED");
      log::line("  Username: admin");
      log::line("  ** Change this password immediately! **");
      log::line(rule);
    }
    // The flag is recomputed from the stored hash, so it is also right when the override happens
    // to equal the default.
    g_admin_password_is_default = admin_has_default_password();
    return id;
  }
  if (!override_password.empty()) {
    auto db = store::get_db();
    // This matches the row named admin whether or not it is active.
    store::execute(db, "UPDATE users SET password_hash = ? WHERE username = 'admin'", hash_password(override_password));
    log::line("[AUTH] Cloud admin password synced from TARVELO_ADMIN_PASSWORD");
  }
  g_admin_password_is_default = admin_has_default_password();
  return std::nullopt;
}

}  // namespace tarvelo::auth
