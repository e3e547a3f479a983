// The landing page, waitlist signups and the privacy page over real HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config.hpp"
#include "harness.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::ordered_json;

// Joins the fields as k=v pairs separated by "&". Only the values are URL-encoded, so the keys
// must be plain.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (auto& [k, v] : fields) body += (body.empty() ? "" : "&") + k + "=" + web::url_encode(v);
  return body;
}

// A signup that passes every check. The message keeps leading spaces and a newline to show it is
// stored untrimmed, and the "&" in the firm name tests value encoding.
std::vector<std::pair<std::string, std::string>> good_fields(const std::string& email) {
  return {{"name", "Asha Rao"},   {"email", email},           {"phone", "9876543210"},
          {"firm_name", "Rao & Co"}, {"num_clients", "11-50"}, {"would_pay", "No, too expensive"},
          {"message", "  see you\n"}, {"consent", "1"}};
}

class Landing : public ::testing::Test {
 protected:
  // Builds a temporary home that links to the checkout's templates and static folders and holds
  // its own privacy file. The privacy test can then rename that file without touching the
  // checkout.
  static void SetUpTestSuite() {
    home_ = new std::filesystem::path(make_temp_dir("tarvelo-site-home"));
    std::string checkout = load_config().BASE_DIR;
    std::filesystem::create_directory_symlink(checkout + "/templates", *home_ / "templates");
    std::filesystem::create_directory_symlink(checkout + "/static", *home_ / "static");
    // The policy text holds markup and "&" so the privacy page can be checked for escaping.
    std::ofstream(*home_ / "PRIVACY_POLICY.txt") << "We keep <script>alert(1)</script> & nothing else.\n";
    server_ = new Server({{"TARVELO_HOME", home_->string()}});
  }
  static void TearDownTestSuite() {
    delete server_;
    // remove_all removes the symlinks themselves and does not follow them into the checkout's
    // folders.
    std::filesystem::remove_all(*home_);
    delete home_;
  }
  // POSTs the signup form as if from `address` (through a trusted proxy hop).
  static httplib::Result signup(const std::vector<std::pair<std::string, std::string>>& fields,
                                const std::string& address = "198.51.100.7") {
    // Every signup carries a forwarded address. Tests that depend on per-address limits pass their
    // own address.
    httplib::Headers headers{{"X-Forwarded-For", address}};
    return server_->client()->Post("/waitlist", headers, form_body(fields), "application/x-www-form-urlencoded");
  }
  // Opens a new connection on each call, so the count includes every row the server has committed.
  static int64_t rows() {
    auto db = store::open_db(server_->db_path());
    return db.execAndGet("SELECT COUNT(*) FROM waitlist").getInt64();
  }
  static Server* server_;
  static std::filesystem::path* home_;
};
Server* Landing::server_ = nullptr;
std::filesystem::path* Landing::home_ = nullptr;

TEST_F(Landing, PageShowsCountVersionAndLabelledForm) {
  auto r = server_->get("/landing");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The fragments cover the waitlist count, the version notice with its store link, labels tied to
  // input ids, the ten-digit phone pattern, a pricing option and the viewport meta tag.
  for (const char* part : {"firms have joined the waitlist", "Tarvelo 1.1.3 is in the Microsoft Store",
                           "https://apps.microsoft.com/", "<label for=\"f-name\">", "id=\"f-name\"",
                           "<label for=\"f-phone\">", "pattern=\"[0-9]{10}\"", "value=\"No, too expensive\"",
                           "name=\"viewport\" content=\"width=device-width"}) {
    EXPECT_NE(r->body.find(part), std::string::npos) << part;
  }
  // No scripts at all, and nothing fetched from another site.
  EXPECT_EQ(r->body.find("<script"), std::string::npos);
  // No script, image or font is loaded from a remote address.
  EXPECT_EQ(r->body.find("src=\"http"), std::string::npos);
  EXPECT_EQ(r->body.find("href=\"https://fonts"), std::string::npos);
}

