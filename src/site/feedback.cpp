/*
 * Turns JSON feedback bodies into tickets, stores them, and builds the notice mails and the admin
 * list. read_local_ticket and read_remote_ticket both go through parse_object and read_ticket,
 * which refuse bad input with a FeedbackRefusal carrying a status such as 400 and a message.
 * store_ticket numbers and inserts a ticket and, when given a forward payload, queues it in
 * feedback_outbox inside the same transaction. machine_sent_recently looks for the "mid=" tag that
 * tagged_page writes into a page, and count_feedback and feedback_rows share the kTicketSearch
 * filter.
 */
#include "site/feedback.hpp"

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "common/unicode_text.hpp"
#include "export/cells.hpp"
#include "site/site_settings.hpp"
#include "site/paged_select.hpp"
#include "store/db.hpp"
#include "store/row_counts.hpp"

namespace tarvelo::site {
namespace {

using exports::first_characters;

json parse_object(std::string_view body) {
  // With exceptions off, malformed text yields a discarded value; like an array or a number, it
  // fails the object test and becomes a 400.
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) throw FeedbackRefusal(400, "Invalid JSON");
  return parsed;
}

// The trimmed text under `key`; empty when missing or not text.
std::string text_of(const json& body, const char* key, size_t limit = 0) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return "";
  std::string value = trim_space(it->get<std::string>());
  // A limit of 0 keeps the whole trimmed value; otherwise the value is cut, not refused.
  return limit ? first_characters(value, limit) : value;
}

Ticket read_ticket(const json& body, const char* required_message) {
  Ticket t;
  t.description = text_of(body, "description");
  // Only the description is required and checked for length, by character_count. The other fields
  // are cut quietly, and an empty category becomes "general".
  if (t.description.empty()) throw FeedbackRefusal(400, required_message);
  if (character_count(t.description) > kMaxDescriptionCharacters) {
    throw FeedbackRefusal(400, "Description too long");
  }
  t.category = text_of(body, "category", 50);
  if (t.category.empty()) t.category = "general";
  t.page = text_of(body, "page", 200);
  t.company_name = text_of(body, "company_name", 200);
  t.email = text_of(body, "email", 200);
  return t;
}

std::string or_text(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

// Any other status falls to grey, as any other category does in category_class.
const char* status_class(const std::string& status) {
  if (status == "open") return "yellow";
  if (status == "in_progress") return "blue";
  if (status == "resolved") return "green";
  return "grey";
}

const char* category_class(const std::string& category) {
  if (category == "bug") return "red";
  if (category == "feature_request") return "purple";
  if (category == "custom_report") return "blue";
  return "grey";
}

std::string text_column(const json& row, const char* key) {
  return row[key].is_string() ? row[key].get<std::string>() : "";
}

}  // namespace

Ticket read_local_ticket(std::string_view body) { return read_ticket(parse_object(body), "Description is required"); }

RemoteTicket read_remote_ticket(std::string_view body) {
  json parsed = parse_object(body);
  RemoteTicket remote;
  remote.ticket = read_ticket(parsed, "Description required");
  remote.machine_id = text_of(parsed, "machine_id", 128);
  remote.version = text_of(parsed, "version", 32);
  remote.username = text_of(parsed, "username", 64);
  remote.display_name = text_of(parsed, "display_name", 128);
  return remote;
}

// At least four digits, zero-padded: 7 gives "TR-0007", and 12345 gives "TR-12345".
std::string ticket_number(int64_t n) { return fmt::format("TR-{:04d}", n); }

// "feature_request" gives "Feature Request" and "BUG" gives "Bug". Any other character is copied
// and ends the word start, so "2fa_x" gives "2fa X".
std::string category_title(std::string_view category) {
  std::string out;
  bool word_start = true;
  for (char c : category) {
    if (c == '_' || c == ' ') {
      out.push_back(' ');
      word_start = true;
      continue;
    }
    if (c >= 'a' && c <= 'z' && word_start) c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z' && !word_start) c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
    word_start = false;
  }
  return out;
}

