/*
 * Implements the fetchers declared in fetchers.hpp. Each builds a CollectionRequest scoped to one
 * company, sends it through post_timed, which adds the elapsed time to the calling thread's
 * StageTimes whether or not Tally answers, and turns the answer into records with the xml_scan
 * helpers. Per-group and per-month loops catch a failed request, print it and carry on, but
 * rethrow when cancelled() reports a cancelled sync, so cancelling stops the work instead of being
 * logged as a failure. The month-by-month year and period fetches share fetch_chunked, whose
 * ChunkStyle only changes the console lines.
 */
#include "tally/fetchers.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/ranges.h>

#include "common/log.hpp"
#include "tally/sync_progress.hpp"
#include "tally/xml_client.hpp"

namespace tarvelo::tally {
namespace {

using steady = std::chrono::steady_clock;

// Seconds as a fractional double, so sub-second requests still add to the stage counters and print
// with one decimal.
double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// _post_xml with the time counted as fetch time.
std::string post_timed(int port, const std::string& request, double timeout, const std::string& host) {
  // The time is added on both the success and the exception path, so a request that times out
  // after 30 s still counts as 30 s of fetch time; the bare throw rethrows the original exception
  // unchanged.
  auto start = steady::now();
  try {
    std::string answer = _post_xml(port, request, timeout, host);
    stage_times().fetch_seconds += seconds_since(start);
    return answer;
  } catch (...) {
    stage_times().fetch_seconds += seconds_since(start);
    throw;
  }
}

// Narrows a collection request to one company; every fetcher below goes through here so no request
// is sent without a company.
CollectionRequest company_request(const char* collection, const char* type, std::vector<std::string> methods,
                                  const std::string& company) {
  CollectionRequest request = collection_request(collection, type, std::move(methods));
  request.company = company;
  return request;
}

// Passing nullopt for both dates leaves the request without a period; fetch_all_vouchers relies on
// this to ask for every voucher at once.
std::string voucher_request(const std::string& company, const std::optional<std::string>& first,
                            const std::optional<std::string>& last) {
  CollectionRequest request =
      company_request("V", "Voucher", {"Date", "VoucherTypeName", "VoucherNumber", "PartyLedgerName", "Amount"}, company);
  request.from_date = first;
  request.to_date = last;
  return build_request(request);
}

// Scans a voucher answer into `out`, counting the time as scan time; returns
// the voucher count of the answer.
size_t scan_timed(std::string_view answer, std::vector<VoucherLine>& out) {
  // Both the line scan and the voucher count walk the answer, and both are booked as scan time;
  // the returned count is of vouchers, while `out` grows by ledger entries, which can be more.
  auto start = steady::now();
  scan_vouchers(answer, out);
  size_t count = count_vouchers(answer);
  stage_times().scan_seconds += seconds_since(start);
  return count;
}

// A missing field becomes an empty string rather than an error, so readers can trim and store it
// directly.
std::string text_of(std::optional<std::string_view> value) {
  return value ? decode_xml_text(*value) : std::string();
}

// The first value of `tag` with non-empty text, "&amp;" decoded and trimmed.
std::string first_nonempty(std::string_view body, std::string_view tag) {
  for (std::string_view value : field_values(body, tag, true)) {
    if (!value.empty()) return std::string(trim(decode_xml_text(value)));
  }
  return "";
}

// Address lines: ADDRESS elements inside ADDRESS.LIST, else anywhere in the body.
std::string address_of(std::string_view body) {
  std::vector<std::string> lines;
  auto add = [&lines](std::string_view scope) {
    for (std::string_view value : field_values(scope, "ADDRESS", true)) {
      if (value.empty()) continue;
      std::string line(trim(decode_xml_text(value)));
      if (!line.empty()) lines.push_back(line);
    }
  };
  // The whole body is scanned only when the lists gave no line, so stray ADDRESS elements are
  // never mixed with listed ones; e.g. a list with "12 Main St" and " Pune " joins to "12 Main St,
  // Pune".
  for (std::string_view list : element_bodies(body, "ADDRESS.LIST", true)) add(list);
  if (lines.empty()) add(body);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += lines[i];
  }
  return joined;
}

// Selects only which log lines fetch_chunked prints; requests, time-outs and results are the same
// for both.
enum class ChunkStyle { kYear, kPeriod };

std::vector<VoucherLine> fetch_chunked(int port, const std::string& company, const std::string& first,
                                       const std::string& last, const std::string& host, ChunkStyle style,
                                       std::vector<Chunk>* failed_chunks) {
  // Each chunk is one month of [first, last] with its own request, so a month that Tally cannot
  // answer costs only that month.
  const std::vector<Chunk> chunks = _month_chunks(first, last);
  if (style == ChunkStyle::kYear) {
    log::linef("[TALLY] {}: chunked voucher fetch ({} months, {} to {})", company, chunks.size(), first, last);
  } else {
    log::linef("[TALLY] {}: chunked period fetch ({} months, {} to {})", company, chunks.size(), first, last);
  }
  const auto overall_start = steady::now();
  std::vector<VoucherLine> lines;
  size_t total_vouchers = 0;
  std::vector<std::string> failed;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& chunk = chunks[i];
    // The index shown is one-based, e.g. the third of twelve months is noted as "(3/12)".
    progress::note(fmt::format("{}: vouchers {} ({}/{})", company, chunk.label, i + 1, chunks.size()));
    const auto start = steady::now();
    try {
      const std::string answer = post_timed(port, voucher_request(company, chunk.from, chunk.to), 30, host);
      // Remembering the size before scanning lets the log report this month's entries as
      // lines.size() - before while all months append to the same vector.
      const size_t before = lines.size();
      const size_t vouchers = scan_timed(answer, lines);
      total_vouchers += vouchers;
      if (style == ChunkStyle::kYear) {
        log::linef("[TALLY]   {}: {} vouchers, {} entries in {:.1f}s", chunk.label, vouchers, lines.size() - before,
                   seconds_since(start));
      } else {
        log::linef("[TALLY]   {}: {} entries", chunk.label, lines.size() - before);
      }
    } catch (const std::exception& e) {
      // A cancelled sync rethrows rather than being recorded as a failed month, so no later month
      // is requested.
      if (cancelled()) throw;
      // Failed labels feed the summary line; the failed chunks themselves go to the caller, when
      // it asked, so it knows which months are absent from the result.
      failed.push_back(chunk.label);
      if (failed_chunks != nullptr) failed_chunks->push_back(chunk);
      if (style == ChunkStyle::kYear) {
        log::linef("[TALLY]   {}: FAILED in {:.1f}s — {}", chunk.label, seconds_since(start), e.what());
      } else {
        log::linef("[TALLY]   {}: FAILED — {}", chunk.label, e.what());
      }
    }
    // The pause falls only between months, not after the last; the cancellation check runs after
    // every month, the last included.
    if (i + 1 < chunks.size()) pause(0.5);
    throw_if_cancelled();
  }
  if (style == ChunkStyle::kYear) {
    std::string summary = fmt::format("[TALLY] {}: chunked fetch done — {} vouchers, {} entries in {:.1f}s", company,
                                      total_vouchers, lines.size(), seconds_since(overall_start));
    if (!failed.empty()) summary += fmt::format(" (FAILED months: {})", fmt::join(failed, ", "));
    log::line(summary);
  } else {
    log::linef("[TALLY] {}: chunked period fetch done — {} entries in {:.1f}s", company, lines.size(),
               seconds_since(overall_start));
  }
  return lines;
}

}  // namespace

