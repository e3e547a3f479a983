// Waitlist signups: the validation table, trimming, character counting,
// duplicates and the running number.
#include <gtest/gtest.h>

#include "site/mail.hpp"
#include "site/signup.hpp"
#include "test_support.hpp"
#include "web/client_ip.hpp"
#include "web/rate_window.hpp"

namespace tarvelo::site {
namespace {

// A form that passes every check; each validation case changes part of it. The fields are name,
// email, phone, firm, clients, pricing answer, message and consent.
SignupForm good_form() {
  return SignupForm{"Asha Rao", "asha@example.in", "9876543210", "Rao & Co", "11-50", "No, too expensive", "", "1"};
}

// validate_signup returns these messages, one per failing field, in field order.
const char* const kName = "Full name is required";
const char* const kEmail = "Valid email is required";
const char* const kPhone = "10-digit phone number is required";
const char* const kFirm = "Firm/company name is required";
const char* const kClients = "Number of clients is required";
const char* const kPay = "Pricing feedback is required";
const char* const kConsent = "Consent is required";

// The name is counted in characters with a minimum of two: one Devanagari letter fails though it
// is three bytes, and two pass. A no-break space counts as a blank, and a line break anywhere in
// the name fails it.
TEST(SignupValidation, EachFieldWithItsMessage) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this function pointer.
    void (*change)(SignupForm&);
    std::vector<std::string> errors;
  } cases[] = {
      {"valid", [](SignupForm&) {}, {}},
      {"one-letter name", [](SignupForm& f) { f.name = "A"; }, {kName}},
      {"Devanagari letter is one character", [](SignupForm& f) { f.name = "अ"; }, {kName}},
      {"two Devanagari letters pass", [](SignupForm& f) { f.name = "अब"; }, {}},
      {"blank name after trimming", [](SignupForm& f) { f.name = " \t\u00a0 "; }, {kName}},
      {"name with a line break", [](SignupForm& f) { f.name = "Asha\r\nBcc: x@evil.test"; }, {kName}},
      {"no @", [](SignupForm& f) { f.email = "asha.example.in"; }, {kEmail}},
      {"no dot after @", [](SignupForm& f) { f.email = "asha@example"; }, {kEmail}},
      {"two @", [](SignupForm& f) { f.email = "a@b@example.in"; }, {kEmail}},
      {"blank inside", [](SignupForm& f) { f.email = "asha rao@example.in"; }, {kEmail}},
      {"CR LF inside", [](SignupForm& f) { f.email = "asha@example.in\r\nRCPT TO:<x@evil.test>"; }, {kEmail}},
      {"dot at the end only", [](SignupForm& f) { f.email = "asha@example."; }, {kEmail}},
      {"trailing dot after a good one", [](SignupForm& f) { f.email = "asha@example.in."; }, {}},
      {"phone with spaces", [](SignupForm& f) { f.phone = "98765 43210"; }, {kPhone}},
      {"phone with dashes", [](SignupForm& f) { f.phone = "98765-43210"; }, {kPhone}},
      {"phone with country prefix", [](SignupForm& f) { f.phone = "+919876543210"; }, {kPhone}},
      {"nine digits", [](SignupForm& f) { f.phone = "987654321"; }, {kPhone}},
      {"Devanagari digits", [](SignupForm& f) { f.phone = "९८७६५४३२१०"; }, {kPhone}},
      {"phone padded with blanks passes", [](SignupForm& f) { f.phone = " 9876543210 "; }, {}},
      {"firm empty", [](SignupForm& f) { f.firm_name = "   "; }, {kFirm}},
      {"clients empty", [](SignupForm& f) { f.num_clients = ""; }, {kClients}},
      {"pricing empty", [](SignupForm& f) { f.would_pay = ""; }, {kPay}},
      {"pricing with a control character", [](SignupForm& f) { f.would_pay = "Yes\x07"; }, {kPay}},
      {"consent unticked, all else valid", [](SignupForm& f) { f.consent = ""; }, {kConsent}},
      {"everything missing: all seven in order", [](SignupForm& f) { f = SignupForm{}; },
       {kName, kEmail, kPhone, kFirm, kClients, kPay, kConsent}},
  };
  // An email needs exactly one @, no blanks or line breaks, and a dot followed by more text after
  // the @. So "asha@example." fails, while a trailing dot after "example.in" passes. The phone
  // must be exactly ten ASCII digits once trimmed; spaces, dashes, a country prefix and Devanagari
  // digits fail. An empty form gives all seven messages in order.
  for (auto& c : cases) {
    SignupForm form = good_form();
    // Each case starts from a fresh valid form.
    c.change(form);
    EXPECT_EQ(validate_signup(form), c.errors) << c.what;
  }
}

