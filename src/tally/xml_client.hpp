#pragma once
// The client for Tally's XML-over-HTTP interface.
//
// Finds the local ports on which Tally listens, recognises Tally behind a
// port, finds companies open in a Tally that serves no HTTP, builds request
// envelopes and sends them, lists the companies open in one Tally and cuts a
// financial year into monthly or quarterly chunks.
//
// Tally's HTTP server answers one request at a time and is blocked while it
// builds a large answer, so every request carries a time-out and large
// exports are cut into chunks by the callers.
//
// The client keeps no state between calls; every function may be called from
// any thread. Only loopback hosts are ever contacted: any other host is
// refused with TallyError.
//
// Dates passed to and between these functions are in Tally's request form:
// day without leading zero, English month abbreviation, four-digit year
// ("1-Apr-2025").
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace tarvelo::tally {

// A failed request: refused connection, time-out, HTTP error status, an
// answer that is not UTF-8, a host that is not local, a cancelled transfer.
class TallyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A company open in a Tally process that serves no HTTP.
struct UnreachableCompany {
  std::string name;
  int pid = 0;
  std::string tally_instance;  // name of the folder holding that Tally's executable
  std::string exe;             // executable path, or "unknown"
};

// One period of a chunked export, both dates in the request form.
struct Chunk {
  std::string from;
  std::string to;
  std::string label;  // "Apr 2025" or "Q1 (Apr-Jun 2025)"
  bool operator==(const Chunk&) const = default;
};

// --- Request envelope -------------------------------------------------------

// What one collection export asks for. Optional parts left empty are left
// out of the envelope.
struct CollectionRequest {
  std::string collection;  // written as HEADER/ID and as COLLECTION NAME
  std::string type;        // Tally object type: "Company", "Group", "Ledger", "Voucher", ...
  std::vector<std::string> methods;  // NATIVEMETHOD elements, in order
  std::optional<std::string> company;  // SVCURRENTCOMPANY
  std::optional<std::string> child_of;  // CHILDOF
  std::optional<std::string> from_date;  // SVFROMDATE (only together with to_date)
  std::optional<std::string> to_date;    // SVTODATE
  std::vector<std::string> fetch;  // FETCH members, joined by ","
  bool upper_case_header = false;  // "EXPORT"/"COLLECTION" instead of "Export"/"Collection"
  bool initialize = false;         // ISINITIALIZE="Yes" on the COLLECTION
};

// A request for `collection` of objects of `type` with those methods; the
// caller then sets the optional parts.
CollectionRequest collection_request(std::string collection, std::string type, std::vector<std::string> methods);

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; quotes stay.
std::string xml_escape(std::string_view text);

// The one-line XML envelope of a collection export.
std::string build_request(const CollectionRequest& request);

// --- Transport --------------------------------------------------------------

// POSTs `request` to "/" on host:port with Content-Type "text/xml;
// charset=utf-8" on a fresh connection and returns the whole body. Throws
// TallyError on a refused connection, a time-out, an HTTP status of 400 or
// more, a body that is not valid UTF-8, a body beyond the size limit, a body
// without "<ENVELOPE" or one carrying Tally's LINEERROR (an unknown or closed
// company). No retries.
// The number of _post_xml calls of the calling thread that failed (threw),
// ever: a caller compares two readings to learn whether every request of a
// piece of work was answered.
long failed_tally_requests();

std::string _post_xml(int port, const std::string& request, double timeout_seconds = 30,
                      const std::string& host = "localhost");

// True exactly when the "C" probe, sent with Content-Type "text/xml" and a
// 3-second time-out, gets an answer containing "<ENVELOPE>". Never throws.
bool _is_tally_port(int port, const std::string& host = "localhost");

// While the returned guard lives, every request made on this thread is
// abandoned (TallyError "cancelled") as soon as `*flag` turns true. Used by
// the auto-sync so that stopping the server does not wait for Tally.
class CancelScope {
 public:
  explicit CancelScope(const std::atomic<bool>* flag);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// True when the current thread's cancel flag is set; throws nothing.
bool cancelled();
// Throws TallyError("cancelled") when the current thread's cancel flag is set.
void throw_if_cancelled();

// Sleeps `seconds` unless pauses are switched off (TARVELO_SYNC_PAUSES=0);
// wakes early when the current thread's sync is cancelled.
void pause(double seconds);

// --- Discovery --------------------------------------------------------------

struct Discovery {
  std::vector<int> ports;  // ascending, no duplicates
  std::vector<UnreachableCompany> unreachable;
};

// Finds the ports on which Tally serves HTTP: first through the process list
// (processes named "tally.exe" with a listening socket in [first, last]);
// when that finds none, by probing at most 20 ports from `first` up. Prints
// the console lines of each find. Throws only for unexpected failures (such
// as a data folder that cannot be listed).
Discovery discover_tally_ports(int first = 9000, int last = 9100, const std::string& host = "localhost");

// The process-list half of discovery, on given processes and sockets: the
// ports of listening Tally processes in [first, last] (ascending, no
// duplicates; empty when none, and the scan then runs) and the companies open
// in the Tally processes without such a port.
Discovery _discover_from_processes(const std::vector<platform::ProcessInfo>& processes,
                                          const std::vector<platform::ListeningSocket>& sockets, int first,
                                          int last);

// The path a Tally process was started from: its program argument when that
// is an absolute path (a link named tally.exe keeps its own folder), else the
// resolved executable; empty when neither is readable.
std::string _executable_path(const platform::ProcessInfo& process);

// Companies open in a Tally process, read from the "Data=" folder of the
// "tally.ini" beside its executable and the "Company.1800" files of the
// company folders that the process holds files open in. Empty when anything
// needed cannot be read; a company folder that fails is skipped.
std::vector<std::string> _detect_open_companies(const platform::ProcessInfo& process);

// The company name stored at the start of a "Company.1800" file: the first run
// of five or more printable ASCII characters of its first 2000 bytes read as
// UTF-16LE, without leading "0"s, then leading "p"s, then blanks. Empty when
// there is none.
std::string _company_name_from_file_head(std::string_view head);

// --- Company list and year --------------------------------------------------

// Names of the companies open in the Tally on `port` ("&amp;", "&lt;", "&gt;"
// decoded). Throws TallyError on transport failure.
std::vector<std::string> get_company_list(int port, const std::string& host = "localhost");

// The names in a company-list answer: the NAME of every COMPANY object (tag in
// any case), entities decoded; when there is none, the text of every
// non-empty NAME element (attributes allowed).
std::vector<std::string> _parse_company_list(std::string_view answer);

// The first STARTINGFROM and BOOKSCLOSEDATE dates of a company answer (as
// first_date reads them: real dates of the years 1900 to 2199) in request
// form; nothing when either is missing.
std::optional<std::pair<std::string, std::string>> _parse_company_fy(std::string_view answer);

// The first and last date of the company's books in request form, or nothing
// when Tally does not say or the request fails (which is printed).
std::optional<std::pair<std::string, std::string>> fetch_company_fy(int port, const std::string& company,
                                                                    const std::string& host = "localhost");

// --- Dates and chunks -------------------------------------------------------

// "Jan".."Dec" for 1..12.
const char* month_abbreviation(int month);
// 1..12 for "Jan".."Dec" (case-sensitive); 0 when not in the table.
int month_number(std::string_view abbreviation);

// One chunk per calendar month from the first bound's month to the last
// bound's month (days are ignored), at most 25. An unknown month counts as
// April in the first bound and March in the last. Throws
// std::invalid_argument naming the bound when it is not "D-Mon-YYYY" with a
// year of 1900 to 2199.
std::vector<Chunk> _month_chunks(const std::string& first, const std::string& last);

// The four quarters of the financial year beginning in the first bound's year.
// Throws std::invalid_argument as _month_chunks does.
std::vector<Chunk> _quarter_chunks(const std::string& first, const std::string& last);

}  // namespace tarvelo::tally
