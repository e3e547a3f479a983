#pragma once
// Tally's side of the XML-over-HTTP protocol: reading a request envelope and
// writing the answer a Tally with these books would give.
//
// Answers have the shape the system's scanners read: objects as elements
// carrying a NAME attribute, amounts with Indian "," grouping and Tally's
// signs (debit negative, zero balances as empty text), quantities with their
// unit, eight-digit dates, names XML-escaped ("&amp;", "&lt;", "&gt;",
// "&quot;") alike in attributes and text. Vouchers nest their lines as Tally does:
// accounting vouchers in ALLLEDGERENTRIES.LIST; invoices with their party and
// tax lines in LEDGERENTRIES.LIST and their stock lines in
// ALLINVENTORYENTRIES.LIST, each with a nested BATCHALLOCATIONS.LIST (the
// godown) and ACCOUNTINGALLOCATIONS.LIST (the sales or purchase ledger).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally-sim/books.hpp"

namespace tarvelo::sim {

// The requests a Tally receives from the system, by collection.
enum class RequestKind {
  probe,         // "C"
  companies,     // "CL"
  company_fy,    // "CompanyFY"
  groups,        // "GroupBal"
  ledgers,       // "LM" (per group)
  vouchers,      // "V"
  prev_ledgers,  // "PrevLedgers"
  masters,       // "LedgerMasterDetails"
  fy_probe,      // "VProbe" (the April probe)
  stock_items,   // "SI"
  categories,    // "SC"
  godowns,       // "GD"
  inventory,     // "IV"
  alter_ids,     // "CompanyAlterIds" (what tells a sync whether the books changed)
  unknown,       // anything else, including bodies that are no envelope
};
inline constexpr int kRequestKindCount = 15;

// "probe", "companies", "company-fy", "groups", "ledgers", "vouchers",
// "prev-ledgers", "masters", "fy-probe", "stock-items", "categories",
// "godowns", "inventory", "alter-ids", "unknown".
const char* kind_name(RequestKind kind);
std::optional<RequestKind> kind_from_name(std::string_view name);

struct TallyRequest {
  RequestKind kind = RequestKind::unknown;
  std::string id;            // HEADER/ID (the collection's name)
  std::string object_type;   // COLLECTION/TYPE
  std::optional<std::string> company;  // SVCURRENTCOMPANY, entities decoded
  std::optional<Date> from;  // SVFROMDATE
  std::optional<Date> to;    // SVTODATE
  std::string child_of;      // CHILDOF, entities decoded
};

// Reads a request envelope. Never throws: a body that is not a Tally export
// request gives kind `unknown`. The kind follows the collection's name, and
// for names Tally has not seen before, its object type.
TallyRequest parse_request(std::string_view body);

// Reads "1-Apr-2025" or "20250401" of a real date of 1900..2199; else nothing.
std::optional<Date> parse_tally_date(std::string_view text);

// Buffered output of an answer. With a sink, the buffer is handed to it
// whenever it grows past `flush_at` at an object boundary, so that a large
// answer is written in pieces; without one, the whole answer stays in
// buffer().
class XmlOut {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit XmlOut(Sink sink = {}, std::size_t flush_at = 256 * 1024);

  void put(std::string_view text) { buf_.append(text); }
  void put_text(std::string_view text);  // escapes & < > "
  void put_attr(std::string_view text);  // escapes & < > "
  // Called between objects: passes the buffer on when it is large.
  void boundary() {
    if (sink_ && buf_.size() >= flush_at_) flush();
  }
  // Passes whatever is left to the sink.
  void finish() {
    if (sink_) flush();
  }
  std::string& buffer() { return buf_; }

 private:
  void flush();
  Sink sink_;
  std::size_t flush_at_;
  std::string buf_;
};

// Writes the whole answer to `request` given the companies that are open (in
// Tally's order). A request about a company that is not open gets Tally's
// LINEERROR answer; an unknown request gets "<RESPONSE>Unknown Request, cannot
// be processed</RESPONSE>". Pieces may reach the sink while writing; the last
// piece stays in out.buffer() for the caller (who may then still choose how
// to send it).
void write_answer(const std::vector<const Company*>& open_companies, const TallyRequest& request,
                  XmlOut& out);

// Convenience for tests and benchmarks: the whole answer as one string.
std::string answer_text(const std::vector<const Company*>& open_companies, std::string_view request_body);

// The request envelope the system sends, for tests and benchmarks that need
// a realistic request without the client: `id` is the collection name, the
// rest as in TallyRequest (dates in the request form).
std::string make_request(const std::string& id, const std::string& company = "",
                         std::optional<Date> from = std::nullopt, std::optional<Date> to = std::nullopt,
                         const std::string& child_of = "");

}  // namespace tarvelo::sim
