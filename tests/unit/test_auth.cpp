/*
 * Tests for the auth module: salted PBKDF2 password hashes and an older salt-plus-digest form,
 * user-name folding and validation, session tokens and their expiry, company visibility by role,
 * password-strength rules and the built-in admin account. Tests on the Auth fixture get a fresh
 * store from testing::StoreTest and use clock::freeze to step across expiry boundaries. The
 * PasswordForm tests need no store. Where deletion matters, the tests count rows in the sessions
 * table directly instead of relying only on lookups.
 */
#include <chrono>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "auth/auth.hpp"
#include "auth/user_names.hpp"
#include "config/config.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "platform/files.hpp"
#include "store/db.hpp"
#include "test_support.hpp"

namespace tarvelo {
namespace {

using auth::json;

class Auth : public testing::StoreTest {
 protected:
  void TearDown() override {
    // Unset before the base teardown so that the admin-password override set by one test cannot
    // change which admin password later tests find.
    platform::unset_environment("TARVELO_ADMIN_PASSWORD");
    StoreTest::TearDown();
  }
};

// Two hashes of one password must differ, so each call draws a fresh salt.
TEST(PasswordForm, Pbkdf2WithAFreshSaltAndTheOlderFormStillVerifies) {
  std::string a = auth::hash_password("secret1");
  std::string b = auth::hash_password("secret1");
  EXPECT_NE(a, b);
  const std::string prefix = "pbkdf2_sha256$200000$";
  for (const std::string& stored : {a, b}) {
    // Layout is prefix, 32 hex salt characters, "$", then 64 hex digest characters: 21 + 32 + 1 +
    // 64 = 118 characters.
    ASSERT_EQ(stored.size(), prefix.size() + 32 + 1 + 64);
    EXPECT_EQ(stored.rfind(prefix, 0), 0u);
    EXPECT_EQ(stored[prefix.size() + 32], '$');
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef$", prefix.size()), std::string::npos);
    EXPECT_TRUE(auth::verify_password("secret1", stored));
    EXPECT_FALSE(auth::verify_password("secret2", stored));
    // A value at the current iteration count is not flagged for rehashing.
    EXPECT_FALSE(auth::password_hash_outdated(stored));
  }
  // A value written by an older copy: salt, "$", sha256(salt + password).
  const std::string foreign = "00000000000000000000000000000000$93efe61f9b50ba7629f87a749c46764cba19e8bb6907a4d3cc4149625ae4e7c6";
  // Older-form values verify case-sensitively and report outdated, so a sign-in can rewrite them.
  EXPECT_TRUE(auth::verify_password("pw", foreign));
  EXPECT_FALSE(auth::verify_password("pW", foreign));
  EXPECT_TRUE(auth::password_hash_outdated(foreign));
  // A value with no separator verifies as false instead of throwing.
  EXPECT_FALSE(auth::verify_password("x", "no-dollar-here"));
  EXPECT_FALSE(auth::verify_password("x", nullptr));
}

// The name is stored trimmed and lower-cased while display_name keeps the typed form, and lookups
// normalise the same way. A second account whose name folds to an existing one fails with a
// SQLite::Exception from the store.
TEST_F(Auth, NamesAreTrimmedAndCaseInsensitive) {
  auth::create_user("  Ramesh.K ", "secret1");
  json user = auth::authenticate_user("RAMESH.k", "secret1");
  ASSERT_FALSE(user.is_null());
  EXPECT_EQ(user["username"], "ramesh.k");
  EXPECT_EQ(user["display_name"], "  Ramesh.K ");
  EXPECT_FALSE(auth::authenticate_user(" ramesh.k  ", "secret1").is_null());
  EXPECT_TRUE(auth::authenticate_user("ramesh.k", "wrong!").is_null());
  EXPECT_THROW(auth::create_user("ramesh.K", "other1"), SQLite::Exception);
}

// Names in any script: white space of any kind around them is dropped and
// case is ignored, whichever way the name was typed when it was created.
TEST_F(Auth, NamesInAnyScriptAreTrimmedAndCaseInsensitive) {
  // Holds the name typed at creation, the stored form expected, and variants that must all sign in
  // as that account.
  struct Case {
    const char* created;
    const char* stored;
    std::vector<const char*> signs_in;
  };
  // Non-breaking, ideographic and em spaces and tabs all count as white space. Greek final ς folds
  // to σ, so "σωκρατης" matches the stored "σωκρατησ". Devanagari has no case, so only trimming
  // applies.
  const std::vector<Case> cases = {
      {"rämesh", "rämesh", {"RÄMESH", "Rämesh", "rämesh\u00a0", "\u3000RÄMESH\u2003"}},
      {" ΣΩΚΡΑΤΗΣ ", "σωκρατησ", {"ΣΩΚΡΑΤΗΣ", "σωκρατης"}},
      {"ИВАН", "иван", {"Иван", "иван\t"}},
      {"सुरेश", "सुरेश", {" सुरेश "}},
  };
  for (const Case& c : cases) {
    auth::create_user(c.created, "secret1");
    for (const char* typed : c.signs_in) {
      json user = auth::authenticate_user(typed, "secret1");
      ASSERT_FALSE(user.is_null()) << c.created << " as " << typed;
      EXPECT_EQ(user["username"], c.stored) << typed;
    }
  }
  // Still one account per name, however the second one is typed.
  EXPECT_THROW(auth::create_user("RÄMESH\u00a0", "other1"), SQLite::Exception);
  // Folding keeps diacritics, so "ramesh" is a different name that has no account.
  EXPECT_TRUE(auth::authenticate_user("ramesh", "secret1").is_null());
}

TEST_F(Auth, SessionOneSecondPastExpiryIsGoneAndDeleted) {
  int64_t id = auth::create_user("meera", "secret1", "Meera");
  auto start = parse_local_iso("2025-06-01T09:00:00").value();
  clock::freeze(start);
  std::string token = auth::create_session(id);
  // 43 is the unpadded base64 length of 32 bytes (256 / 6 rounded up), drawn from the URL-safe
  // alphabet.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  clock::freeze(start + std::chrono::hours(72));
  // A session is still valid at exactly 72 hours.
  EXPECT_EQ(auth::get_session_user(token)["username"], "meera");
  clock::freeze(start + std::chrono::hours(72) + std::chrono::seconds(1));
  EXPECT_TRUE(auth::get_session_user(token).is_null());
  auto db = store::get_db();
  // A zero count shows the lookup deleted the expired row instead of merely ignoring it.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sessions").getInt(), 0);
}

TEST_F(Auth, DeactivatingAUserEndsTheirSessions) {
  int64_t id = auth::create_user("ravi", "secret1");
  std::string token = auth::create_session(id);
  // Deactivation blocks password sign-in and removes every session of the user.
  auth::deactivate_user(id);
  EXPECT_TRUE(auth::get_session_user(token).is_null());
  EXPECT_TRUE(auth::authenticate_user("ravi", "secret1").is_null());
  auto db = store::get_db();
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sessions").getInt(), 0);
}

TEST_F(Auth, EmptyUnknownAndMalformedTokensAreNobody) {
  int64_t id = auth::create_user("sita", "secret1");
  auto db = store::get_db();
  // Inserts a row whose timestamps cannot be parsed as dates.
  store::execute(db, "INSERT INTO sessions (token, user_id, created_at, expires_at) VALUES ('bad', ?, 'x', 'never')", id);
  EXPECT_TRUE(auth::get_session_user("").is_null());
  EXPECT_TRUE(auth::get_session_user("no-such-token").is_null());
  EXPECT_TRUE(auth::get_session_user("bad").is_null());
  // The malformed row reads as nobody, yet unlike an expired one it stays in the table.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sessions WHERE token = 'bad'").getInt(), 1);
}

TEST_F(Auth, ClientsSeeOnlyTheirActiveAssignedCompanies) {
  auto db = store::get_db();
  db.exec("INSERT INTO companies (id, name, is_active) VALUES (1, 'Beta', 1), (2, 'Alpha', 1), (3, 'Closed', 0)");
  int64_t client = auth::create_user("client1", "secret1");
  // Company 3 is assigned but inactive, so the client sees only Beta.
  auth::set_user_companies(client, {1, 3});
  auto visible = auth::get_filtered_companies(auth::get_user_by_id(client));
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]["name"], "Beta");
  int64_t admin = auth::create_user("boss", "secret1", "", "admin");
  auto all = auth::get_filtered_companies(auth::get_user_by_id(admin));
  ASSERT_EQ(all.size(), 2u);
  // Admins see every active company ordered by name, so Alpha (id 2) comes before Beta (id 1).
  EXPECT_EQ(all[0]["name"], "Alpha");
}