TEST(SignupValidation, AddressLengthLimit) {
  std::string domain = "@example.in";
  SignupForm form = good_form();
  form.email = std::string(254 - domain.size(), 'a') + domain;
  // As with mail_address_ok, the address may be 254 bytes but not 255.
  EXPECT_TRUE(validate_signup(form).empty());
  form.email = std::string(255 - domain.size(), 'a') + domain;
  EXPECT_EQ(validate_signup(form), std::vector<std::string>{kEmail});
}

TEST(SignupValidation, TrimsFourFieldsAndKeepsTheRestAsSent) {
  SignupForm form{"  Asha Rao \n", " asha@example.in ", " 9876543210", "\tRao & Co ", " 11-50 ", " Maybe ",
                  "  hello\n  ", "1"};
  // " 11-50 " and " Maybe " pass as they are, yet only name, email, phone and firm are trimmed in
  // place.
  EXPECT_TRUE(validate_signup(form).empty());
  EXPECT_EQ(form.name, "Asha Rao");
  EXPECT_EQ(form.email, "asha@example.in");
  EXPECT_EQ(form.phone, "9876543210");
  EXPECT_EQ(form.firm_name, "Rao & Co");
  EXPECT_EQ(form.num_clients, " 11-50 ");
  EXPECT_EQ(form.would_pay, " Maybe ");
  EXPECT_EQ(form.message, "  hello\n  ");
}

class SignupStore : public testing::StoreTest {};

TEST_F(SignupStore, RunningNumberAndDuplicatesInAnyCase) {
  SignupForm first = good_form();
  // store_signup returns the running number of the new row.
  EXPECT_EQ(store_signup(first), 1);
  SignupForm second = good_form();
  second.email = "ravi@example.in";
  EXPECT_EQ(store_signup(second), 2);
  SignupForm again = good_form();
  again.email = "ASHA@Example.IN";
  // A duplicate email, compared without regard to case, gives nullopt and adds no row, so the
  // count stays at 2.
  EXPECT_EQ(store_signup(again), std::nullopt);
  EXPECT_EQ(waitlist_count(), 2);
  auto db = store::open_db(db_path());
  json row = store::query_one(db, "SELECT * FROM waitlist WHERE id = 1");
  // Fields absent from the form are stored with fixed values, and consent is stored as 1.
  EXPECT_EQ(row["software_used"], "Tally");
  EXPECT_EQ(row["source"], "landing");
  EXPECT_EQ(row["consent"], 1);
  EXPECT_EQ(row["would_pay"], "No, too expensive");
}

TEST(SignupNotice, SubjectAndBody) {
  // from and to are both the one address passed in.
  MailMessage m = signup_notice(good_form(), 7, "team@tarvelo.in");
  EXPECT_EQ(m.from, "team@tarvelo.in");
  EXPECT_EQ(m.to, "team@tarvelo.in");
  EXPECT_EQ(m.subject, "Tarvelo Waitlist #7: Asha Rao (Rao & Co)");
  // An empty message still gets its Message line.
  EXPECT_EQ(m.text,
            "New Tarvelo Waitlist Signup #7!\n\nName: Asha Rao\nEmail: asha@example.in\nPhone: 9876543210\n"
            "Firm: Rao & Co\nClients: 11-50\nWould Pay: No, too expensive\nMessage: \n");
}

TEST(RateWindow, CeilingPerKeySlidesAndGivesBack) {
  // At most two takes per key within any 600-second span.
  web::RateWindow window(2, std::chrono::seconds(600));
  auto t0 = clock::time_point{} + std::chrono::hours(1000);
  EXPECT_TRUE(window.try_take("a", t0));
  EXPECT_TRUE(window.try_take("a", t0 + std::chrono::seconds(1)));
  EXPECT_FALSE(window.try_take("a", t0 + std::chrono::seconds(2)));
  // Keys are counted separately, so b is not held back by a.
  EXPECT_TRUE(window.try_take("b", t0 + std::chrono::seconds(2)));
  // give_back removes a's latest take, the one at t0 + 1, leaving the take at t0. The take at t0 +
  // 3 then joins it.
  window.give_back("a");
  EXPECT_TRUE(window.try_take("a", t0 + std::chrono::seconds(3)));
  // At t0 + 599 both takes are still inside, so a third is refused. At t0 + 600 the take at t0 no
  // longer counts. Had give_back removed the t0 take instead, the one at t0 + 1 would still block.
  EXPECT_FALSE(window.try_take("a", t0 + std::chrono::seconds(599)));
  EXPECT_TRUE(window.try_take("a", t0 + std::chrono::seconds(600)));  // the first left the window
}