TEST_F(Landing, RefusedSignupListsEveryFailureKeepsValuesAndStoresNothing) {
  int64_t before = rows();
  // The name is markup padded with spaces and still long enough to pass the name check. Every
  // other field is invalid or missing.
  auto r = signup({{"name", " <script>x</script> "}, {"email", "nobody"}, {"phone", "98765-43210"},
                   {"message", "<b>hi</b>"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  size_t alert = r->body.find("role=\"alert\"");
  ASSERT_NE(alert, std::string::npos);
  // The alert block must come before the form.
  EXPECT_LT(alert, r->body.find("<form"));
  size_t at = alert;
  for (const char* message : {"Valid email is required", "10-digit phone number is required",
                              "Firm/company name is required", "Number of clients is required",
                              "Pricing feedback is required", "Consent is required"}) {
    // Each message is searched for from where the previous one was found, so the messages must
    // appear in this order.
    size_t next = r->body.find(message, at);
    EXPECT_NE(next, std::string::npos) << message;
    at = next;
  }
  EXPECT_EQ(r->body.find("Full name is required"), std::string::npos);  // the name was long enough
  // Refused values are echoed back escaped. The name comes back trimmed, and the phone comes back
  // as typed, dash included.
  EXPECT_NE(r->body.find("value=\"&lt;script&gt;x&lt;/script&gt;\""), std::string::npos);
  EXPECT_NE(r->body.find("value=\"98765-43210\""), std::string::npos);
  EXPECT_NE(r->body.find("&lt;b&gt;hi&lt;/b&gt;</textarea>"), std::string::npos);
  EXPECT_EQ(r->body.find("<script>x"), std::string::npos);
  EXPECT_EQ(rows(), before);
}

TEST_F(Landing, GoodSignupThenDuplicateInAnotherCase) {
  int64_t before = rows();
  // A separate address keeps this signup out of the flood test's count.
  auto r = signup(good_fields("first@example.in"), "198.51.100.20");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("you are on the list"), std::string::npos);
  EXPECT_EQ(rows(), before + 1);
  // Here the number in the log equals the new row count.
  EXPECT_NE(server_->output().find("[WAITLIST] #" + std::to_string(before + 1) +
                                   " New signup: Asha Rao (first@example.in) - Rao & Co - would pay: No, too expensive"),
            std::string::npos);
  auto landing = server_->get("/landing");
  ASSERT_TRUE(landing);
  EXPECT_NE(landing->body.find("<strong>" + std::to_string(before + 1) + "</strong> firms have joined"),
            std::string::npos);
  auto db = store::open_db(server_->db_path());
  json row = store::query_one(db, "SELECT * FROM waitlist WHERE email = 'first@example.in'");
  // The message is stored exactly as sent, leading spaces and newline included.
  EXPECT_EQ(row["message"], "  see you\n");
  // The timestamp holds at least a date and a time to the second.
  EXPECT_EQ(row["created_at"].get<std::string>().size() >= 19, true);

  // Only the case and the surrounding spaces differ. The email is treated as a duplicate, so it
  // gets the same success page and adds no row.
  auto again = signup(good_fields("  FIRST@Example.IN "), "198.51.100.21");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_NE(again->body.find("you are on the list"), std::string::npos);
  EXPECT_EQ(rows(), before + 1);
}

TEST_F(Landing, FloodFromOneAddressStopsAtFive) {
  const std::string address = "203.0.113.77";
  // Refusals and duplicates do not count against the address.
  signup({{"name", "x"}}, address);
  // One refused signup and one duplicate come from this address first. The five that follow all
  // pass, which shows that neither of them was counted.
  signup(good_fields("first@example.in"), address);
  int64_t before = rows();
  for (int i = 0; i < 5; ++i) {
    auto r = signup(good_fields("flood" + std::to_string(i) + "@example.in"), address);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << i;
  }
  // The sixth good signup is refused with 429, and the form is refilled with its values.
  auto refused = signup(good_fields("flood5@example.in"), address);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_NE(refused->body.find("Too many signups from your network. Please try again later."), std::string::npos);
  EXPECT_NE(refused->body.find("value=\"flood5@example.in\""), std::string::npos);
  EXPECT_EQ(rows(), before + 5);
  // Another address is untouched.
  auto other = signup(good_fields("flood5@example.in"), "203.0.113.78");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(rows(), before + 6);
}

// A field past the frame's 4 KiB cap answers 400; a body past its 8 KiB cap
// answers 413. Neither stores anything.
TEST_F(Landing, OversizedNameIsRefused) {
  // A 5 KiB name keeps the body under 8 KiB but puts one field over 4 KiB, which gives 400. A 10
  // KiB name puts the body over 8 KiB, which gives 413.
  for (auto [size, status] : {std::pair{5 * 1024, 400}, std::pair{10 * 1024, 413}}) {
    auto fields = good_fields("big@example.in");
    fields[0].second = std::string(size, 'n');
    auto r = signup(fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << size;
  }
  auto db = store::open_db(server_->db_path());
  EXPECT_TRUE(store::query_one(db, "SELECT 1 FROM waitlist WHERE email = 'big@example.in'").is_null());
}

TEST_F(Landing, PrivacyPageShowsTheFileEscapedAndFailsWithoutIt) {
  auto r = server_->get("/privacy");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<title>Tarvelo — Privacy Policy</title>"), std::string::npos);
  EXPECT_NE(r->body.find("<pre class=\"policy\">We keep &lt;script&gt;alert(1)&lt;/script&gt; &amp; nothing else."),
            std::string::npos);
  // The file is renamed away for a single request and restored before any assertion runs. A failed
  // assertion therefore cannot leave the shared home without its policy.
  std::filesystem::rename(*home_ / "PRIVACY_POLICY.txt", *home_ / "policy.bak");
  auto missing = server_->get("/privacy");
  std::filesystem::rename(*home_ / "policy.bak", *home_ / "PRIVACY_POLICY.txt");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 500);
}

}  // namespace
}  // namespace tarvelo::itest