// Six names, matching the extern array size in the header; membership is by exact, case-sensitive
// name.
const char* const kProfitAndLossGroups[6] = {"Sales Accounts",   "Purchase Accounts", "Direct Incomes",
                                             "Indirect Incomes", "Direct Expenses",   "Indirect Expenses"};

bool is_profit_and_loss_group(const std::string& name) {
  return std::any_of(std::begin(kProfitAndLossGroups), std::end(kProfitAndLossGroups),
                     [&](const char* group) { return name == group; });
}

StageTimes& stage_times() {
  // thread_local gives each thread its own counters, so syncs on different threads never add into
  // each other's; nothing here resets them.
  thread_local StageTimes times;
  return times;
}

// --- Answer readers -------------------------------------------------------------

std::vector<GroupBalance> parse_group_balances(std::string_view answer) {
  std::vector<GroupBalance> groups;
  for_each_object(answer, "GROUP", [&](std::string_view name, std::string_view body) {
    GroupBalance g;
    g.name = decode_xml_text(name);
    g.parent = std::string(trim(text_of(first_field(body, "PARENT"))));
    // A missing CLOSINGBALANCE or OPENINGBALANCE is parsed from an empty string rather than
    // skipped.
    g.closing_balance = _parse_amount(first_field(body, "CLOSINGBALANCE").value_or(""));
    g.opening_balance = _parse_amount(first_field(body, "OPENINGBALANCE").value_or(""));
    groups.push_back(std::move(g));
  });
  return groups;
}

