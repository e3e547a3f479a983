// Administration pages over real HTTP: who may reach them, the users'
// lifecycle, company assignments, the firm's letterhead and its logo.
#include <gtest/gtest.h>

#include "admin/branding.hpp"
#include "common/base64.hpp"
#include "harness.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

// Returns the named header of the response, or an empty string when the request got no response at
// all, so a failed call fails the comparison instead of being dereferenced.
std::string header(const httplib::Result& r, const std::string& name) {
  return r ? r->get_header_value(name.c_str()) : "";
}

// Percent-encodes only '=', '+' and '/', the characters Base64 text holds besides letters and
// digits; left as they are, a '+' in a form body would be read back as a space. Every other
// character passes unchanged.
std::string form_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '=') out += "%3D";
    else if (c == '+') out += "%2B";
    else if (c == '/') out += "%2F";
    else out.push_back(c);
  }
  return out;
}

// The explicit length of 8 on each of the first two pieces keeps their embedded NUL bytes, which a
// std::string built from a bare literal would stop at. The server must take these bytes as a PNG:
// the logo test expects them back byte for byte with Content-Type image/png.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + "rest-of-image";

// All tests of this suite share one server, its two companies and one administrator session, made
// once; users created by one test stay for the next, so each test uses usernames of its own.
class Admin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server();
    auto db = store::open_db(server_->db_path());
    // The names carry '&', '<' and '>' so later checks can look for their escaped forms "&amp;",
    // "&lt;" and "&gt;" in the pages.
    store::execute(db, "INSERT INTO companies (name, is_active) VALUES ('Alpha & Sons', 1), ('Beta <Traders>', 1)");
    // Kept on the heap like server_ and set once; every test reads it as *admin_token_.
    admin_token_ = new std::string(server_->login("admin", "quilp905"));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete admin_token_;
    server_ = nullptr;
  }
  // Precondition: a company with exactly this name exists, since the id of the found row is read
  // without a check.
  static int64_t company_id(const std::string& name) {
    auto db = store::open_db(server_->db_path());
    return store::query_one(db, "SELECT id FROM companies WHERE name = ?", name)["id"].get<int64_t>();
  }
  // Gives -1 when no user has this username, which lets a test prove that a refused form stored
  // nothing.
  static int64_t user_id(const std::string& name) {
    auto db = store::open_db(server_->db_path());
    json row = store::query_one(db, "SELECT id FROM users WHERE username = ?", name);
    return row.is_null() ? -1 : row["id"].get<int64_t>();
  }
  // Creates a client through the form and signs it in.
  static std::string client_session(const std::string& name) {
    // The form sends no role; the 403s the first test expects for this session show the user made
    // this way is not an administrator. The redirect is checked before signing in, so a refused
    // creation shows up here instead of as an empty token.
    auto r = server_->post_form("/admin/users/create",
                                "username=" + name + "&password=secret-pw1&company_ids=" +
                                    std::to_string(company_id("Alpha & Sons")),
                                *admin_token_);
    EXPECT_EQ(location_text(r), "/admin/users?message=User created successfully");
    return server_->login(name, "secret-pw1");
  }
  using json = nlohmann::ordered_json;
  // Static raw pointers, null until SetUpTestSuite runs.
  static Server* server_;
  static std::string* admin_token_;
};
Server* Admin::server_ = nullptr;
std::string* Admin::admin_token_ = nullptr;

