/*
 * Syncs the books of every company open in reachable Tally instances into the local SQLite store.
 * sync_all_ports finds the ports, lists each port's companies, and either logs a company as
 * unchanged when its change marks match the stored ones, or runs sync_company and then the
 * inventory sync. sync_company fetches every required part before storing anything and returns
 * null if a fetch fails. It then replaces the voucher lines, ledgers and groups, each in its own
 * transaction, keeping stored lines for periods Tally did not deliver. A detached auto-sync loop
 * and a one-shot silent sync run the same pass in the background; the loop stops through a shared
 * AutoSync state whose stop flag also cancels the pass in progress.
 */
#include "tally/company_sync.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "demo/demo_data.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"
#include "tally/fetchers.hpp"
#include "tally/inventory_sync.hpp"
#include "tally/shadows.hpp"
#include "tally/sync_progress.hpp"
#include "tally/xml_client.hpp"

namespace tarvelo::tally {
namespace {

using steady = std::chrono::steady_clock;

// Uses the monotonic clock, so a change to the wall clock during a sync cannot make a measured
// duration negative or inflated.
double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// Adds the elapsed time of its scope to the thread's store time.
class StoreTimer {
 public:
  StoreTimer() : start_(steady::now()) {}
  // The elapsed time is added on every exit from the scope, including when an exception leaves it.
  ~StoreTimer() { stage_times().store_seconds += seconds_since(start_); }

 private:
  steady::time_point start_;
};

// Builds a list for the logs; for example {"A", "B"} gives "['A', 'B']" and an empty list gives
// "[]".
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + names[i] + "'";
  }
  return out + "]";
}

// Makes sync_warnings hold exactly one row per unreachable company. With no unreachable company
// the table is only cleared, and a failure there is swallowed. Otherwise a failure throws before
// commit, the transaction rolls back, and the previous warnings stay in place.
void rewrite_sync_warnings(const std::vector<UnreachableCompany>& unreachable) {
  if (unreachable.empty()) {
    try {
      auto db = store::get_db();
      store::execute(db, "DELETE FROM sync_warnings");
    } catch (const std::exception&) {
      // Stale warnings are harmless; the next pass retries.
    }
    return;
  }
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  store::execute(db, "DELETE FROM sync_warnings");
  SQLite::Statement insert(db,
                           "INSERT OR IGNORE INTO sync_warnings (company_name, tally_instance, message) VALUES (?, ?, ?)");
  for (const UnreachableCompany& u : unreachable) {
    // Resets the statement from its last run so it can be bound and run again for the next
    // company.
    insert.reset();
    insert.bind(1, u.name);
    insert.bind(2, u.tally_instance);
    insert.bind(3, sync_warning_text(u.name, u.tally_instance));
    insert.exec();
  }
  transaction.commit();
}

// Marks inactive every active company whose name no Tally port listed in this pass. It runs as one
// transaction, so either all of these companies are deactivated or none are.
void deactivate_missing(const std::set<std::string>& loaded) {
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  for (const json& row : store::query(db, "SELECT id, name FROM companies WHERE is_active = 1")) {
    const std::string name = row["name"].get<std::string>();
    // The demo company never comes from Tally; a sync leaves it as it is.
    if (loaded.count(name) != 0 || name == demo::DEMO_COMPANY_NAME) continue;
    store::execute(db, "UPDATE companies SET is_active = 0 WHERE id = ?", row["id"].get<int64_t>());
    log::linef("[SYNC] Deactivated: {} (no longer in Tally)", name);
  }
  transaction.commit();
}