namespace tarvelo::itest {
namespace {

// The namespaces are reopened, but this test still belongs to the Landing suite and shares its
// server and store.
TEST_F(Landing, CampaignsWithoutMailSettingsAndWithoutAdministrator) {
  std::string admin = server_->login("admin", "quilp905");
  // Without a session, the campaign action redirects to the login page.
  auto visitor = server_->post_form("/admin/waitlist/blast", "dry_run=1");
  ASSERT_TRUE(visitor);
  EXPECT_EQ(visitor->status, 303);
  EXPECT_EQ(location_text(visitor), "/login");
  // With no emailed recipients, the apology action returns to the waitlist page with its status in
  // the query string.
  EXPECT_EQ(location_text(server_->post_form("/admin/waitlist/apology", "", admin)),
            "/admin/waitlist?status=No sent recipients found");
  // On the wire the message is URL-encoded ("+" as %2B, blanks as %20).
  std::string body = "only_unsent=1";
  // A raw request shows the Location header byte for byte, so the encoding of the status text can
  // be checked.
  std::string raw = raw_request(server_->port(), "POST /admin/waitlist/blast HTTP/1.1\r\nHost: localhost\r\nCookie: session_token=" +
                                                     admin + "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                     "Content-Length: " + std::to_string(body.size()) +
                                                     "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_NE(raw.find("Location: /admin/waitlist?status=SMTP%20not%20configured%20%28NOTIFY_EMAIL%20%2B%20SMTP_PASS%20env"),
            std::string::npos)
      << raw;
  // The status text is shown as text, whatever it holds.
  auto page = server_->get("/admin/waitlist?status=" + web::url_encode("<script>alert(1)</script>"), admin);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page->body.find("<script>alert(1)"), std::string::npos);
  // No campaign has been sent, so the page reports that none have been emailed yet.
  EXPECT_NE(page->body.find("pending · 0 already emailed"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::itest