std::vector<LedgerMetadata> parse_ledger_metadata(std::string_view answer, const std::string& group) {
  std::vector<LedgerMetadata> ledgers;
  for_each_object(answer, "LEDGER", [&](std::string_view name, std::string_view body) {
    LedgerMetadata l;
    l.name = decode_xml_text(name);
    l.parent = std::string(trim(text_of(first_field(body, "PARENT"))));
    l.primary_group = group;
    l.opening_balance = _parse_amount(first_field(body, "OPENINGBALANCE").value_or(""));
    // closing_balance_tally is set only when the text is not blank, so a ledger Tally gave no
    // figure for stays distinct from one whose figure is 0; ledger_closing_balance uses Tally's
    // figure only when it is present.
    auto closing = first_field(body, "CLOSINGBALANCE");
    if (closing && !trim(*closing).empty()) l.closing_balance_tally = _parse_amount(*closing);
    ledgers.push_back(std::move(l));
  });
  return ledgers;
}

void parse_ledger_closings(std::string_view answer, PeriodClosings& closings) {
  for_each_object(answer, "LEDGER", [&](std::string_view name, std::string_view body) {
    double closing = _parse_amount(first_field(body, "CLOSINGBALANCE").value_or(""));
    // Zero balances are dropped, so the map holds only non-zero closings, and a name seen again
    // overwrites the earlier value.
    if (closing != 0) closings[decode_xml_text(name)] = closing;
  });
}

std::vector<json> parse_ledger_masters(std::string_view answer) {
  std::vector<json> masters;
  for_each_object(answer, "LEDGER", [&](std::string_view name, std::string_view body) {
    const std::string registration = first_leaf_field(body, "GSTREGISTRATIONTYPE");
    const std::string mobile = first_leaf_field(body, "LEDGERMOBILE");
    std::string bank_name, account_number, ifsc;
    // Only the first payment details list is read; bank fields stay empty when there is none.
    auto payment = element_bodies(body, "PAYMENTDETAILS.LIST", true);
    if (!payment.empty()) {
      bank_name = first_nonempty(payment[0], "BANKNAME");
      account_number = first_nonempty(payment[0], "ACCOUNTNUMBER");
      ifsc = first_nonempty(payment[0], "IFSCODE");
    }
    json m = json::object();
    m["name"] = decode_xml_text(name);
    m["parent"] = first_leaf_field(body, "PARENT");
    m["address"] = address_of(body);
    m["state_name"] = first_leaf_field(body, "LEDSTATENAME");
    m["country"] = first_leaf_field(body, "COUNTRYOFRESIDENCE");
    // The GSTIN is kept only when the ledger has a registration type, otherwise stored as empty.
    m["gstin"] = registration.empty() ? std::string() : first_leaf_field(body, "PARTYGSTIN");
    m["gst_registration_type"] = registration;
    m["pan"] = first_leaf_field(body, "INCOMETAXNUMBER");
    m["contact_person"] = first_leaf_field(body, "LEDGERCONTACT");
    // The mobile number wins over the landline; the landline is read only when the mobile is
    // empty.
    m["phone"] = !mobile.empty() ? mobile : first_leaf_field(body, "LEDGERPHONE");
    m["email"] = first_leaf_field(body, "EMAIL");
    m["credit_period"] = first_leaf_field(body, "CREDITPERIOD");
    // Unlike the other fields, the credit limit is stored as a number.
    m["credit_limit"] = _parse_amount(first_leaf_field(body, "CREDITLIMIT"));
    m["bank_name"] = bank_name;
    m["bank_account_number"] = account_number;
    m["ifsc_code"] = ifsc;
    masters.push_back(std::move(m));
  });
  return masters;
}

