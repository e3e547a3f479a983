// Feedback tickets: reading, cuts, numbering, the page tag, the per-machine
// rule and the forwarder's retry waits.
#include <gtest/gtest.h>

#include "common/local_time.hpp"
#include "site/feedback.hpp"
#include "site/forwarder.hpp"
#include "test_support.hpp"

namespace tarvelo::site {
namespace {

// Runs the local or remote reader on body and returns the FeedbackRefusal message, also requiring
// status 400. An accepted body gives "", and any other exception escapes to the test.
std::string refusal_of(std::string_view body, bool remote) {
  try {
    if (remote) read_remote_ticket(body);
    else read_local_ticket(body);
  } catch (const FeedbackRefusal& r) {
    EXPECT_EQ(r.status, 400);
    return r.what();
  }
  return "";
}

TEST(FeedbackInput, Refusals) {
  std::string at_limit = "{\"description\": \"" + std::string(kMaxDescriptionCharacters, 'x') + "\"}";
  std::string over_limit = "{\"description\": \"" + std::string(kMaxDescriptionCharacters + 1, 'x') + "\"}";
  // The limit counts characters, not bytes. hindi_limit is exactly at the limit in characters but
  // three times as long in bytes, and it must still be accepted.
  std::string hindi_limit;
  for (size_t i = 0; i < kMaxDescriptionCharacters; ++i) hindi_limit += "अ";  // 15,000 bytes, 5,000 characters
  // local and remote hold each reader's expected message, and "" means the body is accepted. The
  // two readers word only the missing-description refusal differently.
  struct Case {
    std::string body;
    const char* local;
    const char* remote;
  } cases[] = {
      {"not json", "Invalid JSON", "Invalid JSON"},
      {"[1, 2]", "Invalid JSON", "Invalid JSON"},
      {"\"text\"", "Invalid JSON", "Invalid JSON"},
      {"{}", "Description is required", "Description required"},
      {"{\"description\": \"   \\n \"}", "Description is required", "Description required"},
      {"{\"description\": 42}", "Description is required", "Description required"},
      {"{\"description\": [\"a\"]}", "Description is required", "Description required"},
      {at_limit, "", ""},
      {"{\"description\": \"" + hindi_limit + "\"}", "", ""},
      {over_limit, "Description too long", "Description too long"},
  };
  // JSON that is not an object is "Invalid JSON". A description that is absent, blank after
  // trimming, a number or an array counts as missing. at_limit passes, and over_limit, one
  // character longer, is refused.
  for (auto& c : cases) {
    // The failure message shows only the first 40 bytes of the body, since some bodies are
    // thousands of characters long.
    EXPECT_EQ(refusal_of(c.body, false), c.local) << c.body.substr(0, 40);
    EXPECT_EQ(refusal_of(c.body, true), c.remote) << c.body.substr(0, 40);
  }
}

TEST(FeedbackInput, TrimsCutsAndTreatsNonTextAsMissing) {
  std::string hindi_60;
  for (int i = 0; i < 60; ++i) hindi_60 += "क";
  // Each field tests one rule: trimming, a cut counted in characters, or a non-string value read
  // as an empty one.
  json body{{"description", "  crash on P&L  "}, {"category", "  " + hindi_60 + " "}, {"page", std::string(250, 'p')},
            {"company_name", 7},   {"email", nullptr},   {"machine_id", std::string(130, 'm')},
            {"version", std::string(40, 'v')}, {"username", std::string(70, 'u')}, {"display_name", true}};
  RemoteTicket r = read_remote_ticket(body.dump());
  EXPECT_EQ(r.ticket.description, "crash on P&L");
  // The blanks are trimmed first, then 50 of the 60 letters are kept. Each letter is three UTF-8
  // bytes, hence 150 bytes.
  EXPECT_EQ(r.ticket.category, hindi_60.substr(0, 50 * 3));  // 50 characters, never a split one
  EXPECT_EQ(r.ticket.page, std::string(200, 'p'));
  // A number, a null and, on display_name, a boolean all become empty strings instead of failing
  // the read.
  EXPECT_EQ(r.ticket.company_name, "");
  EXPECT_EQ(r.ticket.email, "");
  // The remote fields are cut to 128, 32 and 64 of one repeated ASCII letter, so here bytes and
  // characters agree.
  EXPECT_EQ(r.machine_id.size(), 128u);
  EXPECT_EQ(r.version.size(), 32u);
  EXPECT_EQ(r.username.size(), 64u);
  EXPECT_EQ(r.display_name, "");
  Ticket local = read_local_ticket(R"({"description": "x", "category": "  "})");
  // The local reader puts "general" in place of a blank category.
  EXPECT_EQ(local.category, "general");
}

TEST(FeedbackNames, NumbersTitlesAndPageTags) {
  // Numbers below 10000 are padded to four digits, while wider numbers are written in full, so
  // 10000 gives TR-10000.
  EXPECT_EQ(ticket_number(1), "TR-0001");
  EXPECT_EQ(ticket_number(42), "TR-0042");
  EXPECT_EQ(ticket_number(10000), "TR-10000");
  EXPECT_EQ(ticket_number(12345), "TR-12345");
  // Titles split at underscores and capitalise each word while lower-casing the rest, so "BUG"
  // gives "Bug".
  EXPECT_EQ(category_title("feature_request"), "Feature Request");
  EXPECT_EQ(category_title("custom_report"), "Custom Report");
  EXPECT_EQ(category_title("in_progress"), "In Progress");
  EXPECT_EQ(category_title("BUG"), "Bug");

  RemoteTicket r;
  r.ticket.page = "/dashboard?company_id=3";
  r.machine_id = "0123456789abcdefXYZ";
  r.version = "1.1.6";
  r.username = "ravi";
  // The tag holds the version, the first 12 characters of the machine id and the username,
  // followed by a blank and the page.
  EXPECT_EQ(tagged_page(r), "[REMOTE v1.1.6 mid=0123456789ab u=ravi] /dashboard?company_id=3");
  r.version = "";
  r.username = "";
  // An empty version shows as "v?", and an empty username drops the u= field entirely.
  EXPECT_EQ(tagged_page(r), "[REMOTE v? mid=0123456789ab] /dashboard?company_id=3");
  r.ticket.page = std::string(600, 'x');
  // The whole tagged page, tag included, is cut to 500 characters.
  EXPECT_EQ(tagged_page(r).size(), 500u);
}

TEST(Forwarder, RetryWaitsDoubleUpToHalfAnHour) {
  // Attempt n waits 30 × 2^(n−1) seconds, capped at 1800. Attempt 3 gives 120, attempt 7 would
  // give 1920 and is capped, and attempt 60 still gives 1800.
  EXPECT_EQ(retry_delay(1).count(), 30);
  EXPECT_EQ(retry_delay(2).count(), 60);
  EXPECT_EQ(retry_delay(3).count(), 120);
  EXPECT_EQ(retry_delay(7).count(), 1800);
  EXPECT_EQ(retry_delay(60).count(), 1800);
}

class FeedbackStore : public testing::StoreTest {};

// 9999 rows are inserted straight into the table, all with ticket id 'x', so the next number can
// only come from the row count: 9999 + 1 gives TR-10000.
TEST_F(FeedbackStore, NumbersFollowTheCountAndTheOutboxEntryIsWrittenWithTheTicket) {
  {
    auto db = store::get_db();
    // One transaction makes the 9999 inserts a single commit.
    SQLite::Transaction t(db);
    SQLite::Statement insert(db, "INSERT INTO feature_requests (ticket_id, description, created_at) VALUES ('x', 'd', '2026-01-01T00:00:00')");
    for (int i = 0; i < 9999; ++i) {
      insert.exec();
      // reset lets the prepared INSERT run again.
      insert.reset();
    }
    t.commit();
  }
  Ticket t{"Slow ledger page", "bug", "/reports/ledgers", "Alpha", ""};
  StoredTicket stored = store_ticket(t, json{{"machine_id", "abc"}, {"version", "1.1.6"}});
  EXPECT_EQ(stored.ticket_id, "TR-10000");
  auto db = store::get_db();
  json row = store::query_one(db, "SELECT * FROM feature_requests WHERE ticket_id = 'TR-10000'");
  // The empty email is stored as NULL in the ticket row but as "" in the outbox payload.
  EXPECT_TRUE(row["email"].is_null());
  EXPECT_EQ(row["status"], "open");
  json outbox = store::query_one(db, "SELECT * FROM feedback_outbox");
  ASSERT_FALSE(outbox.is_null());
  EXPECT_EQ(outbox["ticket_id"], "TR-10000");
  EXPECT_EQ(outbox["status"], "pending");
  json payload = json::parse(outbox["payload"].get<std::string>());
  EXPECT_EQ(payload["description"], "Slow ledger page");
  // The extra JSON passed to store_ticket is merged into the outbox payload.
  EXPECT_EQ(payload["machine_id"], "abc");
  EXPECT_EQ(payload["email"], "");
  // A ticket stored without that extra JSON still takes the next number but adds no outbox entry,
  // so the count stays at 1.
  EXPECT_EQ(store_ticket(t).ticket_id, "TR-10001");
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM feedback_outbox").getInt(), 1);
}

TEST_F(FeedbackStore, MachineRuleMatchesTheIdLiterallyWithinFiveSeconds) {
  auto now = clock::now();
  auto db = store::get_db();
  // add writes a row with a tagged page and a creation time in local ISO form.
  auto add = [&](const std::string& page, clock::time_point at) {
    store::execute(db, "INSERT INTO feature_requests (ticket_id, page, description, created_at) VALUES ('t', ?, 'd', ?)",
                   page, local_iso(at));
  };
  add("[REMOTE v1 mid=aaaaaaaaaaaa] /x", now - std::chrono::seconds(2));
  add("[REMOTE v1 mid=bbbbbbbbbbbb] /x", now - std::chrono::seconds(8));
  add("[REMOTE v1 mid=c_c%cccccccc] /x", now - std::chrono::seconds(1));
  // Only the first 12 characters of the id are compared, so the trailing ZZZ is ignored. The row
  // is 2 seconds old, inside the five-second window.
  EXPECT_TRUE(machine_sent_recently("aaaaaaaaaaaaZZZ", now));
  // That row is 8 seconds old.
  EXPECT_FALSE(machine_sent_recently("bbbbbbbbbbbb", now));
  EXPECT_FALSE(machine_sent_recently("", now));
  EXPECT_FALSE(machine_sent_recently("%", now));       // no wildcard
  // A literal match: read as a LIKE pattern, "a_aaaaaaaaaa" would match the all-a row. Meanwhile
  // the row whose id holds both _ and % is found.
  EXPECT_FALSE(machine_sent_recently("a_aaaaaaaaaa", now));
  EXPECT_TRUE(machine_sent_recently("c_c%cccccccc", now));
  // Four seconds later the a row is 6 seconds old and outside the window.
  EXPECT_FALSE(machine_sent_recently("aaaaaaaaaaaa", now + std::chrono::seconds(4)));
}

TEST(FeedbackNotices, LocalAndRemoteWording) {
  Ticket t{"Need a <script> report", "custom_report", "", "", ""};
  StoredTicket stored{"TR-0007", "2026-12-14T10:00:00"};
  MailMessage local = local_ticket_notice(t, stored, "ravi", "Ravi K", "team@tarvelo.in", "admin@tarvelo.in");
  // The subject keeps the raw category and the description as given, angle brackets included.
  EXPECT_EQ(local.subject, "Tarvelo [TR-0007] custom_report: Need a <script> report");
  EXPECT_EQ(local.to, "admin@tarvelo.in");
  EXPECT_EQ(local.reply_to, "team@tarvelo.in");
  // The text is compared up to "View all:". Absent email, company and page show placeholders, and
  // the category appears as its title.
  EXPECT_EQ(local.text.substr(0, local.text.find("View all:")),
            "New Custom Report — TR-0007\n\nFrom user: ravi (Ravi K)\nEmail: (not provided)\n"
            "Company: (none selected)\nPage: (unknown)\nSubmitted: 2026-12-14T10:00:00\n\n---\n"
            "Need a <script> report\n---\n\n");
  RemoteTicket r{t, "0123456789abcdef0123456789", "1.1.6", "ravi", ""};
  r.ticket.page = "/ask";
  // display_name is empty, so the username fills both parts of the From line.
  MailMessage remote = remote_ticket_notice(r, stored, "team@tarvelo.in", "admin@tarvelo.in");
  EXPECT_EQ(remote.subject, "Tarvelo [TR-0007] [REMOTE] custom_report: Need a <script> report");
  // The remote text adds (REMOTE) plus Version and Machine lines, and the 26-character machine id
  // is cut to 24.
  EXPECT_EQ(remote.text.substr(0, remote.text.find("Submitted:")),
            "New Custom Report — TR-0007 (REMOTE)\n\nFrom: ravi (ravi)\nEmail: (not provided)\nVersion: 1.1.6\n"
            "Machine: 0123456789abcdef01234567\nCompany: (none selected)\nPage: /ask\n");
}

}  // namespace
}  // namespace tarvelo::site