TEST(ClientAddress, ProxyHeadersOnlyFromTrustedPeers) {
  // On a cloud deployment (no proxy list configured) loopback and private
  // peers may be the host's proxy; on a desktop only loopback is.
  struct Case {
    // Each case gives the peer, its headers, and the address expected on cloud and on desktop.
    const char* peer;
    std::vector<std::pair<const char*, const char*>> headers;
    const char* on_cloud;
    const char* on_desktop;
  } cases[] = {
      {"127.0.0.1", {{"fly-client-ip", " 203.0.113.9 "}, {"x-forwarded-for", "198.51.100.1"}}, "203.0.113.9", "203.0.113.9"},
      {"10.1.2.3", {{"x-forwarded-for", " 198.51.100.1 , 10.0.0.1"}, {"x-real-ip", "192.0.2.1"}}, "198.51.100.1", "10.1.2.3"},
      {"fdaa::3", {{"x-real-ip", "192.0.2.1"}}, "192.0.2.1", "fdaa::3"},
      {"::ffff:192.168.1.4", {{"fly-client-ip", "  "}, {"x-real-ip", "192.0.2.7"}}, "192.0.2.7", "::ffff:192.168.1.4"},
      {"::1", {{"x-real-ip", "192.0.2.8"}}, "192.0.2.8", "192.0.2.8"},
      {"127.0.0.1", {}, "127.0.0.1", "127.0.0.1"},
      {"203.0.113.50", {{"fly-client-ip", "1.2.3.4"}, {"x-forwarded-for", "1.2.3.4"}}, "203.0.113.50", "203.0.113.50"},
      {"172.32.0.1", {{"x-real-ip", "1.2.3.4"}}, "172.32.0.1", "172.32.0.1"},
  };
  // On cloud, loopback, private IPv4, IPv6 unique-local and IPv4-mapped private peers are trusted,
  // but a public peer and one just outside the private IPv4 ranges are not. On desktop only
  // loopback is trusted. From a trusted peer, the first header of case one wins over
  // x-forwarded-for, and a blank header is skipped. The leftmost x-forwarded-for entry beats
  // x-real-ip, and values are trimmed. For an untrusted peer, its own address is used.
  for (auto& c : cases) {
    httplib::Request request;
    request.remote_addr = c.peer;
    for (auto& [k, v] : c.headers) request.headers.emplace(k, v);
    // forwarding_trusted decides from the peer, the cloud flag and the named proxies; client_ip_of
    // believes the headers only when told to.
    EXPECT_EQ(web::client_ip_of(request, web::forwarding_trusted(c.peer, true, {})).value_or("(none)"), c.on_cloud)
        << c.peer;
    EXPECT_EQ(web::client_ip_of(request, web::forwarding_trusted(c.peer, false, {})).value_or("(none)"), c.on_desktop)
        << c.peer;
    // The unit tests run as a desktop installation.
    EXPECT_EQ(web::get_client_ip(request).value_or("(none)"), c.on_desktop) << c.peer;
  }
  // With the proxy named, only it is believed.
  EXPECT_TRUE(web::forwarding_trusted("10.0.0.7", true, {"10.0.0.7"}));
  // The IPv4-mapped form of a named proxy matches it.
  EXPECT_TRUE(web::forwarding_trusted("::ffff:10.0.0.7", true, {"10.0.0.7"}));
  // Once proxies are named, another private peer is no longer trusted.
  EXPECT_FALSE(web::forwarding_trusted("10.0.0.8", true, {"10.0.0.7"}));
  // With false as the second argument, even the named proxy is not trusted.
  EXPECT_FALSE(web::forwarding_trusted("10.0.0.7", false, {"10.0.0.7"}));
  httplib::Request unknown;
  // A request with no peer address and no headers gives no address.
  EXPECT_EQ(web::get_client_ip(unknown), std::nullopt);
}

}  // namespace
}  // namespace tarvelo::site

#include "site/campaigns.hpp"