// --- Fetchers ---------------------------------------------------------------------

std::vector<GroupBalance> fetch_group_balances(int port, const std::string& company,
                                               const std::optional<std::string>& from_date,
                                               const std::optional<std::string>& to_date, const std::string& host) {
  CollectionRequest request =
      company_request("GroupBal", "Group", {"Name", "Parent", "ClosingBalance", "OpeningBalance"}, company);
  // The period is applied only when both ends are given; a single date is ignored and the request
  // covers no period.
  if (from_date && to_date) {
    request.from_date = from_date;
    request.to_date = to_date;
  }
  return parse_group_balances(post_timed(port, build_request(request), 10, host));
}

std::vector<LedgerMetadata> fetch_ledger_metadata(int port, const std::string& company, const std::string& host) {
  // The group list is fetched outside any try, so its failure propagates to the caller; only the
  // per-group requests below are caught.
  const std::vector<GroupBalance> groups = fetch_group_balances(port, company, std::nullopt, std::nullopt, host);
  std::vector<LedgerMetadata> ledgers;
  for (const GroupBalance& group : groups) {
    progress::note(fmt::format("{}: ledgers of {}", company, group.name));
    CollectionRequest request =
        company_request("LM", "Ledger", {"Name", "Parent", "OpeningBalance", "ClosingBalance"}, company);
    request.child_of = group.name;
    try {
      // Each ledger is tagged with the group whose request listed it, and results are appended in
      // group order.
      auto found = parse_ledger_metadata(post_timed(port, build_request(request), 10, host), group.name);
      ledgers.insert(ledgers.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    } catch (const std::exception& e) {
      if (cancelled()) throw;
      log::linef("[TALLY] Ledger metadata for {} failed: {}", group.name, e.what());
    }
  }
  return ledgers;
}

std::vector<VoucherLine> fetch_all_vouchers_chunked(int port, const std::string& company, const std::string& first,
                                                    const std::string& last, const std::string& host,
                                                    std::vector<Chunk>* failed) {
  return fetch_chunked(port, company, first, last, host, ChunkStyle::kYear, failed);
}

std::vector<VoucherLine> fetch_vouchers_for_period_chunked(int port, const std::string& company,
                                                           const std::string& first, const std::string& last,
                                                           const std::string& host, std::vector<Chunk>* failed) {
  return fetch_chunked(port, company, first, last, host, ChunkStyle::kPeriod, failed);
}

std::vector<VoucherLine> fetch_all_vouchers(int port, const std::string& company, const std::string& host) {
  const auto start = steady::now();
  // One request for every voucher with a 60 s time-out; any failure propagates, unlike the chunked
  // fetch.
  const std::string answer = post_timed(port, voucher_request(company, std::nullopt, std::nullopt), 60, host);
  std::vector<VoucherLine> lines;
  const size_t vouchers = scan_timed(answer, lines);
  log::linef("[TALLY] {}: {} vouchers, {} ledger entries in {:.1f}s", company, vouchers, lines.size(),
             seconds_since(start));
  return lines;
}

std::vector<VoucherLine> fetch_vouchers_for_period(int port, const std::string& company, const std::string& first,
                                                   const std::string& last, const std::string& host) {
  const auto start = steady::now();
  // The period request gets 90 s, the longest time-out in this file; failure propagates.
  const std::string answer = post_timed(port, voucher_request(company, first, last), 90, host);
  std::vector<VoucherLine> lines;
  const size_t vouchers = scan_timed(answer, lines);
  log::linef("[TALLY] {} ({} to {}): {} vouchers, {} entries in {:.1f}s", company, first, last, vouchers, lines.size(),
             seconds_since(start));
  return lines;
}

PeriodClosings _fetch_ledger_closings_for_period(int port, const std::string& company, const std::string& first,
                                                 const std::string& last, const std::vector<GroupBalance>& groups,
                                                 const std::string& host) {
  // Keeps only profit-and-loss groups, once each and in their order in `groups`, so a group listed
  // twice costs one request.
  std::vector<std::string> wanted;
  for (const GroupBalance& group : groups) {
    if (is_profit_and_loss_group(group.name) && std::find(wanted.begin(), wanted.end(), group.name) == wanted.end()) {
      wanted.push_back(group.name);
    }
  }
  PeriodClosings closings;
  for (const std::string& pg : wanted) {
    CollectionRequest request = company_request("PrevLedgers", "Ledger", {"Name", "ClosingBalance"}, company);
    request.child_of = pg;
    request.from_date = first;
    request.to_date = last;
    try {
      // Every group writes into the same map, so a ledger returned under two groups keeps the
      // later group's value.
      parse_ledger_closings(post_timed(port, build_request(request), 10, host), closings);
    } catch (const std::exception& e) {
      if (cancelled()) throw;
      log::linef("[SYNC]   Prev year ledgers for {} failed: {}", pg, e.what());
    }
  }
  return closings;
}

std::vector<json> fetch_ledger_masters(int port, const std::string& company, const std::string& host) {
  CollectionRequest request = company_request(
      "LedgerMasterDetails", "Ledger",
      {"Name", "Parent", "Address", "LedStateName", "CountryOfResidence", "GSTRegistrationType", "PartyGSTIN",
       "IncomeTaxNumber", "LedgerPhone", "LedgerMobile", "LedgerContact", "Email", "CreditPeriod", "CreditLimit",
       "PaymentDetails"},
      company);
  request.upper_case_header = true;
  request.initialize = true;
  std::string answer;
  try {
    answer = post_timed(port, build_request(request), 30, host);
  } catch (const std::exception& e) {
    if (cancelled()) throw;
    log::linef("[TALLY] fetch_ledger_masters failed: {}", e.what());
    // An empty list rather than an exception, so a sync can continue without party details.
    return {};
  }
  std::vector<json> masters = parse_ledger_masters(answer);
  log::linef("[TALLY] {}: {} ledger masters fetched", company, masters.size());
  return masters;
}

namespace {

std::optional<int64_t> alter_id(std::string_view answer, std::string_view tag) {
  auto field = first_field(answer, tag);
  if (!field) return std::nullopt;
  const std::string_view digits = trim(*field);
  // Only 1 to 18 plain digits are accepted, so stoll cannot overflow (18 digits stay below the
  // int64 maximum); e.g. " 4521 " gives 4521, while "-3", "12a" or a blank give nothing.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoll(std::string(digits));
}

}  // namespace

std::optional<ChangeMarks> parse_change_marks(std::string_view answer) {
  auto masters = alter_id(answer, "ALTMSTID");
  auto vouchers = alter_id(answer, "ALTVCHID");
  // Both alter IDs are required; with either missing, no change can be judged and nothing is
  // returned.
  if (!masters || !vouchers) return std::nullopt;
  // A missing LASTVOUCHERDATE becomes an empty string, matching books without vouchers.
  return ChangeMarks{*masters, *vouchers, first_date(answer, "LASTVOUCHERDATE").value_or("")};
}

std::optional<ChangeMarks> fetch_change_marks(int port, const std::string& company, const std::string& host) {
  CollectionRequest request =
      company_request("CompanyAlterIds", "Company", {"Name", "AltMstId", "AltVchId", "LastVoucherDate"}, company);
  request.upper_case_header = true;
  request.initialize = true;
  std::optional<ChangeMarks> marks;
  try {
    // A short 5 s time-out; failing to read the alter IDs yields nothing rather than an error,
    // leaving the caller to fetch in full.
    marks = parse_change_marks(post_timed(port, build_request(request), 5, host));
  } catch (const std::exception& e) {
    if (cancelled()) throw;
    log::linef("[SYNC]   {}: alter IDs not read ({})", company, e.what());
    return std::nullopt;
  }
  if (!marks) log::linef("[SYNC]   {}: Tally gave no alter IDs", company);
  return marks;
}

std::string fetch_voucher_probe(int port, const std::string& company, const std::string& first,
                                const std::string& last, const std::string& host) {
  // The probe asks only for voucher dates and returns the raw answer for the caller to scan;
  // failure propagates.
  CollectionRequest request = company_request("VProbe", "Voucher", {"Date"}, company);
  request.from_date = first;
  request.to_date = last;
  return post_timed(port, build_request(request), 10, host);
}

}  // namespace tarvelo::tally
