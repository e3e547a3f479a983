// Public-site timings against their floors, measured in the same run:
//
//   - a forwarded ticket (the per-machine check, numbering and insert) at
//     10,000 and 200,000 stored tickets, against a bare INSERT of the same
//     row on its own connection: should stay flat and within 3x;
//   - the feedback and waitlist admin pages (counts, one page of 100 rows,
//     render) at 10,000 rows, first and last page, against the bare SELECT
//     of the visible rows: aim at most 5x;
//   - a 200-address campaign over one SMTP connection to the test mail
//     server (aiosmtpd, implicit TLS), pauses excluded: time per message and
//     the number of connections it opened.
//
// Environment: BENCH_RUNS=n changes the number of timed runs (default 200
// for the ticket, 10 for the pages).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "site/campaigns.hpp"
#include "site/feedback.hpp"
#include "site/mail.hpp"
#include "store/db.hpp"
#include "web/paging.hpp"
#include "web/render.hpp"

namespace tarvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Reads BENCH_RUNS and never returns less than 1, because atoi gives 0 for text that is not a
// number; for example BENCH_RUNS=abc gives 1 run. If the variable is unset, the caller's default
// is used.
int runs(int fallback) {
  const char* value = std::getenv("BENCH_RUNS");
  return value ? std::max(1, std::atoi(value)) : fallback;
}

// Median and worst of `n` timed runs of `work`, in milliseconds.
std::pair<double, double> time_runs(int n, const std::function<void()>& work) {
  // The caller must pass n of at least 1, which runs() ensures, or there is no median or worst to
  // read. The median is the element at index size/2 after sorting, so with 10 runs it is the upper
  // of the two middle values (index 5).
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto started = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

// The ratio divides the two medians, so a slow worst run shows only in its own column. The floor's
// worst time is measured but not printed.
void report(const std::string& what, std::pair<double, double> measured, std::pair<double, double> floor) {
  fmt::print("[bench-site] {:<46} median {:8.3f} ms  worst {:8.3f} ms | floor median {:8.3f} ms  ratio {:5.2f}x\n",
             what, measured.first, measured.second, floor.first, measured.first / floor.first);
}

// Ticket numbers continue from the current row count, so a top-up from 10,000 to 200,000 runs i
// from 10,000 to 199,999 and numbers tickets 10,001 to 200,000. The single transaction makes the
// bulk load commit once. The tag cycles through 5,000 machine ids (12 hex digits) and 300 users.
void add_tickets(int64_t count) {
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db,
                           "INSERT INTO feature_requests (ticket_id, company_name, page, category, description, "
                           "email, status, created_at) VALUES (?, 'Alpha Traders', ?, 'bug', ?, NULL, 'open', ?)");
  // Rows are stamped one minute apart from a point 400 days back. The last of 200,000 rows
  // therefore lands about 139 days after the start, still in the past.
  auto start = clock::now() - std::chrono::hours(24 * 400);
  int64_t existing = db.execAndGet("SELECT COUNT(*) FROM feature_requests").getInt64();
  for (int64_t i = existing; i < existing + count; ++i) {
    insert.bind(1, site::ticket_number(i + 1));
    insert.bind(2, fmt::format("[REMOTE v1.1.6 mid={:012x} u=user{}] /dashboard?company_id=1", i % 5000, i % 300));
    insert.bind(3, fmt::format("Ticket {} about the ledger page showing the wrong closing balance", i));
    insert.bind(4, local_iso(start + std::chrono::seconds(i * 60)));
    insert.exec();
    insert.reset();
  }
  transaction.commit();
}

// The 10,000 target is measured first. The rows its timed and floor runs add are counted before
// the 200,000 top-up, so only the shortfall is generated.
void bench_forwarded_ticket() {
  int n = runs(200);
  // The counter is shared by both targets and every run, so each run sends a machine id not seen
  // before (bench0000000xyz, bench0000001xyz, …).
  int machine = 0;
  for (int64_t target : {10'000, 200'000}) {
    auto db = store::get_db();
    int64_t have = db.execAndGet("SELECT COUNT(*) FROM feature_requests").getInt64();
    if (have < target) add_tickets(target - have);
    auto measured = time_runs(n, [&] {
      site::RemoteTicket remote;
      remote.ticket = site::Ticket{"Slow page", "bug", "/dashboard", "Alpha", ""};
      remote.machine_id = fmt::format("bench{:07d}xyz", machine++);
      remote.version = "1.1.6";
      // A fresh id should never count as recent. Aborting stops the benchmark rather than timing
      // the rejected path.
      if (site::machine_sent_recently(remote.machine_id, clock::now())) std::abort();
      site::Ticket stored = remote.ticket;
      stored.page = site::tagged_page(remote);
      site::store_ticket(stored);
    });
    // The floor opens a connection inside each run, just as the forwarded path does, and inserts a
    // fixed literal row.
    auto floor = time_runs(n, [] {
      auto db = store::get_db();
      store::execute(db,
                     "INSERT INTO feature_requests (ticket_id, company_name, page, category, description, email, "
                     "status, created_at) VALUES ('TR-0000', 'Alpha', '[REMOTE v1.1.6 mid=x] /dashboard', 'bug', "
                     "'Slow page', NULL, 'open', ?)",
                     local_iso_now());
    });
    report(fmt::format("forwarded ticket at {} tickets", target), measured, floor);
  }
}

