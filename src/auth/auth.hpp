#pragma once
// Accounts, passwords and sessions.
//
// Stored password form: 32 lower-case hex characters of a fresh random salt,
// "$", then the hex SHA-256 of the salt text followed by the password's UTF-8
// bytes: 97 characters in all. Other copies of the system write the same form,
// so it must never change.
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

std::string hash_password(const std::string& password);
// False for a stored value without "$" (or a null one); never throws.
bool verify_password(const std::string& password, const json& stored);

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
json authenticate_user(const std::string& username, const std::string& password);
// The full record of the active user with that id, or null.
json get_user_by_id(int64_t user_id);
void deactivate_user(int64_t user_id);
// False (nothing written) for a password shorter than 6 characters
// (characters, so "पासवर्ड" of 7 counts 7, not its 21 bytes).
bool change_password(int64_t user_id, const std::string& new_password);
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

// Creates "admin" when there are no users; with TARVELO_ADMIN_PASSWORD set,
// forces that password onto "admin" at every start. Returns the new id when
// one was created.
std::optional<int64_t> create_default_admin();

// URL-safe Base64 without padding of `count` secure random bytes.
std::string random_token(size_t count);

}  // namespace tarvelo::auth