TEST_F(Auth, PasswordChangeRefusesWeakPasswords) {
  int64_t id = auth::create_user("anil", "secret1");
  struct Case {
    const char* password;
    bool taken;
  } cases[] = {
      {"k7#pq2L", false},     // seven characters
      {"k7#pq2Lm", true},     // eight
      {"पासवर्ड", false},       // seven characters, 21 bytes: the minimum counts characters
      {"पासवर्डक", true},      // eight characters
      {" ANIL ", false},      // the user name, as names compare (and short)
      {"Password1", false},   // one of the commonest, in any case
      {"12345678", false},
  };
  std::string current = "secret1";
  for (const Case& c : cases) {
    EXPECT_EQ(auth::change_password(id, c.password), c.taken) << c.password;
    if (c.taken) current = c.password;
    // Whether a change was accepted or refused, the last accepted password must still sign in, so
    // a refusal leaves the stored hash as it was.
    EXPECT_FALSE(auth::authenticate_user("anil", current).is_null()) << c.password;
  }
  int64_t long_name = auth::create_user("ramesh.kumar", "secret1");
  // "Ramesh.Kumar" is long enough, and is refused only because it folds to the user name.
  EXPECT_FALSE(auth::change_password(long_name, "Ramesh.Kumar"));
  EXPECT_EQ(auth::password_problem("ramesh.kumar", "Ramesh.Kumar"), "Password must not be the user name");
  // An unknown user id gives false.
  EXPECT_FALSE(auth::change_password(999999, "k7#pq2Lm-x"));
}