// All tickets are deleted first, so the pages count exactly 10,000 tickets and not the 200,000 or
// more left by bench_forwarded_ticket.
void bench_admin_pages() {
  int n = runs(10);
  {
    auto db = store::get_db();
    store::execute(db, "DELETE FROM feature_requests");
  }
  add_tickets(10'000);
  {
    auto db = store::get_db();
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO waitlist (name, email, phone, firm_name, num_clients, would_pay, message, "
                             "consent, created_at, sent_at, sent_status) VALUES (?, ?, '9876543210', ?, '11-50', "
                             "'Maybe', 'Looking forward', 1, ?, ?, ?)");
    // Signups are stamped one minute apart going back from now. Odd rows get a sent time and "ok"
    // and even rows get neither, so half the rows count as sent and half do not.
    for (int i = 0; i < 10'000; ++i) {
      insert.bind(1, fmt::format("Person {}", i));
      insert.bind(2, fmt::format("person{}@example.in", i));
      insert.bind(3, fmt::format("Firm {} & Co", i));
      insert.bind(4, local_iso(clock::now() - std::chrono::minutes(i)));
      if (i % 2) {
        insert.bind(5, local_iso_now());
        insert.bind(6, "ok");
      } else {
        // Binding with no value sets NULL, so an even row keeps no sent time or status.
        insert.bind(5);
        insert.bind(6);
      }
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  }
  // Each SQL string becomes a closure that opens a connection and sums the byte sizes of every
  // column of every row, so the rows are really read. Zero bytes aborts, so an empty result cannot
  // pass for a fast floor. The string must outlive the timing runs.
  auto bare = [](const char* sql) {
    return [sql] {
      auto db = store::get_db();
      SQLite::Statement select(db, sql);
      size_t bytes = 0;
      while (select.executeStep()) {
        for (int c = 0; c < select.getColumnCount(); ++c) bytes += select.getColumn(c).size();
      }
      if (bytes == 0) std::abort();
    };
  };
  // A page of 100 rows with the counts over all of them, first and last,
  // against the bare SELECT of the visible rows (an OFFSET still steps over
  // the rows before it, so the last page's floor is the dearer one).
  size_t page_bytes = 0;
  // With a page size of 100, page 100 starts at offset 9,900: the last 100 of 10,000 rows. The
  // floor's LIMIT is written as 100 and the offset is taken from web::kPageSize.
  for (const int64_t page : {int64_t{1}, int64_t{100}}) {
    const int64_t offset = (page - 1) * web::kPageSize;
    const std::string limit = fmt::format(" LIMIT 100 OFFSET {}", offset);
    // page_bytes keeps the rendered size from the last run, and the report label reads it only
    // after this timing has finished.
    auto feedback = time_runs(n, [&] {
      const auto counts = site::count_feedback("");
      const auto pager = web::paginate(counts.matching, page);
      auto rows = site::feedback_rows("", pager.size, pager.offset());
      page_bytes = web::render("admin/feedback.html",
                               store::json{{"ticket_count", counts.total},
                                           {"tickets", rows},
                                           {"pager", web::pager_keys(pager, "/admin/feedback", {})}})
                       .size();
    });
    const std::string feedback_floor = "SELECT id, ticket_id, status, category, email, description, page, company_name, "
                                       "created_at FROM feature_requests ORDER BY created_at DESC, id DESC" + limit;
    // The floor is timed while the report arguments are built. Its SELECT lists the same table,
    // ordering and window that the page shows.
    report(fmt::format("feedback page {} of 100, 10,000 tickets ({} KB)", page, page_bytes / 1024), feedback,
           time_runs(n, bare(feedback_floor.c_str())));
    auto waitlist = time_runs(n, [&] {
      const auto counts = site::waitlist_counts("");
      const auto pager = web::paginate(counts.matching, page);
      page_bytes = web::render("admin/waitlist.html",
                               store::json{{"signup_count", counts.total},
                                           {"pending", counts.pending},
                                           {"sent", counts.sent},
                                           {"signups", site::waitlist_rows("", pager.size, pager.offset())},
                                           {"pager", web::pager_keys(pager, "/admin/waitlist", {})}})
                       .size();
    });
    const std::string waitlist_floor = "SELECT id, name, email, phone, firm_name, num_clients, would_pay, message, "
                                       "created_at, sent_at, sent_status FROM waitlist ORDER BY created_at DESC, id DESC" +
                                       limit;
    report(fmt::format("waitlist page {} of 100, 10,000 signups ({} KB)", page, page_bytes / 1024), waitlist,
           time_runs(n, bare(waitlist_floor.c_str())));
  }
}

// A file that cannot be opened yields an empty string. The readiness poll relies on this while the
// server has not yet written its log.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The certificate is self-signed for localhost and valid for one day, and it is also handed to the
// mail settings. Without openssl the campaign is skipped, not failed.
void bench_campaign(const fs::path& dir) {
  constexpr int kAddresses = 200;
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  fs::create_directories(dir / "mail");
  std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
                          "subjectAltName=DNS:localhost -keyout " + key + " -out " + cert + " 2>/dev/null";
  if (std::system(make_cert.c_str()) != 0) {
    fmt::print("[bench-site] campaign: openssl failed, skipped\n");
    return;
  }
  // The port comes from the process id and falls between 20000 and 39999; pid 45000 gives 20000 +
  // 5000 = 25000.
  int port = 20000 + ::getpid() % 20000;
  std::string start = fmt::format("/usr/bin/python3 {}/tests/integration/smtp_server.py {} {} {} {} team@bench.test "
                                  "pw > {} 2>&1 & echo $!",
                                  config().BASE_DIR, port, cert, key, (dir / "mail").string(),
                                  (dir / "smtp.log").string());
  // The shell starts the server in the background and echoes its pid (the value of $!). If no
  // number can be read, pid stays 0 and no kill is sent at the end.
  FILE* pipe = popen(start.c_str(), "r");
  int pid = 0;
  if (fscanf(pipe, "%d", &pid) != 1) pid = 0;
  pclose(pipe);
  // The loop polls for up to 200 × 50 ms = 10 s. It goes on even without "ready"; in that case
  // open() reports the error.
  for (int i = 0; i < 200 && read_text(dir / "smtp.log").find("ready") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Each line of connections.log in the mail directory is taken as one connection. The count taken
  // before the campaign is subtracted afterwards, so only the campaign's connections are reported.
  auto connections = [&] {
    std::string log = read_text(dir / "mail" / "connections.log");
    return std::count(log.begin(), log.end(), '\n');
  };
  long before = connections();
  site::SmtpSession session(site::MailSettings{"team@bench.test", "pw", "localhost", port, cert});
  // The clock starts before open(), so the TLS handshake and login are spread over the per-message
  // time.
  auto started = Clock::now();
  std::string error = session.open();
  int failed = 0;
  if (error.empty()) {
    for (int i = 0; i < kAddresses; ++i) {
      auto message = site::launch_message(fmt::format("Person {}", i), fmt::format("p{}@example.in", i), "team@bench.test");
      if (!session.send(message).empty()) ++failed;
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!error.empty()) {
    fmt::print("[bench-site] campaign: login failed: {}\n", error);
  } else {
    fmt::print("[bench-site] campaign of {} messages: {:.2f} ms per message, {} failed, {} connection(s) opened\n",
               kAddresses, seconds * 1000 / kAddresses, failed, connections() - before);
  }
  // The server runs in the background and is stopped here, after the campaign, using the pid
  // echoed at start-up.
  if (pid > 0) std::system(fmt::format("kill {}", pid).c_str());
}

}  // namespace
}  // namespace tarvelo::bench

// The config's DB_PATH is pointed at a new file in a per-process temp directory before init_db, so
// every insert and delete lands there. The admin-page bench runs after the ticket bench and clears
// what it left.
int main() {
  using namespace tarvelo;
  log::set_quiet(true);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("tarvelo-bench-site-{}", ::getpid());
  std::filesystem::create_directories(dir);
  Config c = load_config();
  c.DB_PATH = (dir / "dashboard.db").string();
  set_config(c);
  store::init_db();
  web::init_templates(c.TEMPLATES_DIR);
  bench::bench_forwarded_ticket();
  bench::bench_admin_pages();
  bench::bench_campaign(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