namespace tarvelo::site {
namespace {

TEST(CampaignGreeting, FirstWordOrThere) {
  // Takes the first word after any leading blanks; a no-break space ends a word like any other
  // blank. Empty or blank names give "there".
  EXPECT_EQ(greeting_name("Asha Rao"), "Asha");
  EXPECT_EQ(greeting_name("  Ravi\u00a0Kumar"), "Ravi");
  EXPECT_EQ(greeting_name("राव जी"), "राव");
  EXPECT_EQ(greeting_name(""), "there");
  EXPECT_EQ(greeting_name("   "), "there");
}

class CampaignSelection : public testing::StoreTest {};

TEST_F(CampaignSelection, FiltersCombineAndEmptyMeansNullOrBlank) {
  auto db = store::get_db();
  // Rows go in as c, a, b, d. a has an empty sent_at; b has an empty pricing answer and a sent_at;
  // c has NULLs; d answered Yes.
  store::execute(db,
                 "INSERT INTO waitlist (name, email, would_pay, created_at, sent_at) VALUES "
                 "('c', 'c@x.in', NULL, '2026-01-03', NULL), ('a', 'a@x.in', 'No, too expensive', '2026-01-01', ''), "
                 "('b', 'b@x.in', '', '2026-01-02', '2026-02-01'), ('d', 'd@x.in', 'Yes', '2026-01-04', NULL)");
  auto names = [](const std::vector<json>& rows) {
    std::string out;
    for (auto& r : rows) out += r["name"].get<std::string>();
    return out;
  };
  // With no filters all four come back in creation order, not insertion order.
  EXPECT_EQ(names(launch_selection({})), "abcd");
  // The first flag drops only b, the one row with a non-blank sent_at; a's empty string and c's
  // NULL both count as unsent.
  EXPECT_EQ(names(launch_selection({true, false, false})), "acd");
  // The second flag drops only a, the row with the too-expensive answer; b's blank and c's NULL
  // answers stay.
  EXPECT_EQ(names(launch_selection({false, true, false})), "bcd");
  // Both flags together drop both rows.
  EXPECT_EQ(names(launch_selection({true, true, false})), "cd");
  store::execute(db, "UPDATE waitlist SET sent_status = 'ok' WHERE name = 'b'");
  store::execute(db, "UPDATE waitlist SET sent_at = '2026-02-02', sent_status = 'timeout' WHERE name = 'd'");
  // After these updates only b, with status ok, is selected; d, which was sent but has status
  // timeout, is not.
  EXPECT_EQ(names(apology_selection()), "b");
}

}  // namespace
}  // namespace tarvelo::site

#include "store/row_counts.hpp"

namespace tarvelo::site {
namespace {

class KeptCounts : public testing::StoreTest {};

TEST_F(KeptCounts, FollowInsertsAndDeletesAndStartFromTheRowsAlreadyThere) {
  auto db = store::get_db();
  store::execute(db, "INSERT INTO waitlist (name, email) VALUES ('a', 'a@x.in'), ('b', 'b@x.in'), ('c', 'c@x.in')");
  store::execute(db, "DELETE FROM waitlist WHERE name = 'b'");
  // Three rows went in and one was deleted, so the kept count reads 2, matching waitlist_count.
  EXPECT_EQ(store::counted_rows(db, "waitlist"), 2);
  EXPECT_EQ(waitlist_count(), 2);
  // A store written before the counts existed: they start from its rows.
  db.exec("DROP TABLE row_counts");
  for (const char* trigger : {"waitlist_counted_insert", "waitlist_counted_delete", "feature_requests_counted_insert",
                              "feature_requests_counted_delete"}) {
    db.exec(std::string("DROP TRIGGER ") + trigger);
  }
  // With the table and triggers gone, these two rows go in uncounted.
  store::execute(db, "INSERT INTO feature_requests (description) VALUES ('x'), ('y')");
  // init_db rebuilds the counts from the rows present and restores the triggers, so the next
  // insert moves the waitlist count to 3.
  store::init_db();
  EXPECT_EQ(store::counted_rows(db, "waitlist"), 2);
  EXPECT_EQ(store::counted_rows(db, "feature_requests"), 2);
  store::execute(db, "INSERT INTO waitlist (name, email) VALUES ('d', 'd@x.in')");
  EXPECT_EQ(store::counted_rows(db, "waitlist"), 3);
}

}  // namespace
}  // namespace tarvelo::site