// Each route is tried three ways: without a session, with a client session and as the
// administrator. The first two must be turned away before the request is handled; the third must
// get the case's own status, which shows the route exists and really ran for an administrator.
TEST_F(Admin, EveryRouteRefusesVisitorsAndClients) {
  std::string client = client_session("guard-client");
  ASSERT_FALSE(client.empty());
  // What an administrator gets for a bare request: pages render; forms with
  // required fields answer 422; the others act and redirect.
  struct Case {
    const char* method;
    const char* path;
    int admin_status;
  } cases[] = {
      {"GET", "/admin/users", 200},
      {"GET", "/admin/firm-settings", 200},
      {"GET", "/admin/tally-settings", 200},
      {"POST", "/admin/users/create", 422},
      {"POST", "/admin/users/1/change-password", 422},
      {"POST", "/admin/users/1/delete", 303},
      {"POST", "/admin/users/1/companies", 303},
      {"POST", "/admin/firm-settings", 303},
      {"POST", "/admin/tally-settings/launch-shadow", 303},
      {"POST", "/admin/tally-settings/kill-shadow", 303},
      {"POST", "/admin/tally-settings/credentials", 303},
      {"POST", "/admin/tally-settings/load-company", 303},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    bool get = std::string(c.method) == "GET";
    // POST routes get an empty form body, so the refusals cannot depend on any field.
    auto anonymous = get ? server_->get(c.path) : server_->post_form(c.path, "");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 303);
    // A visitor is sent to the sign-in page, not given a 403.
    EXPECT_EQ(header(anonymous, "Location"), "/login");
    auto as_client = get ? server_->get(c.path, client) : server_->post_form(c.path, "", client);
    ASSERT_TRUE(as_client);
    EXPECT_EQ(as_client->status, 403);
    // The client's refusal must name its reason in the body.
    EXPECT_NE(as_client->body.find("Admin access required."), std::string::npos);
    auto as_admin = get ? server_->get(c.path, *admin_token_) : server_->post_form(c.path, "", *admin_token_);
    ASSERT_TRUE(as_admin);
    EXPECT_EQ(as_admin->status, c.admin_status);
  }
  // The logo and the connector status need a session, not the administrator role.
  auto logo = server_->get("/firm-logo");
  ASSERT_TRUE(logo);
  // Without a session the logo redirects as a page does, while the JSON status endpoint answers
  // 401 with no redirect.
  EXPECT_EQ(logo->status, 303);
  auto status = server_->get("/api/connector/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 401);
  // A client session, without the administrator role, is enough for the status.
  status = server_->get("/api/connector/status", client);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
}

TEST_F(Admin, UsersLifecycle) {
  int64_t alpha = company_id("Alpha & Sons");
  // The username is sent with spaces around it and the display name empty. The log line below
  // quotes the name as sent, yet sign-in as "RAMESH" works and both the list and the lookup by
  // "ramesh" find the user, so the name is stored without the spaces and signed in without regard
  // to case.
  auto created = server_->post_form("/admin/users/create",
                                    "username=%20Ramesh%20&display_name=&password=Ramesh-pw-1&role=client&company_ids=" +
                                        std::to_string(alpha),
                                    *admin_token_);
  EXPECT_EQ(location_text(created), "/admin/users?message=User created successfully");
  // output() holds the server's log; the line names the acting administrator, the new user and the
  // role sent in the form.
  EXPECT_NE(server_->output().find("[AUTH] Admin 'admin' created user ' Ramesh ' (role=client)"), std::string::npos);

  std::string ramesh = server_->login("RAMESH", "Ramesh-pw-1");
  ASSERT_FALSE(ramesh.empty());
  // The client sees its one company only.
  auto dashboard = server_->get("/dashboard", ramesh);
  ASSERT_TRUE(dashboard);
  // Company names appear only in their escaped form, and only the one assigned company.
  EXPECT_NE(dashboard->body.find("Alpha &amp; Sons"), std::string::npos);
  EXPECT_EQ(dashboard->body.find("Beta &lt;Traders&gt;"), std::string::npos);

  auto list = server_->get("/admin/users", *admin_token_);
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find("ramesh"), std::string::npos);
  EXPECT_NE(list->body.find("Alpha &amp; Sons"), std::string::npos);

  // Found by the lowercase name; the cases below that use `base` act on this user.
  int64_t id = user_id("ramesh");
  std::string base = "/admin/users/" + std::to_string(id);
  // Each case is one administrator post and the exact redirect it must give. The order matters:
  // moving the user to the other company and changing the password come last, and the checks after
  // the loop rely on both.
  struct Case {
    std::string path, body, location;
  } cases[] = {
      {"/admin/users/create", "username=RAMESH%20&password=another-pw1",
       "/admin/users?error=Username 'RAMESH ' already exists"},
      {"/admin/users/create", "username=shortpw&password=1234567",
       "/admin/users?error=Password must be at least 8 characters"},
      {"/admin/users/create", "username=nocompany&password=secret-pw1&company_ids=99999",
       "/admin/users?error=Unknown company"},
      {base + "/change-password", "new_password=abcdef&confirm_password=abcdeg",
       "/admin/users?error=Passwords do not match"},
      {base + "/change-password", "new_password=abcdefg&confirm_password=abcdefg",
       "/admin/users?error=Password must be at least 8 characters"},
      {"/admin/users/999999/change-password", "new_password=abcdef&confirm_password=abcdef",
       "/admin/users?error=User not found"},
      {"/admin/users/999999/delete", "", "/admin/users?error=User not found"},
      {"/admin/users/" + std::to_string(user_id("admin")) + "/delete", "",
       "/admin/users?error=Cannot deactivate yourself"},
      {base + "/companies", "company_ids=" + std::to_string(company_id("Beta <Traders>")),
       "/admin/users?message=Companies updated"},
      {base + "/change-password", "new_password=%E0%A4%85%E0%A4%86%E0%A4%87%E0%A4%88%E0%A4%89%E0%A4%8A%E0%A4%8F%E0%A4%90&confirm_password=%E0%A4%85%E0%A4%86%E0%A4%87%E0%A4%88%E0%A4%89%E0%A4%8A%E0%A4%8F%E0%A4%90",
       "/admin/users?message=Password changed successfully"},
  };
  // The cases show the order of checks: the duplicate message echoes the name as sent ('RAMESH ')
  // although it differs by case and a space; a mismatch is reported before the length, since
  // 'abcdef' and 'abcdeg' are both short; an unknown user is reported before the length too. The
  // last password is eight Devanagari letters sent as percent-encoded UTF-8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto r = server_->post_form(c.path, c.body, *admin_token_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(location_text(r), c.location);
  }
  // The refused creations, for a short password and an unknown company, left no user behind.
  EXPECT_EQ(user_id("shortpw"), -1);
  EXPECT_EQ(user_id("nocompany"), -1);
  // The password change ended the earlier session; signed in again with the
  // new password, the client now sees the other company.
  dashboard = server_->get("/dashboard", ramesh);
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(dashboard->status, 303);
  // Signing in with the non-ASCII password shows it was stored as sent.
  ramesh = server_->login("ramesh", "अआइईउऊएऐ");
  ASSERT_FALSE(ramesh.empty());
  dashboard = server_->get("/dashboard", ramesh);
  ASSERT_TRUE(dashboard);
  EXPECT_NE(dashboard->body.find("Beta &lt;Traders&gt;"), std::string::npos);

  auto bad_id = server_->post_form("/admin/users/abc/delete", "", *admin_token_);
  ASSERT_TRUE(bad_id);
  // A path id that is not a number gets 422, not the "User not found" redirect that a numeric
  // unknown id gets.
  EXPECT_EQ(bad_id->status, 422);

  auto gone = server_->post_form(base + "/delete", "", *admin_token_);
  // Deletion deactivates the user: the current session stops working and sign-in with the current
  // password fails.
  EXPECT_EQ(location_text(gone), "/admin/users?message=User deactivated");
  auto after = server_->get("/dashboard", ramesh);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 303);
  EXPECT_TRUE(server_->login("ramesh", "अआइईउऊएऐ").empty());
}

