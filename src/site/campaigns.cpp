/*
 * Mails the waitlist's launch and apology campaigns and supplies the waitlist admin page's rows
 * and counts. Each run_*_campaign takes the process-wide campaign lock through CampaignRun,
 * selects its rows, reads the mail settings and hands the rows to mail_rows. mail_rows logs in
 * once and builds each message with a MessageBuilder that renders the mail templates. The launch
 * campaign's record callback writes each outcome back to the waitlist row; the apology's callback
 * only counts. g_progress is written under its own mutex during a run, read by campaign_progress
 * and reset when the CampaignRun ends.
 */
#include "site/campaigns.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/local_time.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "export/cells.hpp"
#include "site/site_settings.hpp"
#include "site/paged_select.hpp"
#include "store/db.hpp"
#include "web/render.hpp"

namespace tarvelo::site {
namespace {

using exports::first_characters;

// Only successful sends wait; failed and skipped rows move on at once.
constexpr std::chrono::milliseconds kPauseAfterSend{1000};

std::mutex g_campaign_mutex;  // held for the whole campaign
std::mutex g_progress_mutex;
CampaignProgress g_progress;

void set_progress(bool running, size_t done, size_t total) {
  std::lock_guard lock(g_progress_mutex);
  g_progress = CampaignProgress{running, done, total};
}

// A missing key or a non-string value, such as a NULL column, reads as an empty string.
std::string text_column(const json& row, const char* key) {
  return row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : "";
}

std::string trim_line(std::string text) {
  text = trim_space(text);
  return sanitize_header_text(text);
}

// kind picks the three templates; "launch" gives mail/launch_subject.txt, mail/launch.txt and
// mail/launch.html, all rendered with the same first_name and landing_url. The subject is trimmed
// and passed through sanitize_header_text, since it becomes a header line.
MailMessage worded_message(const char* kind, const std::string& name, const std::string& to,
                           const std::string& sender) {
  json context{{"first_name", greeting_name(name)}, {"landing_url", landing_page_url()}};
  std::string base = std::string("mail/") + kind;
  MailMessage m;
  m.from = sender;
  m.to = to;
  m.reply_to = sender;
  m.subject = trim_line(web::render(base + "_subject.txt", context));
  m.text = web::render(base + ".txt", context);
  m.html = web::render(base + ".html", context);
  return m;
}

// The outcome of mailing one row: nothing (skipped), or the error text
// (empty when sent).
struct RowOutcome {
  bool skipped = false;
  std::string address;
  std::string error;
};

RowOutcome mail_row(SmtpSession& session, const json& row, const std::string& sender,
                    MailMessage (*build)(const std::string&, const std::string&, const std::string&)) {
  RowOutcome outcome;
  outcome.address = trim_space(text_column(row, "email"));
  if (outcome.address.empty() || outcome.address.find('@') == std::string::npos) {
    outcome.skipped = true;
    return outcome;
  }
  if (!mail_address_ok(outcome.address)) {
    outcome.error = "invalid address";  // never handed to the mail server
    return outcome;
  }
  outcome.error = session.send(build(text_column(row, "name"), outcome.address, sender));
  return outcome;
}

// Holds the one-campaign lock, and marks the progress finished at the end.
class CampaignRun {
 public:
  // try_to_lock means a second campaign is refused at once instead of waiting for the first to
  // finish.
  CampaignRun() : lock_(g_campaign_mutex, std::try_to_lock) {}
  ~CampaignRun() {
    // Only the run that holds the lock resets the progress, so a refused request leaves a running
    // campaign's figures alone. The member lock is released after this body, so no new campaign
    // can start before the reset.
    if (lock_.owns_lock()) set_progress(false, 0, 0);
  }
  bool started() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

using MessageBuilder = MailMessage (*)(const std::string&, const std::string&, const std::string&);

// Mails every row over one logged-in connection, keeping the progress, and
// hands each row sent or failed (never a skipped one) to `record`; pauses
// after each message sent. Returns the page's message when the connection or
// the login fails (nothing is then sent), else nothing.
std::optional<std::string> mail_rows(const std::vector<json>& rows, const MailSettings& settings, MessageBuilder build,
                                     const std::function<void(const json&, const RowOutcome&)>& record) {
  // Progress shows running from before the login, so a failed login reads as running until
  // CampaignRun resets it.
  set_progress(true, 0, rows.size());
  SmtpSession session(settings);
  if (std::string error = session.open(); !error.empty()) {
    return "SMTP login failed: " + first_characters(error, 100);
  }
  size_t done = 0;
  for (const json& row : rows) {
    RowOutcome outcome = mail_row(session, row, settings.sender, build);
    // Skipped rows are counted too, so done ends at rows.size().
    set_progress(true, ++done, rows.size());
    if (outcome.skipped) continue;
    record(row, outcome);
    if (outcome.error.empty()) std::this_thread::sleep_for(kPauseAfterSend);
  }
  return std::nullopt;
}

const char* const kAlreadyRunning = "A campaign is already running";

}  // namespace

// The SQL is built from fixed fragments only, and "1 = 1" lets each option append an AND. The
// explicit would_pay IS NULL keeps rows without an answer, which the <> comparison alone would
// drop because it yields NULL.
std::vector<json> launch_selection(const LaunchOptions& options) {
  std::string sql = "SELECT id, name, email FROM waitlist WHERE 1 = 1";
  if (options.only_unsent) sql += " AND (sent_at IS NULL OR sent_at = '')";
  if (options.exclude_too_expensive) {
    sql += " AND (would_pay IS NULL OR would_pay = '' OR would_pay <> 'No, too expensive')";
  }
  sql += " ORDER BY created_at ASC, id ASC";
  auto db = store::get_db();
  return store::query(db, sql);
}

// A launch failure overwrites sent_status but leaves sent_at, so a row mailed once and failed
// later has sent_at set yet is left out here.
std::vector<json> apology_selection() {
  auto db = store::get_db();
  return store::query(db,
                      "SELECT id, name, email FROM waitlist WHERE sent_at IS NOT NULL AND sent_at <> '' "
                      "AND sent_status = 'ok' ORDER BY id");
}

std::string greeting_name(std::string_view name) {
  std::string trimmed = trim_space(name);
  size_t i = 0;
  // The first word ends at the first blank (ASCII or Unicode space).
  while (i < trimmed.size()) {
    unsigned char c = static_cast<unsigned char>(trimmed[i]);
    // Steps one UTF-8 character at a time, sized from its lead byte; a stray continuation byte
    // counts as one byte. "Sam Lee" gives "Sam", and a blank or all-space name gives "there".
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (trim_space(std::string_view(trimmed).substr(i, n)).empty()) break;
    i += n;
  }
  std::string word = trimmed.substr(0, i);
  return word.empty() ? "there" : word;
}

MailMessage launch_message(const std::string& name, const std::string& to, const std::string& sender) {
  return worded_message("launch", name, to, sender);
}

MailMessage apology_message(const std::string& name, const std::string& to, const std::string& sender) {
  return worded_message("apology", name, to, sender);
}

std::string run_launch_campaign(const LaunchOptions& options) {
  CampaignRun run;
  if (!run.started()) return kAlreadyRunning;
  std::vector<json> rows = launch_selection(options);
  // The dry run is answered before the mail settings are read, so it works without SMTP
  // configured, while still holding the campaign lock.
  if (options.dry_run) {
    return "Dry run — would send to " + std::to_string(rows.size()) +
           " recipients. Uncheck 'Dry run' to actually send.";
  }
  auto settings = mail_settings();
  if (!settings) return "SMTP not configured (NOTIFY_EMAIL + SMTP_PASS env vars missing)";
  size_t sent = 0, failed = 0;
  auto login_error = mail_rows(rows, *settings, &launch_message, [&](const json& row, const RowOutcome& outcome) {
    int64_t id = row["id"].get<int64_t>();
    auto db = store::get_db();
    if (outcome.error.empty()) {
      store::execute(db,
                     "UPDATE waitlist SET sent_at = ?, sent_status = 'ok', "
                     "sent_attempts = COALESCE(sent_attempts, 0) + 1 WHERE id = ?",
                     local_iso_now(), id);
      ++sent;
      log::linef("[BLAST] Sent to {} ({})", outcome.address, sanitize_header_text(text_column(row, "name")));
    } else {
      // sent_at is left as it was, so a row mailed before keeps counting as sent. The error, cut
      // to 200 characters, replaces the status, and COALESCE starts a NULL attempt count at 0.
      store::execute(db,
                     "UPDATE waitlist SET sent_status = ?, sent_attempts = COALESCE(sent_attempts, 0) + 1 WHERE id = ?",
                     first_characters(outcome.error, 200), id);
      ++failed;
      log::linef("[BLAST] FAILED {}: {}", sanitize_header_text(outcome.address), outcome.error);
    }
  });
  // A login failure replaces the summary; nothing was sent, so both counts are still zero.
  if (login_error) return *login_error;
  return "Blast complete: " + std::to_string(sent) + " sent, " + std::to_string(failed) + " failed";
}

std::string run_apology_campaign() {
  CampaignRun run;
  if (!run.started()) return kAlreadyRunning;
  std::vector<json> rows = apology_selection();
  // Unlike the launch campaign, an empty selection is answered before the mail settings are read.
  // Nothing is written back, so the same rows are selected again on a later run.
  if (rows.empty()) return "No sent recipients found";
  auto settings = mail_settings();
  if (!settings) return "SMTP not configured";
  size_t sent = 0, failed = 0;
  auto login_error = mail_rows(rows, *settings, &apology_message, [&](const json&, const RowOutcome& outcome) {
    if (outcome.error.empty()) {
      ++sent;
      log::linef("[APOLOGY] Sent to {}", outcome.address);
    } else {
      ++failed;
      log::linef("[APOLOGY] FAILED {}: {}", sanitize_header_text(outcome.address), outcome.error);
    }
  });
  if (login_error) return *login_error;
  return "Apology sent: " + std::to_string(sent) + " delivered, " + std::to_string(failed) + " failed";
}

CampaignProgress campaign_progress() {
  std::lock_guard lock(g_progress_mutex);
  return g_progress;
}

namespace {

// Signups whose name, email, phone, firm or message contains `:search`
// (instr: literal, ASCII case ignored on both sides). Left out without a
// search, so that a page reads its own rows only.
const char* const kSignupSearch =
    " WHERE instr(lower(COALESCE(name, '') || ' ' || COALESCE(email, '') || ' ' ||"
    " COALESCE(phone, '') || ' ' || COALESCE(firm_name, '') || ' ' || COALESCE(message, '')), lower(:search)) > 0";

}  // namespace

WaitlistCounts waitlist_counts(std::string_view search) {
  auto db = store::get_db();
  WaitlistCounts counts;
  // One pass counts every row and, by summing a 0/1 comparison, the rows without sent_at. COALESCE
  // turns the NULL SUM of an empty table into 0.
  SQLite::Statement all(db, "SELECT COUNT(*), COALESCE(SUM(sent_at IS NULL OR sent_at = ''), 0) FROM waitlist");
  all.executeStep();
  counts.total = all.getColumn(0).getInt64();
  counts.pending = all.getColumn(1).getInt64();
  counts.sent = counts.total - counts.pending;
  counts.matching =
      search.empty()
          ? counts.total
          : store::query_one(db, std::string("SELECT COUNT(*) AS n FROM waitlist") + kSignupSearch, std::string(search))["n"]
                .get<int64_t>();
  return counts;
}

std::vector<json> waitlist_rows(std::string_view search, int64_t limit, int64_t offset) {
  std::vector<json> rows = newest_first_page(
      "SELECT id, name, email, phone, firm_name, num_clients, would_pay, message, created_at, sent_at, sent_status "
      "FROM waitlist",
      kSignupSearch, search, limit, offset);
  for (json& row : rows) {
    std::string sent_at = text_column(row, "sent_at");
    std::string status = text_column(row, "sent_status");
    row["date"] = first_characters(text_column(row, "created_at"), 16);
    row["sent_shown"] = !sent_at.empty();
    // A row with sent_at but no status is labelled "sent", and sent_ok holds only for status "ok".
    // Dates are the first 16 characters of the stored text.
    row["sent_label"] = status.empty() ? "sent" : status;
    row["sent_ok"] = status == "ok";
    row["sent_date"] = first_characters(sent_at, 16);
  }
  return rows;
}

}  // namespace tarvelo::site
