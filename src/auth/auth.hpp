#pragma once
// Accounts, passwords and sessions.
//
// Stored password form: "pbkdf2_sha256$<iterations>$<salt>$<key>", the key
// derived from the password's UTF-8 bytes by PBKDF2-HMAC-SHA256 (OpenSSL)
// with a fresh random salt of 16 bytes; salt and 32-byte key in lower-case
// hex. Older copies stored 32 hex characters of salt, "$", and the hex
// SHA-256 of the salt text followed by the password: such a value still
// signs in, and is replaced by the current form at that sign-in.
//
// User names are stored trimmed of Unicode white space and case-folded in
// every script (common/unicode_text.hpp); sign-in compares the same
// normalised form. Every operation opens its own store connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::auth {

using json = nlohmann::ordered_json;

constexpr int SESSION_DURATION_HOURS = 72;
constexpr const char* SESSION_COOKIE = "session_token";
constexpr int SESSION_COOKIE_MAX_AGE = 259200;

// Iterations of new password hashes: about 80 ms on a desktop core.
constexpr int kPasswordHashIterations = 200000;
// The shortest new password, in characters (not bytes).
constexpr size_t kMinPasswordCharacters = 8;

std::string hash_password(const std::string& password);
// False for a stored value of neither form (or a null one); never throws.
bool verify_password(const std::string& password, const json& stored);
// True when a stored value is of the older form or of fewer iterations.
bool password_hash_outdated(const json& stored);

// Why `password` may not become the password of `username`; nothing when it
// may. Refused: fewer than kMinPasswordCharacters characters, the user name
// itself (compared as names are), and the commonest passwords.
std::optional<std::string> password_problem(const std::string& username, const std::string& password);

// Inserts an active user; throws SQLite::Exception when the normalised name
// exists already. Returns the new id.
int64_t create_user(const std::string& username, const std::string& password,
                    const std::string& display_name = "", const std::string& role = "client");

// As create_user, and assigns exactly `company_ids`, all in one transaction:
// on any failure nothing is written.
int64_t create_user_with_companies(const std::string& username, const std::string& password,
                                   const std::string& display_name, const std::string& role,
                                   const std::vector<int64_t>& company_ids);
// True when a user row (active or not) has that id.
bool user_exists(int64_t user_id);

// The full record of the active user with that name and password, or null.
// A stored hash of an outdated form is replaced by the current one.
json authenticate_user(const std::string& username, const std::string& password);
// The full record of the active user with that id, or null.
json get_user_by_id(int64_t user_id);
// Deactivates the user and ends all of their sessions.
void deactivate_user(int64_t user_id);
// False (nothing written) when password_problem() refuses the password for
// the user's name, or no such user exists. Otherwise stores it and ends every
// session of the user except `keep_session` (the one making the change).
bool change_password(int64_t user_id, const std::string& new_password, const std::string& keep_session = "");
std::vector<json> get_all_users();
void set_user_companies(int64_t user_id, const std::vector<int64_t>& company_ids);
std::vector<int64_t> get_user_company_ids(int64_t user_id);

// Issues a new 43-character URL-safe token valid SESSION_DURATION_HOURS.
std::string create_session(int64_t user_id);
// Inserts a session row with a caller-chosen token and lifetime (demo sessions).
void insert_session(const std::string& token, int64_t user_id, int hours);
// The session record (id, username, display_name, role, is_active) or null.
// An expired session is deleted when presented.
json get_session_user(const std::string& token);
void delete_session(const std::string& token);
void cleanup_expired_sessions();

// Active companies by name; a non-administrator's cut down to their assignments.
std::vector<json> get_filtered_companies(const json& user);

// True while the user "admin" signs in with the built-in first password
// (DEFAULT_ADMIN_PASSWORD). Learnt by create_default_admin() at start and kept
// up to date by change_password(); cheap to ask on every page.
bool admin_password_is_default();

// Creates "admin" when there are no users; with TARVELO_ADMIN_PASSWORD set,
// forces that password onto "admin" at every start. Returns the new id when
// one was created.
std::optional<int64_t> create_default_admin();

// URL-safe Base64 without padding of `count` secure random bytes.
std::string random_token(size_t count);

}  // namespace tarvelo::auth