TEST(PasswordForm, StoredValuesThatCannotBeTrusted) {
  const std::string stored = auth::hash_password("Ledger-Office-77");
  struct Case {
    std::string stored;
    std::string password;
    bool verifies;
    bool outdated;
  } cases[] = {
      {stored, "Ledger-Office-77", true, false},
      {stored, "Ledger-Office-78", false, false},
      {"pbkdf2_sha256$1000$abcd$" + std::string(64, '0'), "x", false, true},
      {"pbkdf2_sha256$999999999$abcd$" + std::string(64, '0'), "x", false, false},  // refused, not computed
      {"pbkdf2_sha256$x$abcd$" + std::string(64, '0'), "x", false, true},
      {"no-dollar-sign", "x", false, true},
  };
  // An iteration count below the current one, a non-numeric count and a value with no separator
  // are all flagged outdated. An over-large count is refused but not flagged.
  for (const Case& c : cases) {
    EXPECT_EQ(auth::verify_password(c.password, c.stored), c.verifies) << c.stored;
    EXPECT_EQ(auth::password_hash_outdated(c.stored), c.outdated) << c.stored;
  }
}

// Builds an older-form value by hand (hex salt, "$", hex of SHA-256 over the salt followed by the
// password) and writes it straight into users.
TEST_F(Auth, AnOldHashIsReplacedAtTheNextSignIn) {
  int64_t id = auth::create_user("sunil", "secret1");
  // The older form of "Ravi-Old-Pass-1" under a known salt, written as older copies did.
  const std::string salt = "00112233445566778899aabbccddeeff";
  unsigned char digest[32];
  const std::string text = salt + "Ravi-Old-Pass-1";
  // The one-shot SHA256 writes 32 bytes into digest.
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string old_form = salt + "$";
  // Each byte becomes two lower-case hex digits, 64 in all.
  for (unsigned char b : digest) old_form += fmt::format("{:02x}", b);
  {
    // The handle is scoped so it is released before the auth calls below.
    auto db = store::get_db();
    store::execute(db, "UPDATE users SET password_hash = ? WHERE id = ?", old_form, id);
  }
  auto stored = [&] { return auth::get_user_by_id(id)["password_hash"].get<std::string>(); };
  // A failed sign-in must leave the stored value unchanged.
  EXPECT_TRUE(auth::authenticate_user("sunil", "Ravi-Old-Pass-2").is_null());
  EXPECT_EQ(stored(), old_form);
  EXPECT_FALSE(auth::authenticate_user("sunil", "Ravi-Old-Pass-1").is_null());
  // A successful sign-in rewrites the value in PBKDF2 form, and the next sign-in verifies against
  // the new value.
  EXPECT_EQ(stored().rfind("pbkdf2_sha256$", 0), 0u);
  EXPECT_FALSE(auth::authenticate_user("sunil", "Ravi-Old-Pass-1").is_null());
}

