#pragma once
// Reading one company's accounting data out of Tally.
//
// Each fetcher builds one request (or one per group or month), sends it with
// _post_xml to the given port and host, scans the answer and returns plain
// records. Amounts keep Tally's sign: negative debit, positive credit.
// Dates are in Tally's request form ("1-Apr-2025"). The fetchers keep no
// state and may run on any thread.
//
// Failure rules: group balances, the group list of the ledger metadata, the
// single-request voucher fetches and the voucher probe throw TallyError; a
// failed group or month of the per-group and chunked fetchers is printed and
// skipped; the ledger masters fetch returns an empty list on failure. A
// cancelled sync (CancelScope) always throws.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/xml_client.hpp"
#include "tally/xml_scan.hpp"

namespace tarvelo::tally {

using json = nlohmann::ordered_json;

struct GroupBalance {
  std::string name;
  std::string parent;  // empty for a primary group
  double closing_balance = 0;
  double opening_balance = 0;
};

struct LedgerMetadata {
  std::string name;
  std::string parent;
  std::string primary_group;  // the group under which Tally listed the ledger
  double opening_balance = 0;
  std::optional<double> closing_balance_tally;  // nothing when Tally gave no closing balance text
};

// Ledger name -> closing balance of a period; only balances that are not 0.
using PeriodClosings = std::map<std::string, double>;

// The six groups whose ledgers make up profit and loss.
extern const char* const kProfitAndLossGroups[6];
bool is_profit_and_loss_group(const std::string& name);

// Wall time a thread's syncs spent talking to Tally, scanning answers and
// storing rows (pauses excluded). For benchmarks and diagnostics.
struct StageTimes {
  double fetch_seconds = 0;
  double scan_seconds = 0;
  double store_seconds = 0;
  double month_totals_seconds = 0;  // the part of store_seconds spent on the monthly ledger totals
};
StageTimes& stage_times();  // the calling thread's counters

// --- Answer readers (pure) ---------------------------------------------------

std::vector<GroupBalance> parse_group_balances(std::string_view answer);
std::vector<LedgerMetadata> parse_ledger_metadata(std::string_view answer, const std::string& group);
// Adds the non-zero CLOSINGBALANCE of every LEDGER to `closings` (replacing earlier values).
void parse_ledger_closings(std::string_view answer, PeriodClosings& closings);
// Records with name, parent, address, state_name, country, gstin,
// gst_registration_type, pan, contact_person, phone, email, credit_period,
// credit_limit (number), bank_name, bank_account_number, ifsc_code.
std::vector<json> parse_ledger_masters(std::string_view answer);

// What Tally says about a company's alterations: the last alter ID given to a
// master and to a voucher, and the date of its latest voucher ("YYYY-MM-DD",
// empty for books without vouchers). Any change of the books moves an alter
// ID on. Nothing when the answer lacks either alter ID (then nothing can be
// said about changes).
struct ChangeMarks {
  int64_t masters = 0;
  int64_t vouchers = 0;
  std::string last_voucher_date;
};
std::optional<ChangeMarks> parse_change_marks(std::string_view answer);

// --- Fetchers ----------------------------------------------------------------

// Group balances in Tally's order; of the period when both dates are given.
// 10-second time-out; throws.
std::vector<GroupBalance> fetch_group_balances(int port, const std::string& company,
                                               const std::optional<std::string>& from_date = std::nullopt,
                                               const std::optional<std::string>& to_date = std::nullopt,
                                               const std::string& host = "localhost");

// Every ledger of every group, one request per group (10 s each). The group
// list failing throws; a failed group is printed and skipped. A ledger listed
// under several groups comes once per group.
std::vector<LedgerMetadata> fetch_ledger_metadata(int port, const std::string& company,
                                                  const std::string& host = "localhost");

// Voucher lines of [first, last] fetched month by month (30 s per month,
// 0.5 s pause between months). A failed month is printed and missing from
// the result; when `failed` is given, each failed month's chunk is added to
// it. The year and period variants differ only in their console lines.
std::vector<VoucherLine> fetch_all_vouchers_chunked(int port, const std::string& company, const std::string& first,
                                                    const std::string& last, const std::string& host = "localhost",
                                                    std::vector<Chunk>* failed = nullptr);
std::vector<VoucherLine> fetch_vouchers_for_period_chunked(int port, const std::string& company,
                                                           const std::string& first, const std::string& last,
                                                           const std::string& host = "localhost",
                                                           std::vector<Chunk>* failed = nullptr);

// Voucher lines in one request: every voucher (60 s), or those of a period (90 s). Throw.
std::vector<VoucherLine> fetch_all_vouchers(int port, const std::string& company,
                                            const std::string& host = "localhost");
std::vector<VoucherLine> fetch_vouchers_for_period(int port, const std::string& company, const std::string& first,
                                                   const std::string& last, const std::string& host = "localhost");

// Closing balances of the ledgers of the profit-and-loss groups among
// `groups` for the period, one request per group (10 s each); a failed group
// is printed and skipped.
PeriodClosings _fetch_ledger_closings_for_period(int port, const std::string& company, const std::string& first,
                                                 const std::string& last, const std::vector<GroupBalance>& groups,
                                                 const std::string& host = "localhost");

// Party details of every ledger (30 s). Empty on failure (printed).
std::vector<json> fetch_ledger_masters(int port, const std::string& company, const std::string& host = "localhost");

// The company's alter IDs (5 s); nothing when Tally does not answer or gives
// no alter IDs (printed). A cancelled sync throws.
std::optional<ChangeMarks> fetch_change_marks(int port, const std::string& company,
                                              const std::string& host = "localhost");

// The answer to the "VProbe" request for a period (10 s); throws.
std::string fetch_voucher_probe(int port, const std::string& company, const std::string& first,
                                const std::string& last, const std::string& host = "localhost");

}  // namespace tarvelo::tally
