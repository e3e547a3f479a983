#pragma once
// Copying the companies open in local Tally processes into the store.
//
// A sync pass discovers Tally, records companies open in a Tally without
// HTTP as sync warnings, syncs every company of every port and marks
// companies that Tally no longer has open as inactive. A company sync first
// fetches everything (a failure there stores nothing), then replaces the
// company's rows table by table, each table in one transaction: every table
// is at any moment wholly old or wholly new, also when the process dies.
//
// Passes run from the auto-sync timer, from a silent background sync and
// inside a "/sync" request; they do not exclude each other (the last writer
// wins per table). Only silent syncs exclude each other.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/xml_scan.hpp"

namespace tarvelo::tally {

using json = nlohmann::ordered_json;

// The sync warning stored for a company open in a Tally without HTTP.
std::string sync_warning_text(const std::string& name, const std::string& tally_instance);

// How a pass treats a company. Each company is first asked only for its
// alter IDs (and the date of its latest voucher). `when_changed` (the
// auto-sync and the silent sync) then skips fetching the books when that
// answer, with the port and today's financial year, is the one stored after
// the company's last complete sync: it only records the check (the company's
// last_synced_at and a sync_log row of status 'unchanged'). Any difference,
// no stored answer, or no answer from Tally fetches everything, as `full`
// (the "/sync" button) always does. The answer is stored only after a sync
// in which every request to Tally was answered (its books and its stock), so
// a month or table Tally failed to give is asked for again next time.
enum class SyncMode { full, when_changed };

// One sync pass over every discovered port (the ports argument of older
// callers is not used). Returns the results of the companies whose books
// were fetched: {"company", "company_id", "ledgers", "groups", "duration"}.
// Throws only when the sync warnings cannot be written.
std::vector<json> sync_all_ports(const std::vector<int>& ports = {}, SyncMode mode = SyncMode::full);

// Syncs one company. Returns its result, or null when a fetch step failed
// (nothing stored). Failures while storing are thrown to the caller.
json sync_company(int port, const std::string& name, const std::string& host = "localhost");

// The financial year to fetch, (first, last) in request form: the year that
// holds today when April of that year has vouchers, else the year before.
std::pair<std::string, std::string> _detect_fy_from_company(int port, const std::string& name,
                                                            const std::string& host = "localhost");

// The financial year of the latest voucher line and the year before, in
// request form; nothing when no line has a date.
struct FinancialYears {
  std::string current_first, current_last, previous_first, previous_last;
};
std::optional<FinancialYears> _detect_fy_dates(const std::vector<VoucherLine>& lines);

// Closing balance stored for a ledger: Tally's own figure when it gave one
// and either the ledger has no voucher total or the figure agrees with
// opening + total within 1 (strictly); otherwise opening + total.
double ledger_closing_balance(double opening, double voucher_total, std::optional<double> tally_closing);

// Dates "YYYY-MM-DD", both ends included.
struct DateSpan {
  std::string first, last;
};

// Replaces the company's voucher_ledger_entries rows by the current year's
// lines followed by the previous year's, each with `timestamp`, in one
// transaction. Stored rows dated inside a span of `kept` stay as they are:
// those are the months Tally could not deliver this time, and an empty
// answer must not erase books fetched before. Throws (nothing changed) on a
// store failure.
void store_voucher_lines(int64_t company_id, const std::vector<VoucherLine>& current,
                         const std::vector<VoucherLine>& previous, const std::string& timestamp,
                         const std::vector<DateSpan>& kept = {});

// "1-Apr-2025" as "2025-04-01"; nothing when the text is not such a date.
std::optional<std::string> iso_of_request_date(const std::string& text);

// Starts the auto-sync thread (a pass at once, then every `interval_minutes`).
// Does nothing when it runs already.
void start_auto_sync(int interval_minutes = 30);

// Stops the auto-sync: the wait ends at once and a pass in progress is
// abandoned at its next request to Tally (what it already stored stays).
// Returns after the loop has ended, or after one second at most.
void stop_auto_sync();

// True between start_auto_sync and stop_auto_sync.
bool auto_sync_running();
// True while an auto-sync loop thread has not yet ended.
bool auto_sync_loop_alive();

// Starts a background pass when the newest sync is AUTO_SYNC_STALE_MINUTES
// old or more (or there is none) and no silent sync runs; true when started.
// Always false in a cloud deployment.
bool _silent_sync_if_stale();

// True while a silent sync runs.
bool silent_sync_running();

}  // namespace tarvelo::tally