TEST_F(Auth, PasswordChangeEndsTheOtherSessionsAndDeactivationAll) {
  int64_t id = auth::create_user("gita", "secret1");
  std::string kept = auth::create_session(id);
  std::string other = auth::create_session(id);
  // Passing a token keeps that session and ends the user's other sessions.
  ASSERT_TRUE(auth::change_password(id, "Ledger-Office-77", kept));
  EXPECT_FALSE(auth::get_session_user(kept).is_null());
  EXPECT_TRUE(auth::get_session_user(other).is_null());
  auth::deactivate_user(id);
  EXPECT_TRUE(auth::get_session_user(kept).is_null());
  auto db = store::get_db();
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sessions").getInt(), 0);
}

// A fresh admin carries the configured default password. Changing it clears the flag, and a later
// create_default_admin neither recreates the account nor resets its password.
TEST_F(Auth, TheBuiltInAdminPasswordIsKnownUntilChanged) {
  ASSERT_TRUE(auth::create_default_admin().has_value());
  EXPECT_TRUE(auth::admin_password_is_default());
  const int64_t admin = auth::authenticate_user("admin", config().DEFAULT_ADMIN_PASSWORD)["id"].get<int64_t>();
  ASSERT_TRUE(auth::change_password(admin, "Ledger-Office-77"));
  EXPECT_FALSE(auth::admin_password_is_default());
  EXPECT_FALSE(auth::create_default_admin().has_value());
  EXPECT_FALSE(auth::admin_password_is_default());
}

TEST_F(Auth, NamesWithControlCharactersAreRefused) {
  // Carriage return, line feed, tab and DEL are refused, and create_user throws
  // std::invalid_argument for them.
  for (const char* name : {"ra\rvi", "ra\nvi", "ra\tvi", "ravi\x7f"}) {
    EXPECT_FALSE(auth::acceptable_username(name)) << name;
    EXPECT_THROW(auth::create_user(name, "secret1"), std::invalid_argument) << name;
  }
  // The explicit length keeps the embedded NUL, which a plain literal would end at.
  EXPECT_FALSE(auth::acceptable_username(std::string("ra\0vi", 5)));
  // A space between words inside the name is accepted.
  EXPECT_TRUE(auth::acceptable_username("रमेश कुमार"));
}

TEST_F(Auth, DefaultAdminIsCreatedOnceAndTheOverrideSyncsEveryStart) {
  ASSERT_TRUE(auth::create_default_admin().has_value());
  EXPECT_FALSE(auth::create_default_admin().has_value());
  EXPECT_FALSE(auth::authenticate_user("admin", config().DEFAULT_ADMIN_PASSWORD).is_null());
  int64_t other = auth::create_user("other", "secret1");
  platform::set_environment("TARVELO_ADMIN_PASSWORD", "from-env-1");
  // With the override set, no account is created, but the admin's password is set from the
  // variable and the configured default stops working. Other accounts are untouched.
  EXPECT_FALSE(auth::create_default_admin().has_value());
  EXPECT_FALSE(auth::authenticate_user("admin", "from-env-1").is_null());
  EXPECT_TRUE(auth::authenticate_user("admin", config().DEFAULT_ADMIN_PASSWORD).is_null());
  EXPECT_FALSE(auth::get_user_by_id(other).is_null());
  EXPECT_FALSE(auth::authenticate_user("other", "secret1").is_null());
}

TEST_F(Auth, ExpiredSessionsAreCleanedUpAtStart) {
  int64_t id = auth::create_user("old", "secret1");
  auto start = parse_local_iso("2025-01-01T00:00:00").value();
  clock::freeze(start);
  std::string stale = auth::create_session(id);
  clock::freeze(start + std::chrono::hours(100));
  std::string fresh = auth::create_session(id);
  // The first session expired at 72 hours, before the 100-hour mark, so cleanup removes only it
  // and leaves the fresh one.
  auth::cleanup_expired_sessions();
  auto db = store::get_db();
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sessions").getInt(), 1);
  EXPECT_FALSE(auth::get_session_user(fresh).is_null());
}

}  // namespace
}  // namespace tarvelo