std::string tagged_page(const RemoteTicket& remote) {
  std::string tag = "[REMOTE v" + or_text(remote.version, "?") + " mid=" + first_characters(remote.machine_id, 12);
  if (!remote.username.empty()) tag += " u=" + remote.username;
  return first_characters(tag + "] " + remote.ticket.page, 500);
}

bool machine_sent_recently(const std::string& machine_id, clock::time_point now) {
  // Without an id, the search would be for "mid=" alone, which every tagged page contains.
  if (machine_id.empty()) return false;
  auto db = store::get_db();
  // Only the last few seconds matter: the index on created_at keeps this a
  // short range read whatever the number of tickets. instr() matches the
  // text literally ("%" and "_" are no wildcards).
  std::string since = local_iso(now - std::chrono::seconds(6));
  json newest = store::query_one(db,
                                 "SELECT created_at FROM feature_requests WHERE created_at >= ? "
                                 "AND instr(page, ?) > 0 ORDER BY created_at DESC LIMIT 1",
                                 since, "mid=" + first_characters(machine_id, 12));
  // No recent row, a non-string time, or one parse_local_iso cannot read all count as not recent.
  if (newest.is_null() || !newest["created_at"].is_string()) return false;
  auto created = parse_local_iso(newest["created_at"].get<std::string>());
  if (!created) return false;
  // Not now - created: the two may lie further apart than a duration holds.
  return *created > now - std::chrono::seconds(5);
}

StoredTicket store_ticket(const Ticket& t, const std::optional<json>& forward) {
  auto db = store::get_db();
  // IMMEDIATE takes the write lock before the count, so two tickets stored at once cannot draw the
  // same number; 41 rows give "TR-0042". If anything throws before commit, the Transaction rolls
  // back and neither the ticket nor the outbox row is kept.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  StoredTicket stored;
  stored.ticket_id = ticket_number(store::counted_rows(db, "feature_requests") + 1);
  stored.created_at = local_iso_now();
  SQLite::Statement insert(db,
                           "INSERT INTO feature_requests (ticket_id, company_name, page, category, description, "
                           "email, status, created_at) VALUES (?, ?, ?, ?, ?, ?, 'open', ?)");
  insert.bind(1, stored.ticket_id);
  insert.bind(2, t.company_name);
  insert.bind(3, t.page);
  insert.bind(4, t.category);
  insert.bind(5, t.description);
  // An empty email is stored as NULL, while the other empty fields are stored as empty text.
  if (t.email.empty()) insert.bind(6);
  else insert.bind(6, t.email);
  insert.bind(7, stored.created_at);
  insert.exec();
  if (forward) {
    json payload = json{{"description", t.description}, {"category", t.category}, {"page", t.page},
                        {"company_name", t.company_name}, {"email", t.email}};
    // Keys in forward override the ticket fields of the same name.
    for (auto& [key, value] : forward->items()) payload[key] = value;
    // next_try_at equals created_at, so the outbox row is due at once.
    store::execute(db,
                   "INSERT INTO feedback_outbox (ticket_id, payload, attempts, next_try_at, status, created_at) "
                   "VALUES (?, ?, 0, ?, 'pending', ?)",
                   stored.ticket_id, payload.dump(), stored.created_at, stored.created_at);
  }
  transaction.commit();
  return stored;
}

MailMessage local_ticket_notice(const Ticket& t, const StoredTicket& stored, const std::string& username,
                                const std::string& display_name, const std::string& sender, const std::string& to) {
  MailMessage m;
  m.from = sender;
  m.to = to;
  m.reply_to = sender;
  // The subject carries the raw category and the first 60 characters of the description; the body
  // uses the titled category and placeholders for empty fields.
  m.subject = "Tarvelo [" + stored.ticket_id + "] " + t.category + ": " + first_characters(t.description, 60);
  m.text = "New " + category_title(t.category) + " — " + stored.ticket_id + "\n\n" + "From user: " + username + " (" +
           display_name + ")\n" + "Email: " + or_text(t.email, "(not provided)") + "\n" +
           "Company: " + or_text(t.company_name, "(none selected)") + "\n" + "Page: " + or_text(t.page, "(unknown)") +
           "\n" + "Submitted: " + stored.created_at + "\n\n---\n" + t.description + "\n---\n\n" +
           "View all: " + cloud_service_url() + "/admin/feedback\n";
  return m;
}