// The error parameter of the query is written into the page and must come out as escaped text, not
// as markup.
TEST_F(Admin, ReflectedMessagesAndNamesAreText) {
  auto r = server_->get("/admin/users?error=%3Cscript%3Ealert(1)%3C/script%3E", *admin_token_);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.find("<script>alert(1)"), std::string::npos);
  EXPECT_NE(r->body.find("&lt;script&gt;alert(1)"), std::string::npos);
}

// The first post carries the administrator's cookie but an Origin that differs from the server's
// only in its port; it gets 403 and makes no user. The same post with the server's own origin
// succeeds, so the check compares the Origin with the server's address instead of refusing every
// post that sends one.
TEST_F(Admin, PostsFromAnotherOriginAreRefused) {
  // The raw client lets this test choose every header, the Origin among them.
  auto client = server_->client();
  httplib::Headers headers = {{"Cookie", "session_token=" + *admin_token_},
                              {"Origin", "http://127.0.0.1:1"}};
  auto r = client->Post("/admin/users/create", headers, "username=evil&password=secret-pw1",
                        "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(user_id("evil"), -1);
  headers = {{"Cookie", "session_token=" + *admin_token_},
             {"Origin", "http://127.0.0.1:" + std::to_string(server_->port())}};
  r = client->Post("/admin/users/create", headers, "username=samesite&password=secret-pw1",
                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_NE(user_id("samesite"), -1);
}

TEST_F(Admin, FirmBrandingAndLogo) {
  auto client = server_->client();
  httplib::Headers cookie = {{"Cookie", "session_token=" + *admin_token_}};
  // Each call sends a multipart form with the administrator's cookie; the items are taken by value
  // so each call can build its own list inline.
  auto save = [&](httplib::MultipartFormDataItems items) { return client->Post("/admin/firm-settings", cookie, items); };

  // The firm name has spaces around it and '&', '<', '>' inside; the store later holds it trimmed
  // and the pages show it escaped.
  httplib::MultipartFormDataItems first = {
      {"firm_name", "  Mehta & Co <CA>  ", "", ""}, {"designation", "Chartered Accountants", "", ""},
      {"registration_number", "FRN 123456W", "", ""}, {"website", "https://mehta.example", "", ""},
      {"logo_file", kPng, "logo.png", "image/png"}};
  auto r = save(first);
  ASSERT_TRUE(r);
  EXPECT_EQ(location_text(r), "/admin/firm-settings?message=Firm branding saved — will appear on all printed pages");
  // The log holds the name trimmed and unescaped.
  EXPECT_NE(server_->output().find("[BRANDING] Updated by admin: Mehta & Co <CA>"), std::string::npos);

  auto logo = server_->get("/firm-logo", *admin_token_);
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->status, 200);
  // The logo comes back byte for byte as uploaded, with its image type and nosniff so a browser
  // keeps to the declared type.
  EXPECT_EQ(logo->body, kPng);
  EXPECT_EQ(header(logo, "Content-Type"), "image/png");
  EXPECT_EQ(header(logo, "X-Content-Type-Options"), "nosniff");

  // Pages carry the letterhead, link the logo and never inline it.
  auto page = server_->get("/admin/users", *admin_token_);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Mehta &amp; Co &lt;CA&gt;"), std::string::npos);
  EXPECT_NE(page->body.find("src=\"/firm-logo\""), std::string::npos);
  // Only the link to the logo is in the page, not its Base64 text.
  EXPECT_EQ(page->body.find(tarvelo::base64_encode(kPng)), std::string::npos);

  // Refusals write nothing of the save.
  struct Refusal {
    const char* field;
    std::string value;
    const char* error;
  } refusals[] = {
      {"logo_base64", "PHN2Zz48L3N2Zz4=", "Logo must be a PNG, JPEG, GIF or WebP image of at most 1 MB"},
      {"logo_base64", "data:image/gif;base64," + tarvelo::base64_encode(kPng),
       "Logo must be a PNG, JPEG, GIF or WebP image of at most 1 MB"},
      {"logo_base64", "not base64!", "Logo must be a PNG, JPEG, GIF or WebP image of at most 1 MB"},
      {"logo_base64", tarvelo::base64_encode(kPng + std::string(1024 * 1024, 'x')),
       "Logo must be a PNG, JPEG, GIF or WebP image of at most 1 MB"},
      {"website", "javascript:alert(1)", "Website must be an http:// or https:// address"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.field);
    r = save({{"firm_name", "Changed", "", ""}, {c.field, c.value, "", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(location_text(r), std::string("/admin/firm-settings?error=") + c.error);
  }
  auto db = store::open_db(server_->db_path());
  auto rows = store::query(db, "SELECT firm_name, logo_base64 FROM firm_branding");
  // One branding row, replaced on each save rather than added to.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["firm_name"], "Mehta & Co <CA>");

  // A save without a logo keeps the stored one; the other fields are replaced.
  r = save({{"firm_name", "Mehta Associates", "", ""}});
  ASSERT_TRUE(r);
  rows = store::query(db, "SELECT firm_name, designation, logo_base64 FROM firm_branding");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["firm_name"], "Mehta Associates");
  EXPECT_EQ(rows[0]["designation"], "");
  EXPECT_EQ(rows[0]["logo_base64"], "data:image/png;base64," + tarvelo::base64_encode(kPng));

  // An URL-encoded form with a bare Base64 logo is taken as sent.
  r = server_->post_form("/admin/firm-settings", "firm_name=Plain&logo_base64=" + form_escape(tarvelo::base64_encode("GIF89a-tiny")),
                         *admin_token_);
  ASSERT_TRUE(r);
  // "message=" must follow the "/admin/firm-settings?" prefix directly, at offset 21, so the save
  // succeeded instead of redirecting with an error.
  EXPECT_EQ(header(r, "Location").find("message="), std::string("/admin/firm-settings?").size());
  logo = server_->get("/firm-logo", *admin_token_);
  ASSERT_TRUE(logo);
  // With no type sent, the served type comes from the bytes, which begin as a GIF header.
  EXPECT_EQ(header(logo, "Content-Type"), "image/gif");
}

}  // namespace
}  // namespace tarvelo::itest