// A prepared statement on the raw handle: the voucher-line insert runs once
// per line of two years of books, so it binds without copying.
class RawStatement {
 public:
  // If preparing fails, the constructor throws with SQLite's message, so a constructed object
  // always holds a prepared statement.
  RawStatement(SQLite::Database& db, const char* sql) : db_(db.getHandle()) {
    if (sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
  }
  ~RawStatement() { sqlite3_finalize(statement_); }
  // SQLITE_STATIC binds the string's bytes without copying them, so the string must stay alive and
  // unchanged until the next run() or rebind. The callers bind fields of vectors that outlive the
  // loop.
  void text(int index, const std::string& value) {
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  }
  void real(int index, double value) { sqlite3_bind_double(statement_, index, value); }
  void integer(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  void null(int index) { sqlite3_bind_null(statement_, index); }
  // Expects the statement to return no rows. The reset keeps the current bindings, which is why
  // values shared by every row are bound only once, before the loop.
  void run() {
    if (sqlite3_step(statement_) != SQLITE_DONE) fail();
    sqlite3_reset(statement_);
  }

 private:
  [[noreturn]] void fail() { throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(db_)); }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Inserts the company, or updates its port and sync time and reactivates it when the name already
// exists. The id is read back by name because an update leaves no new rowid to take.
int64_t upsert_company(const std::string& name, int port, const std::string& timestamp) {
  auto db = store::get_db();
  store::execute(db,
                 "INSERT INTO companies (name, tally_port, is_active, last_synced_at) VALUES (?, ?, 1, ?) "
                 "ON CONFLICT(name) DO UPDATE SET tally_port = excluded.tally_port, is_active = 1, "
                 "last_synced_at = excluded.last_synced_at",
                 name, port, timestamp);
  return store::query_one(db, "SELECT id FROM companies WHERE name = ?", name)["id"].get<int64_t>();
}

}  // namespace

// Converts Tally's request date "D-Mon-YYYY" to ISO. For example "1-Apr-2024" finds "Apr" at index
// 3 and gives "2024-04-01". Returns nullopt when the text has fewer than two dashes, when the
// month is not one of the English abbreviations (the match is case-sensitive), or when Date::parse
// rejects the result, as with "31-Feb-2024".
std::optional<std::string> iso_of_request_date(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const size_t first_dash = text.find('-');
  const size_t second_dash = text.find('-', first_dash + 1);
  if (first_dash == std::string::npos || second_dash == std::string::npos) return std::nullopt;
  const std::string day = text.substr(0, first_dash);
  const std::string month = text.substr(first_dash + 1, second_dash - first_dash - 1);
  const std::string year = text.substr(second_dash + 1);
  for (int m = 0; m < 12; ++m) {
    if (month != kMonths[m]) continue;
    // Months 1 to 9 and single-digit days get a leading zero; for example m = 2 and day "5" give
    // "…-03-05".
    const std::string iso = year + "-" + (m < 9 ? "0" : "") + std::to_string(m + 1) + "-" +
                            (day.size() == 1 ? "0" : "") + day;
    if (Date::parse(iso)) return iso;
  }
  return std::nullopt;
}

namespace {

// The monthly totals change with the lines, in the same transaction. Kept
// months are stored lines that the fetched lines do not show: then every
// stored line is summed again.
void replace_month_totals(SQLite::Database& db, int64_t company_id, const std::vector<VoucherLine>& current,
                          const std::vector<VoucherLine>& previous, bool kept_months) {
  // This time goes to the month-totals stage. Its caller also holds a StoreTimer, so the same
  // seconds count in the store time as well.
  const auto start = steady::now();
  if (kept_months) {
    // This runs after the lines are inserted, inside the same transaction, so the rebuild reads
    // the kept rows together with the new ones.
    store::rebuild_ledger_month_totals(db, company_id);
  } else {
    // With nothing kept, the fetched lines of both years are the whole table, so the totals are
    // summed in memory and no table scan is needed.
    store::LedgerMonthTotals totals;
    for (const auto* lines : {&current, &previous}) {
      for (const VoucherLine& line : *lines) totals.add(line.ledger_name, line.date, line.amount);
    }
    totals.replace(db, company_id);
  }
  stage_times().month_totals_seconds += seconds_since(start);
}

}  // namespace

// Replaces a company's voucher lines and month totals in one transaction. Stored lines that fall
// inside a kept span survive. For example, kept = {2024-05-01..2024-05-31} gives "… WHERE
// company_id = ? AND date NOT BETWEEN ? AND ?", so May's stored lines remain and the fetched lines
// of the other months replace the rest. With no kept span, every line of the company is deleted
// first. Dates are compared as ISO text, which orders them correctly.
void store_voucher_lines(int64_t company_id, const std::vector<VoucherLine>& current,
                         const std::vector<VoucherLine>& previous, const std::string& timestamp,
                         const std::vector<DateSpan>& kept) {
  StoreTimer timer;
  // Two years of lines update two indexes in scattered places: a larger page
  // cache keeps the transaction from spilling pages to the journal midway.
  // The connection is its own, never pooled with that cache.
  auto db = store::open_db(config().DB_PATH);
  // A negative cache_size is read as KiB, so -65536 sets a page cache of 64 MiB for this
  // connection only.
  db.exec("PRAGMA cache_size = -65536");
  SQLite::Transaction transaction(db);
  std::string remove = "DELETE FROM voucher_ledger_entries WHERE company_id = ?";
  for (size_t i = 0; i < kept.size(); ++i) remove += " AND date NOT BETWEEN ? AND ?";
  SQLite::Statement remove_old(db, remove);
  int index = 1;
  remove_old.bind(index++, company_id);
  for (const DateSpan& span : kept) {
    remove_old.bind(index++, span.first);
    remove_old.bind(index++, span.last);
  }
  remove_old.exec();
  RawStatement insert(db,
                      "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                      "voucher_number, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  // company_id and synced_at are the same for every row and stay bound across each run().
  insert.integer(1, company_id);
  insert.text(7, timestamp);
  // Walks both vectors through pointers, so the two years are inserted without being copied into
  // one list.
  for (const auto* lines : {&current, &previous}) {
    for (const VoucherLine& line : *lines) {
      insert.text(2, line.date);
      insert.text(3, line.ledger_name);
      insert.real(4, line.amount);
      insert.text(5, line.voucher_type);
      insert.text(6, line.voucher_number);
      insert.run();
    }
  }
  // Any kept span means the table now holds lines that current and previous do not show, so the
  // totals must be rebuilt from the table.
  replace_month_totals(db, company_id, current, previous, !kept.empty());
  transaction.commit();
}

namespace {

// Holds one ledger's metadata. A default-built row stands in for a ledger that appears only in
// voucher lines: empty parent and group, and an opening balance of zero.
struct LedgerRow {
  std::string parent;
  std::string primary_group;
  double opening_balance = 0;
  // Empty when Tally gave no closing balance; ledger_closing_balance then computes one.
  std::optional<double> closing_balance_tally;
};

// Returns the number of rows written.
int replace_ledgers(int64_t company_id, const std::vector<LedgerMetadata>& metadata,
                    const std::vector<VoucherLine>& current, const PeriodClosings& prev_closings,
                    const std::string& timestamp) {
  StoreTimer timer;
  // Sums of the current year's lines per ledger; previous-year lines do not count.
  std::unordered_map<std::string, double> totals;
  // Ledger names in first-seen order: metadata names first, then names found only in this year's
  // voucher lines. A name repeated in the metadata keeps its first position but its last values,
  // because insert_or_assign overwrites it.
  std::vector<std::string> order;
  std::unordered_map<std::string, LedgerRow> lookup;
  for (const LedgerMetadata& m : metadata) {
    auto [it, inserted] = lookup.insert_or_assign(
        m.name, LedgerRow{m.parent, m.primary_group, m.opening_balance, m.closing_balance_tally});
    if (inserted) order.push_back(m.name);
  }
  for (const VoucherLine& line : current) {
    auto [it, inserted] = totals.try_emplace(line.ledger_name, 0.0);
    it->second += line.amount;
    // Each ledger named only by voucher lines is added once, when its total is first created.
    if (inserted && lookup.count(line.ledger_name) == 0) order.push_back(line.ledger_name);
  }

  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  // Deletes and inserts in one transaction, so readers never see the company with half of its
  // ledgers. Both quarter balances are written as 0.
  store::execute(db, "DELETE FROM ledgers WHERE company_id = ?", company_id);
  RawStatement insert(db,
                      "INSERT OR REPLACE INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                      "prev_year_balance, this_quarter_balance, prev_quarter_balance, opening_balance, synced_at) "
                      "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?)");
  insert.integer(1, company_id);
  insert.text(8, timestamp);
  const LedgerRow unknown{};
  for (const std::string& name : order) {
    auto found = lookup.find(name);
    const LedgerRow& row = found != lookup.end() ? found->second : unknown;
    auto total = totals.find(name);
    const double voucher_total = total != totals.end() ? total->second : 0.0;
    const double closing = ledger_closing_balance(row.opening_balance, voucher_total, row.closing_balance_tally);
    // The previous-year figure defaults to the opening balance. For ledgers whose primary group is
    // a profit-and-loss group, the previous period's closing replaces it when that closing was
    // fetched.
    double prev_year = row.opening_balance;
    if (is_profit_and_loss_group(row.primary_group)) {
      auto prev = prev_closings.find(name);
      if (prev != prev_closings.end()) prev_year = prev->second;
    }
    insert.text(2, name);
    insert.text(3, row.parent);
    insert.text(4, row.primary_group);
    insert.real(5, closing);
    insert.real(6, prev_year);
    insert.real(7, row.opening_balance);
    insert.run();
  }
  transaction.commit();
  // Counts the ledger names walked, which is the figure that sync_company logs and stores.
  return static_cast<int>(order.size());
}

// A group's figures for the previous financial year as Tally reports them.
struct PreviousGroup {
  double closing = 0;
  double opening = 0;
};

// Replaces the company's group rows in one transaction, using the same delete-then-insert pattern
// as replace_ledgers.
void replace_groups(int64_t company_id, const std::vector<GroupBalance>& groups,
                    const std::map<std::string, PreviousGroup>& prev_groups, const std::string& timestamp) {
  StoreTimer timer;
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  store::execute(db, "DELETE FROM groups_tally WHERE company_id = ?", company_id);
  // A group name Tally repeats keeps its last row rather than failing the table.
  RawStatement insert(db,
                      "INSERT OR REPLACE INTO groups_tally (company_id, name, parent, closing_balance, "
                      "prev_year_balance, prev_year_opening, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.integer(1, company_id);
  insert.text(7, timestamp);
  for (const GroupBalance& g : groups) {
    // The profit-and-loss test uses the group's own name here, whereas replace_ledgers tests the
    // ledger's primary group. Without a previous-year entry, the figure falls back to the opening
    // balance.
    double prev_year = g.opening_balance;
    auto prev = prev_groups.find(g.name);
    if (is_profit_and_loss_group(g.name) && prev != prev_groups.end()) prev_year = prev->second.closing;
    insert.text(2, g.name);
    insert.text(3, g.parent);
    insert.real(4, g.closing_balance);
    insert.real(5, prev_year);
    // The previous year's opening (its opening stock, for Stock-in-Hand),
    // left empty when Tally did not give the previous year.
    if (prev != prev_groups.end()) insert.real(6, prev->second.opening);
    else insert.null(6);
    insert.run();
  }
  transaction.commit();
}

// For example, 2024 gives "2024-2025"; used only in log lines.
std::string fy_label(int y) { return std::to_string(y) + "-" + std::to_string(y + 1); }

// --- Auto-sync state -------------------------------------------------------------

struct AutoSync {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable wake;
  bool finished = false;
};

std::mutex g_auto_mutex;
// Read and written only under g_auto_mutex.
std::shared_ptr<AutoSync> g_auto;  // set while the auto-sync runs
// Counts loop threads that have not yet exited. It can stay above zero after g_auto is cleared,
// because stop_auto_sync waits at most one second.
std::atomic<int> g_loops_alive{0};

std::mutex _silent_sync_lock;
// Set true under _silent_sync_lock by the caller that starts the silent pass, and cleared by the
// pass's thread when it ends.
std::atomic<bool> _silent_sync_running{false};

void auto_sync_loop(std::shared_ptr<AutoSync> state, int interval_minutes) {
  while (!state->stop) {
    try {
      // Hands the stop flag to the CancelScope for the length of one pass.
      CancelScope scope(&state->stop);
      sync_all_ports({}, SyncMode::when_changed);
    } catch (const std::exception& e) {
      // An error that arrives after a stop request is the expected way a stopped pass ends, so it
      // is not logged.
      if (!state->stop) log::linef("[AUTO-SYNC] Error: {}", e.what());
    }
    std::unique_lock lock(state->mutex);
    // Sleeps in one-second waits, at most interval_minutes × 60 of them; for example 5 minutes
    // gives up to 300. The predicate ends a wait as soon as stop is set. An interval of zero or
    // less starts the next pass at once.
    for (int second = 0; second < interval_minutes * 60 && !state->stop; ++second) {
      state->wake.wait_for(lock, std::chrono::seconds(1), [&] { return state->stop.load(); });
    }
  }
  // finished is set under the mutex and then notified, so stop_auto_sync's predicate wait cannot
  // miss it. The counter drops last, once nothing else remains to run.
  std::lock_guard lock(state->mutex);
  state->finished = true;
  state->wake.notify_all();
  --g_loops_alive;
}

}  // namespace

// Builds the message shown for a company that discovery found open in an instance with HTTP
// disabled; rewrite_sync_warnings stores it.
std::string sync_warning_text(const std::string& name, const std::string& tally_instance) {
  return "'" + name + "' is open in " + tally_instance +
         " but HTTP is disabled. Open this company in the other Tally instance (which has HTTP enabled) to sync it.";
}

// Uses Tally's closing balance when the year has no voucher movement, or when it agrees with the
// computed value to within 1. For example, opening 1000 and total 250 with a Tally figure of
// 1250.4 give 1250.4. A Tally figure of 900 differs by 350, so the result is 1250. With a total of
// 0, a Tally figure of 900 is returned as is.
double ledger_closing_balance(double opening, double voucher_total, std::optional<double> tally_closing) {
  if (tally_closing && (voucher_total == 0 || std::fabs(*tally_closing - (opening + voucher_total)) < 1)) {
    return *tally_closing;
  }
  return opening + voucher_total;
}

// Asks Tally for April of the financial year that starts in y. For example, y = 2024 probes
// 1-Apr-2024 to 30-Apr-2024. Any voucher there selects 1-Apr-2024..31-Mar-2025; none selects
// 1-Apr-2023..31-Mar-2024.
std::pair<std::string, std::string> _detect_fy_from_company(int port, const std::string& name,
                                                            const std::string& host) {
  const Date now = today();
  const int y = now.financial_year_start();
  const std::string probe_from = "1-Apr-" + std::to_string(y);
  try {
    const std::string answer = fetch_voucher_probe(port, name, probe_from, "30-Apr-" + std::to_string(y), host);
    const size_t count = count_vouchers(answer);
    if (count > 0) {
      log::linef("[SYNC] FY probe: {} has {} vouchers -> using FY {}", probe_from, count, fy_label(y));
      return {"1-Apr-" + std::to_string(y), "31-Mar-" + std::to_string(y + 1)};
    }
    log::linef("[SYNC] FY probe: {} has 0 vouchers -> trying FY {}", probe_from, fy_label(y - 1));
    return {"1-Apr-" + std::to_string(y - 1), "31-Mar-" + std::to_string(y)};
  } catch (const std::exception& e) {
    // A cancelled probe is rethrown rather than turned into a guess, so a stopped sync ends at
    // once.
    if (cancelled()) throw;
    log::linef("[SYNC] FY probe failed ({}), guessing FY {}", e.what(), fy_label(y));
    return {"1-Apr-" + std::to_string(y), "31-Mar-" + std::to_string(y + 1)};
  }
}

// Finds the latest non-empty line date by string comparison and returns its financial year
// together with the one before. For example, if "2025-02-14" gives a financial_year_start of 2024,
// the result is 1-Apr-2024..31-Mar-2025 and 1-Apr-2023..31-Mar-2024. Returns nullopt when no line
// has a date or the latest date does not parse.
std::optional<FinancialYears> _detect_fy_dates(const std::vector<VoucherLine>& lines) {
  const std::string* latest = nullptr;
  for (const VoucherLine& line : lines) {
    if (!line.date.empty() && (latest == nullptr || line.date > *latest)) latest = &line.date;
  }
  if (latest == nullptr) return std::nullopt;
  auto date = Date::parse(*latest);
  if (!date) return std::nullopt;
  const int y = date->financial_year_start();
  return FinancialYears{"1-Apr-" + std::to_string(y), "31-Mar-" + std::to_string(y + 1),
                        "1-Apr-" + std::to_string(y - 1), "31-Mar-" + std::to_string(y)};
}

json sync_company(int port, const std::string& name, const std::string& host) {
  const auto start = steady::now();
  const std::string timestamp = local_iso_now();
  log::linef("[SYNC] {} on port {} (host={})...", name, port, host);
  progress::note(fmt::format("{}: groups and ledgers", name));

  // Fetch phase: nothing is stored until every required part is in hand.
  std::vector<GroupBalance> groups;
  std::vector<LedgerMetadata> metadata;
  std::vector<json> masters;
  std::vector<VoucherLine> current;
  std::optional<FinancialYears> years;
  // Months Tally did not deliver: their stored lines are kept, not erased.
  std::vector<Chunk> failed_months;
  std::string fy_first_day;
  std::map<std::string, PreviousGroup> prev_groups;
  PeriodClosings prev_closings;
  // Any exception in this block returns null before anything is stored, including a cancellation.
  // The groups, the ledger metadata and the current vouchers are required. A failure of an
  // optional fetch is logged, or rethrown when cancelled so that it reaches the outer catch.
  try {
    groups = fetch_group_balances(port, name, std::nullopt, std::nullopt, host);
    log::linef("[SYNC]   Groups: {}", groups.size());
    pause(0.3);
    metadata = fetch_ledger_metadata(port, name, host);
    log::linef("[SYNC]   Ledger metadata: {}", metadata.size());
    pause(0.3);
    try {
      masters = fetch_ledger_masters(port, name, host);
      log::linef("[SYNC]   Ledger masters (party details): {}", masters.size());
    } catch (const std::exception& e) {
      if (cancelled()) throw;
      log::linef("[SYNC]   Ledger masters fetch failed (non-fatal): {}", e.what());
      masters.clear();
    }
    pause(0.3);
    auto [fy_start, fy_end] = _detect_fy_from_company(port, name, host);
    log::linef("[SYNC]   Fetching vouchers chunked ({} to {})...", fy_start, fy_end);
    // Chunks that Tally did not deliver are appended to failed_months and are not thrown; they
    // become kept spans later.
    current = fetch_all_vouchers_chunked(port, name, fy_start, fy_end, host, &failed_months);
    // Empty when fy_start cannot be converted; the fallback span for the previous year then does
    // not apply.
    fy_first_day = iso_of_request_date(fy_start).value_or("");
    log::linef("[SYNC]   Voucher entries: {}", current.size());
    pause(0.3);
    // The previous year is derived from the latest fetched line, not from fy_start. With no
    // current line, nothing about the previous year is fetched.
    years = _detect_fy_dates(current);
    if (years) {
      try {
        progress::note(fmt::format("{}: previous year balances", name));
        const auto previous_groups =
            fetch_group_balances(port, name, years->previous_first, years->previous_last, host);
        for (const GroupBalance& g : previous_groups) prev_groups[g.name] = {g.closing_balance, g.opening_balance};
        log::linef("[SYNC]   Prev year groups: {} ({} to {})", previous_groups.size(), years->previous_first,
                   years->previous_last);
      } catch (const std::exception& e) {
        if (cancelled()) throw;
        log::linef("[SYNC]   Prev year fetch failed (non-fatal): {}", e.what());
        prev_groups.clear();
      }
    }
    pause(0.3);
    if (years) {
      try {
        prev_closings =
            _fetch_ledger_closings_for_period(port, name, years->previous_first, years->previous_last, groups, host);
        log::linef("[SYNC]   Prev year ledgers: {}", prev_closings.size());
      } catch (const std::exception& e) {
        if (cancelled()) throw;
        log::linef("[SYNC]   Prev year ledger fetch failed (non-fatal): {}", e.what());
        prev_closings.clear();
      }
    }
    // Catches a stop that arrives after the last fetch, so a cancelled sync still stores nothing.
    throw_if_cancelled();
  } catch (const std::exception& e) {
    log::linef("[SYNC]   FAILED: {}", e.what());
    return nullptr;
  }

  // Store phase: each table replaced in its own transaction. Failures reach the caller.
  progress::note(fmt::format("{}: saving ledger masters", name));
  // Exceptions from here on propagate to sync_all_ports, except where a step is caught as
  // non-fatal. The company row is written first because every table below needs its id.
  const int64_t company_id = [&] {
    StoreTimer timer;
    return upsert_company(name, port, timestamp);
  }();
  if (!masters.empty()) {
    // Each master gets its ledger's primary group from the metadata by name, or an empty string
    // when no metadata ledger has that name.
    std::unordered_map<std::string, std::string> primary_of;
    for (const LedgerMetadata& m : metadata) primary_of[m.name] = m.primary_group;
    for (json& master : masters) {
      auto it = primary_of.find(master["name"].get<std::string>());
      master["primary_group"] = it != primary_of.end() ? it->second : std::string();
    }
    try {
      StoreTimer timer;
      store::save_ledger_masters(company_id, masters);
    } catch (const std::exception& e) {
      log::linef("[SYNC]   Ledger masters save failed (non-fatal): {}", e.what());
    }
  }
  std::vector<VoucherLine> previous;
  if (years) {
    pause(0.3);
    try {
      previous = fetch_vouchers_for_period_chunked(port, name, years->previous_first, years->previous_last, host,
                                                   &failed_months);
      log::linef("[SYNC]   Prev year vouchers: {}", previous.size());
    } catch (const std::exception& e) {
      // A stopped auto-sync leaves the remaining tables as they were.
      if (cancelled()) throw;
      log::linef("[SYNC]   Prev year voucher fetch failed (non-fatal): {}", e.what());
      previous.clear();
      // The whole previous year counts as undelivered, so its stored lines are kept rather than
      // erased.
      failed_months.push_back(Chunk{years->previous_first, years->previous_last, "previous year"});
    }
  }
  progress::note(fmt::format("{}: storing", name));
  std::vector<DateSpan> kept;
  // A chunk whose dates do not convert adds no span, so its stored lines are deleted like the
  // rest.
  for (const Chunk& chunk : failed_months) {
    auto first = iso_of_request_date(chunk.from), last = iso_of_request_date(chunk.to);
    if (first && last) kept.push_back({*first, *last});
  }
  // Without a line of this year the previous year is never asked for; when
  // that is because months failed, its stored lines stay too.
  if (!years && !failed_months.empty() && !fy_first_day.empty()) {
    // Keeps every stored line before this year's first day. For example, fy_first_day "2024-04-01"
    // gives the span 0000-01-01..2024-03-31. The parse holds because iso_of_request_date already
    // validated this date.
    kept.push_back({"0000-01-01", Date::parse(fy_first_day)->add_days(-1).iso()});
  }
  if (!kept.empty()) {
    log::linef("[SYNC]   Kept the stored lines of {} period(s) Tally did not deliver", kept.size());
  }
  // The tables are replaced in order, each in its own transaction. If a later step fails, the
  // earlier tables stay replaced and no sync_log row is written.
  store_voucher_lines(company_id, current, previous, timestamp, kept);
  const int ledger_count = replace_ledgers(company_id, metadata, current, prev_closings, timestamp);
  replace_groups(company_id, groups, prev_groups, timestamp);
  const int group_count = static_cast<int>(groups.size());

  // Rounds to hundredths; for example 3.14159 s becomes 314.159, then 314, then 3.14.
  const double duration = std::round(seconds_since(start) * 100) / 100;
  {
    StoreTimer timer;
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO sync_log (company_id, synced_at, ledger_count, group_count, duration_seconds, status) "
                   "VALUES (?, ?, ?, ?, ?, 'success')",
                   company_id, timestamp, ledger_count, group_count, duration);
  }
  log::linef("[SYNC]   Done: {} ledgers, {} groups in {:.1f}s", ledger_count, group_count, duration);
  // sync_all_ports reads company_id from this object when it stores the change marks.
  return json{{"company", name}, {"company_id", company_id}, {"ledgers", ledger_count}, {"groups", group_count},
              {"duration", duration}};
}

namespace {

// The alter IDs with what else decides which books a sync fetches: the port
// (another Tally's company of the same name has its own counters) and the
// financial year of today (a new year fetches other months).
std::optional<std::string> change_marks_text(int port, const std::string& company) {
  auto marks = fetch_change_marks(port, company);
  // Without marks, the company is fetched on every pass and no marks are ever stored for it.
  if (!marks) return std::nullopt;
  return fmt::format("port={};masters={};vouchers={};last_voucher={};year={}", port, marks->masters,
                     marks->vouchers, marks->last_voucher_date, today().financial_year_start());
}

std::optional<std::string> stored_change_marks(const std::string& company) {
  auto db = store::get_db();
  json row = store::query_one(db,
                              "SELECT m.marks FROM tally_change_marks m JOIN companies c ON c.id = m.company_id "
                              "WHERE c.name = ?",
                              company);
  // No stored row gives nullopt, which never equals fresh marks, so the company is fetched.
  if (row.is_null()) return std::nullopt;
  return row["marks"].get<std::string>();
}

// Removes the marks of every company row with this name, whatever its port.
void forget_change_marks(const std::string& company) {
  auto db = store::get_db();
  store::execute(db, "DELETE FROM tally_change_marks WHERE company_id IN (SELECT id FROM companies WHERE name = ?)",
                 company);
}

// stored_at and checked_at both start at the same moment; record_unchanged later advances only
// checked_at.
void remember_change_marks(int64_t company_id, const std::string& marks) {
  const std::string now = local_iso_now();
  auto db = store::get_db();
  store::execute(db,
                 "INSERT INTO tally_change_marks (company_id, marks, stored_at, checked_at) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT(company_id) DO UPDATE SET marks = excluded.marks, stored_at = excluded.stored_at, "
                 "checked_at = excluded.checked_at",
                 company_id, marks, now, now);
}

// The books stored are those Tally has: the company is marked synced now,
// with a sync_log row of status 'unchanged' carrying the last counts.
void record_unchanged(const std::string& company, int port, steady::time_point start) {
  StoreTimer timer;
  const std::string timestamp = local_iso_now();
  const int64_t company_id = upsert_company(company, port, timestamp);
  auto db = store::get_db();
  const double duration = std::round(seconds_since(start) * 100) / 100;
  // The new row copies the ledger and group counts of the company's latest sync_log row, ordered
  // by synced_at and then id. With no earlier row, the subqueries yield NULL.
  store::execute(db,
                 "INSERT INTO sync_log (company_id, synced_at, ledger_count, group_count, duration_seconds, status) "
                 "VALUES (?1, ?2, (SELECT ledger_count FROM sync_log WHERE company_id = ?1 "
                 "ORDER BY synced_at DESC, id DESC LIMIT 1), (SELECT group_count FROM sync_log WHERE company_id = ?1 "
                 "ORDER BY synced_at DESC, id DESC LIMIT 1), ?3, 'unchanged')",
                 company_id, timestamp, duration);
  store::execute(db, "UPDATE tally_change_marks SET checked_at = ? WHERE company_id = ?", timestamp, company_id);
}

}  // namespace

// The port list argument is ignored; ports always come from discovery and the running shadows. The
// when_changed mode skips a company whose marks match the stored ones; any other mode fetches
// every company.
std::vector<json> sync_all_ports(const std::vector<int>&, SyncMode mode) {
  progress::PassScope running;
  const Config& c = config();
  Discovery found = discover_tally_ports(c.TALLY_PORT_FIRST, c.TALLY_PORT_LAST);
  // Running shadows serve on ports of their own (9100 to 9110), which the
  // discovery range may not cover.
  for (int port : ShadowInstanceManager::get_instance().running_ports()) {
    if (std::find(found.ports.begin(), found.ports.end(), port) == found.ports.end()) found.ports.push_back(port);
  }
  // Ports are synced in ascending order, shadow ports included.
  std::sort(found.ports.begin(), found.ports.end());
  // Runs even when no port is found, so the warnings always match the latest discovery.
  rewrite_sync_warnings(found.unreachable);
  if (found.ports.empty()) {
    log::line("[SYNC] No Tally instances found. Skipping sync.");
    // Returning here deactivates no company.
    return {};
  }
  std::vector<json> results;
  std::set<std::string> loaded;
  int unchanged = 0;
  for (int port : found.ports) {
    throw_if_cancelled();
    std::vector<std::string> companies;
    try {
      companies = get_company_list(port);
    } catch (const std::exception& e) {
      log::linef("[SYNC] Port {}: failed to get companies — {}", port, e.what());
      // A port whose company list fails adds no names to loaded for this pass.
      continue;
    }
    log::linef("[SYNC] Port {}: {} companies — {}", port, companies.size(), quoted_list(companies));
    for (const std::string& company_name : companies) {
      throw_if_cancelled();
      // The name is recorded before its sync, so a company whose sync fails stays active.
      loaded.insert(company_name);
      const auto start = steady::now();
      const std::optional<std::string> marks = change_marks_text(port, company_name);
      // Comparing the two optionals is true only when the stored marks exist and equal the fresh
      // ones.
      if (mode == SyncMode::when_changed && marks && stored_change_marks(company_name) == marks) {
        record_unchanged(company_name, port, start);
        ++unchanged;
        log::linef("[SYNC] {}: unchanged in Tally since the last sync ({}) — books not fetched again", company_name,
                   *marks);
        continue;
      }
      // Stored marks describe the books last stored whole; from here the
      // store may hold part of a newer sync.
      forget_change_marks(company_name);
      // Snapshot of the failed-request count. For example, 3 before and 3 after lets the marks be
      // stored, while 4 after means some Tally request failed, so the next pass fetches again.
      const long failures_before = failed_tally_requests();
      json result;
      try {
        result = sync_company(port, company_name);
        if (!result.is_null()) results.push_back(result);
      } catch (const std::exception& e) {
        if (cancelled()) throw;
        log::linef("[SYNC] {}: sync failed — {}", company_name, e.what());
        continue;
      }
      // The company's stock follows, also when sync_company returned null
      // (its inventory may still be readable), on the port it was found on.
      pause(0.3);
      json inventory;
      try {
        inventory = sync_inventory(company_name, port);
      } catch (const std::exception& e) {
        if (cancelled()) throw;
        log::linef("[SYNC] {}: inventory sync failed (non-fatal) — {}", company_name, e.what());
      }
      // Marks are stored only when they were read, both the books and the inventory synced, and no
      // Tally request failed in between.
      if (marks && !result.is_null() && !inventory.is_null() && failed_tally_requests() == failures_before) {
        remember_change_marks(result["company_id"].get<int64_t>(), *marks);
      }
    }
  }
  // A pass stopped midway has not seen every company: deactivate nothing then.
  throw_if_cancelled();
  // With an empty loaded set nothing is deactivated, even if every port's company list failed.
  if (!loaded.empty()) deactivate_missing(loaded);
  log::linef("[SYNC] Pass done: {} companies, {} fetched, {} unchanged", loaded.size(), results.size(), unchanged);
  return results;
}

// Does nothing while a loop is registered. The counter rises before the thread starts, so
// auto_sync_loop_alive is true from the moment this returns.
void start_auto_sync(int interval_minutes) {
  std::lock_guard lock(g_auto_mutex);
  if (g_auto) return;
  auto state = std::make_shared<AutoSync>();
  g_auto = state;
  ++g_loops_alive;
  // Detached: the loop never keeps the process alive; stop_auto_sync ends it.
  std::thread(auto_sync_loop, state, interval_minutes).detach();
  log::linef("[AUTO-SYNC] Started — syncing every {} minutes", interval_minutes);
}

void stop_auto_sync() {
  std::shared_ptr<AutoSync> state;
  {
    std::lock_guard lock(g_auto_mutex);
    // g_auto is cleared under its lock, so auto_sync_running turns false at once and a new start
    // is possible before the old loop ends.
    state = std::move(g_auto);
    g_auto.reset();
  }
  if (state) {
    // stop is set under the loop's mutex, so the flag cannot change between the loop checking its
    // predicate and going back to wait.
    std::unique_lock lock(state->mutex);
    state->stop = true;
    state->wake.notify_all();
  }
  // Shadow Tally instances are killed here as well (failures ignored).
  try {
    // Runs even when no auto-sync was running.
    ShadowInstanceManager::get_instance().kill_all_shadows();
  } catch (const std::exception&) {
  }
  log::line("[AUTO-SYNC] Stopped");
  if (state) {
    std::unique_lock lock(state->mutex);
    // Waits at most one second for the loop to finish. If a pass takes longer, this returns
    // anyway; the loop exits later and then lowers g_loops_alive.
    state->wake.wait_for(lock, std::chrono::seconds(1), [&] { return state->finished; });
  }
}

bool auto_sync_running() {
  std::lock_guard lock(g_auto_mutex);
  return g_auto != nullptr;
}

bool auto_sync_loop_alive() { return g_loops_alive > 0; }

// Returns true only when this call started a background pass. A cloud setup, a recent sync or a
// pass already running each return false.
bool _silent_sync_if_stale() {
  if (config().IS_CLOUD) return false;
  json last = store::get_last_sync_time();
  // No sync at all counts as stale; an unreadable time (-1) as fresh.
  if (!last.is_null() && last["minutes_ago"].get<long>() < config().AUTO_SYNC_STALE_MINUTES) return false;
  {
    // A caller that finds the lock held returns at once instead of waiting. The flag is checked
    // and set under the lock, so only one silent pass starts at a time.
    std::unique_lock lock(_silent_sync_lock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (_silent_sync_running) return false;
    _silent_sync_running = true;
  }
  std::thread([] {
    try {
      sync_all_ports({}, SyncMode::when_changed);
    } catch (const std::exception& e) {
      log::linef("[SILENT-SYNC] failed: {}", e.what());
    }
    // Cleared after both success and a logged failure, so a later stale check can start another
    // pass.
    _silent_sync_running = false;
  }).detach();
  return true;
}

bool silent_sync_running() { return _silent_sync_running; }

}  // namespace tarvelo::tally