MailMessage remote_ticket_notice(const RemoteTicket& r, const StoredTicket& stored, const std::string& sender,
                                 const std::string& to) {
  const Ticket& t = r.ticket;
  // Named by display name, then username, then "Unknown". The machine id shows 24 characters here,
  // against 12 in the page tag.
  std::string who = !r.display_name.empty() ? r.display_name : !r.username.empty() ? r.username : "Unknown";
  MailMessage m;
  m.from = sender;
  m.to = to;
  m.reply_to = sender;
  m.subject =
      "Tarvelo [" + stored.ticket_id + "] [REMOTE] " + t.category + ": " + first_characters(t.description, 60);
  m.text = "New " + category_title(t.category) + " — " + stored.ticket_id + " (REMOTE)\n\n" + "From: " + who + " (" +
           r.username + ")\n" + "Email: " + or_text(t.email, "(not provided)") + "\n" + "Version: " + r.version +
           "\n" + "Machine: " + first_characters(r.machine_id, 24) + "\n" +
           "Company: " + or_text(t.company_name, "(none selected)") + "\n" + "Page: " + or_text(t.page, "(unknown)") +
           "\n" + "Submitted: " + stored.created_at + "\n\n---\n" + t.description + "\n---\n\n" +
           "View all: " + cloud_service_url() + "/admin/feedback\n";
  return m;
}

namespace {

// Tickets whose number, category, status, description, email, page or
// company contains `:search` (instr: literal, ASCII case ignored on both
// sides). Left out without a search, so that a page reads its own rows only.
const char* const kTicketSearch =
    " WHERE instr(lower(COALESCE(ticket_id, '') || ' ' || COALESCE(category, '') || ' ' ||"
    " COALESCE(status, '') || ' ' || COALESCE(description, '') || ' ' || COALESCE(email, '') || ' ' ||"
    " COALESCE(page, '') || ' ' || COALESCE(company_name, '')), lower(:search)) > 0";

}  // namespace

TicketCounts count_feedback(std::string_view search) {
  auto db = store::get_db();
  TicketCounts counts;
  counts.total = store::query_one(db, "SELECT COUNT(*) AS n FROM feature_requests")["n"].get<int64_t>();
  // Without a search every ticket matches, so the second query is skipped.
  counts.matching = search.empty() ? counts.total
                                   : store::query_one(db, std::string("SELECT COUNT(*) AS n FROM feature_requests") +
                                                              kTicketSearch,
                                                      std::string(search))["n"]
                                         .get<int64_t>();
  return counts;
}

std::vector<json> feedback_rows(std::string_view search, int64_t limit, int64_t offset) {
  std::vector<json> rows = newest_first_page(
      "SELECT id, ticket_id, status, category, email, description, page, company_name, created_at "
      "FROM feature_requests",
      kTicketSearch, search, limit, offset);
  for (json& row : rows) {
    std::string ticket = text_column(row, "ticket_id");
    std::string status = or_text(text_column(row, "status"), "open");
    std::string category = or_text(text_column(row, "category"), "general");
    // A ticket without a number shows its row id, as "#17". An empty status or category counts as
    // "open" or "general" before it is titled and coloured.
    row["ticket_label"] = ticket.empty() ? "#" + std::to_string(row["id"].get<int64_t>()) : ticket;
    row["status_label"] = category_title(status);
    row["status_class"] = status_class(status);
    row["category_label"] = category_title(category);
    row["category_class"] = category_class(category);
    // An empty email, page or company shows as "-".
    row["email_shown"] = or_text(text_column(row, "email"), "-");
    row["page_shown"] = or_text(text_column(row, "page"), "-");
    row["company_shown"] = or_text(text_column(row, "company_name"), "-");
    row["date"] = first_characters(text_column(row, "created_at"), 16);
  }
  return rows;
}

}  // namespace tarvelo::site
