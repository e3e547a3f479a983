/*
 * Reads a company's stock masters and voucher stock lines from Tally by posting request envelopes
 * and scanning the XML answers as plain text. Each request builder feeds stock_envelope,
 * _post_stock_request sends it and rejects any answer without an ENVELOPE, and a parser turns the
 * text into store records. The strict fetchers let every error through to the caller; the public
 * fetchers catch it, print it and return an empty list. The chunked movement fetch sends one
 * request per quarter with a pause between them, keeps whatever quarters succeed and names the
 * failed ones in its closing summary.
 */
#include "tally/inventory_fetchers.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "common/log.hpp"
#include "tally/xml_client.hpp"
#include "tally/xml_scan.hpp"

namespace tarvelo::tally {

namespace {

using store::StockItem;
using store::StockMaster;
using store::StockMovement;

// Substrings looked for in the lower-cased voucher type name; this list is tried first, so a name
// matching hints from both lists counts as outward.
constexpr std::array<std::string_view, 6> kOutwardHints = {"sale",         "delivery note", "credit note",
                                                           "rejection in", "material out",  "physical stock"};
// Consulted only when no outward hint matched.
constexpr std::array<std::string_view, 5> kInwardHints = {"purchase", "receipt note", "debit note", "rejection out",
                                                          "material in"};

// ASCII-only lowering: bytes outside A–Z, including multi-byte UTF-8, pass unchanged, so every
// case-insensitive match here covers only Latin letters.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bounds are checked first so a word running past the end gives false instead of reading out of
// range; e.g. text "<Parent>", at 1, word "PARENT" gives true.
bool starts_with_ignore_case(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != lower(word[i])) return false;
  }
  return true;
}

// A stock item's field: the first element of that tag (case ignored,
// attributes allowed) whose text, possibly empty, is followed directly by its
// closing tag; "&amp;" decoded and trimmed; empty when there is none. Unlike
// the ledger-master rule, numeric character references stay as they came.
std::string stock_field(std::string_view body, std::string_view tag) {
  size_t pos = 0;
  while ((pos = body.find('<', pos)) != std::string_view::npos) {
    size_t name_at = pos + 1;
    // Closing tags ("</...") and other elements fail here and the search resumes one character on.
    if (!starts_with_ignore_case(body, name_at, tag)) {
      ++pos;
      continue;
    }
    size_t after = name_at + tag.size();
    // A tag name that ends the body leaves no start tag to finish.
    if (after >= body.size()) break;
    char next = body[after];
    // The name must end here, so for tag PARENT a "<PARENTX>" start tag is passed over.
    if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n') {
      ++pos;
      continue;
    }
    size_t tag_end = body.find('>', after);
    if (tag_end == std::string_view::npos) break;
    size_t text_begin = tag_end + 1;
    if (body[tag_end - 1] == '/') {  // self-closing: no text followed by a closing tag
      pos = text_begin;
      continue;
    }
    // Text runs to the next '<'; if that is a nested element rather than this tag's closing tag,
    // the element does not count.
    size_t text_end = body.find('<', text_begin);
    if (text_end == std::string_view::npos) break;
    // Only "</TAG>" right after the text is accepted: "<PARENT> Raw </PARENT>" gives "Raw", while
    // "<PARENT><X/></PARENT>" is skipped and the search goes on.
    if (text_end + 2 + tag.size() < body.size() && body[text_end + 1] == '/' &&
        starts_with_ignore_case(body, text_end + 2, tag) && body[text_end + 2 + tag.size()] == '>') {
      return std::string(trim(decode_xml_text(body.substr(text_begin, text_end - text_begin))));
    }
    // Resume after this start tag so a later element of the same name can still match.
    pos = text_begin;
  }
  return "";
}

// A field's value "&amp;" decoded and trimmed; empty when absent.
std::string text_field(std::string_view body, std::string_view tag) {
  // Unlike stock_field, takes whatever first_field finds for the tag.
  auto value = first_field(body, tag);
  return value ? std::string(trim(decode_xml_text(*value))) : std::string();
}

// Calls `visit(start_tag, body)` for every VOUCHER element whose start tag
// carries a VCHTYPE attribute; the body runs to the first "</VOUCHER>". A
// voucher cut off before its closing tag is not read.
template <typename Visit>
void for_each_voucher(std::string_view answer, Visit&& visit) {
  static constexpr std::string_view kOpen = "<VOUCHER";
  static constexpr std::string_view kClose = "</VOUCHER>";
  size_t pos = 0;
  while ((pos = answer.find(kOpen, pos)) != std::string_view::npos) {
    size_t after = pos + kOpen.size();
    if (after >= answer.size()) return;
    char next = answer[after];
    // A start tag with attributes needs whitespace after the name, so "<VOUCHERTYPENAME>" and a
    // bare "<VOUCHER>" are skipped here.
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n') {
      pos = after;  // VOUCHERTYPENAME and the like, or a start tag without attributes
      continue;
    }
    size_t tag_end = answer.find('>', after);
    if (tag_end == std::string_view::npos) return;
    std::string_view start_tag = answer.substr(pos, tag_end + 1 - pos);
    // A raw substring test over the whole start tag; vchtype_attribute does the stricter reading.
    if (start_tag.find("VCHTYPE") == std::string_view::npos) {
      pos = tag_end + 1;
      continue;
    }
    size_t close = answer.find(kClose, tag_end + 1);
    // An unclosed voucher ends the whole scan, so nothing after it is visited.
    if (close == std::string_view::npos) return;
    visit(start_tag, answer.substr(tag_end + 1, close - tag_end - 1));
    // Resume past the closing tag, so the next search starts after this voucher's body.
    pos = close + kClose.size();
  }
}

// The VCHTYPE attribute's text (raw), or empty.
std::string_view vchtype_attribute(std::string_view start_tag) {
  size_t at = 0;
  // "VCHTYPE" counts only when whitespace precedes it and ="..." or ='...' follows at once; e.g.
  // `<VOUCHER REMOTEID="x" VCHTYPE="Sales">` gives "Sales".
  while ((at = start_tag.find("VCHTYPE", at)) != std::string_view::npos) {
    bool own_name = at > 0 && (start_tag[at - 1] == ' ' || start_tag[at - 1] == '\t' || start_tag[at - 1] == '\n' ||
                               start_tag[at - 1] == '\r');
    size_t eq = at + 7;
    if (own_name && eq + 1 < start_tag.size() && start_tag[eq] == '=' &&
        (start_tag[eq + 1] == '"' || start_tag[eq + 1] == '\'')) {
      char quote = start_tag[eq + 1];
      size_t end = start_tag.find(quote, eq + 2);
      // An unterminated quote gives empty.
      if (end == std::string_view::npos) return {};
      return start_tag.substr(eq + 2, end - eq - 2);
    }
    // Look for a later occurrence past this one.
    at = eq;
  }
  return {};
}

// Appends one movement per list_tag element of a voucher body, reading the item, quantity, rate,
// amount and godown from the line, with date, type, number and party shared from the voucher.
void append_lines(std::string_view body, std::string_view list_tag, const std::string& date,
                  const std::string& voucher_type, const std::string& voucher_number, const std::string& party,
                  Direction direction, std::vector<StockMovement>& out) {
  for (std::string_view line : element_bodies(body, list_tag, false)) {
    std::string item = text_field(line, "STOCKITEMNAME");
    if (item.empty()) continue;
    // An empty trimmed BILLEDQTY falls back to ACTUALQTY.
    std::string_view qty_text = trim(first_field(line, "BILLEDQTY").value_or(""));
    if (qty_text.empty()) qty_text = first_field(line, "ACTUALQTY").value_or("");
    double qty = _parse_qty(qty_text).first;
    double rate = _parse_rate(first_field(line, "RATE").value_or(""));
    double amount = _parse_amount(first_field(line, "AMOUNT").value_or(""));
    // Only positive figures are flipped: on a Sales voucher 5 and 500 become -5 and -500, while a
    // figure already at -2 stays -2.
    if (direction == Direction::outward) {
      // Tally writes the lines of sales-like vouchers with positive figures;
      // the store keeps outward movements below zero.
      if (qty > 0) qty = -qty;
      if (amount > 0) amount = -amount;
    }
    // Checked after the sign change; a line with only a rate is still dropped.
    if (qty == 0 && amount == 0) continue;
    // Godown comes from the line, party from the voucher, so every line of one voucher shares the
    // same party.
    out.push_back(StockMovement{date, voucher_type, voucher_number, std::move(item), qty, rate, amount,
                                text_field(line, "GODOWNNAME"), party});
  }
}

// The request envelope of every stock request.
std::string stock_envelope(std::string collection, std::string type, const std::string& company,
                           std::vector<std::string> methods, std::vector<std::string> fetch,
                           const std::optional<std::string>& from_date, const std::optional<std::string>& to_date) {
  CollectionRequest request;
  request.collection = std::move(collection);
  request.type = std::move(type);
  request.methods = std::move(methods);
  request.company = company;
  request.fetch = std::move(fetch);
  // The period is set only when both dates are present; a single date gives a request without one.
  if (from_date && to_date) {
    request.from_date = from_date;
    request.to_date = to_date;
  }
  return build_request(request);
}

// Uses the steady clock, so timings are not disturbed by wall-clock changes.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Lowers a copy, then matches hints as substrings: "Sales Order" contains "sale" and is outward,
// "Purchase Order" is inward, "Journal" is none.
Direction _movement_direction(std::string_view voucher_type) {
  std::string name(voucher_type);
  std::transform(name.begin(), name.end(), name.begin(), lower);
  for (std::string_view hint : kOutwardHints) {
    if (name.find(hint) != std::string::npos) return Direction::outward;
  }
  for (std::string_view hint : kInwardHints) {
    if (name.find(hint) != std::string::npos) return Direction::inward;
  }
  return Direction::none;
}

double _parse_rate(std::string_view text) {
  // Everything from the first "/" on is dropped: "1,250.00/Nos" becomes "1,250.00", read as 1250.
  size_t slash = text.find('/');
  if (slash != std::string_view::npos) text = text.substr(0, slash);
  // _parse_amount trims and drops every "," before reading the number.
  return _parse_amount(text);
}

std::vector<StockItem> _parse_stock_items(std::string_view answer) {
  std::vector<StockItem> items;
  // for_each_object supplies each object's name and body; fields are read with stock_field's
  // stricter rule.
  for_each_object(answer, "STOCKITEM", [&](std::string_view name, std::string_view body) {
    StockItem item;
    item.name = std::string(trim(decode_xml_text(name)));
    item.parent = stock_field(body, "PARENT");
    item.category = stock_field(body, "CATEGORY");
    item.base_units = stock_field(body, "BASEUNITS");
    // Only the number from _parse_qty's pair is kept.
    item.opening_qty = _parse_qty(stock_field(body, "OPENINGBALANCE")).first;
    item.opening_value = _parse_amount(stock_field(body, "OPENINGVALUE"));
    item.closing_qty = _parse_qty(stock_field(body, "CLOSINGBALANCE")).first;
    item.closing_value = _parse_amount(stock_field(body, "CLOSINGVALUE"));
    std::string rate = stock_field(body, "IGSTRATE");
    // IGSTRATE is preferred; GSTRATE is read only when IGSTRATE is empty or missing.
    if (rate.empty()) rate = stock_field(body, "GSTRATE");
    item.gst_rate = _parse_amount(rate);
    item.hsn_code = stock_field(body, "HSNCODE");
    items.push_back(std::move(item));
  });
  return items;
}

std::vector<StockMaster> _parse_stock_masters(std::string_view answer, std::string_view tag) {
  std::vector<StockMaster> masters;
  for_each_object(answer, tag, [&](std::string_view name, std::string_view body) {
    // Parent is read with text_field, not stock_field's stricter rule.
    masters.push_back(StockMaster{std::string(trim(decode_xml_text(name))), text_field(body, "PARENT")});
  });
  return masters;
}

std::vector<StockMovement> _parse_stock_movements(std::string_view answer) {
  std::vector<StockMovement> movements;
  for_each_voucher(answer, [&](std::string_view start_tag, std::string_view body) {
    std::optional<std::string> date = first_date(body, "DATE");
    // A voucher without a DATE that first_date accepts adds no movements.
    if (!date) return;
    auto type_field = first_field(body, "VOUCHERTYPENAME");
    // The VOUCHERTYPENAME element wins; the start tag's VCHTYPE attribute is the fallback, both
    // decoded.
    std::string voucher_type = decode_xml_text(type_field ? *type_field : vchtype_attribute(start_tag));
    std::string voucher_number(first_field(body, "VOUCHERNUMBER").value_or(""));
    std::string party = text_field(body, "PARTYLEDGERNAME");
    // Decided once per voucher and applied to every one of its lines.
    Direction direction = _movement_direction(voucher_type);
    // A line standing in more than one kind of list is read once per list.
    for (std::string_view list : {"ALLINVENTORYENTRIES.LIST", "INVENTORYENTRIES.LIST", "INVENTORYENTRIESIN.LIST",
                                  "INVENTORYENTRIESOUT.LIST"}) {
      append_lines(body, list, *date, voucher_type, voucher_number, party, direction, movements);
    }
  });
  return movements;
}

std::string _stock_items_request(const std::string& company) {
  // The third list names the methods asked for per item and the fourth the extra fields to fetch;
  // no period is sent.
  return stock_envelope("SI", "StockItem", company,
                        {"Name", "Parent", "Category", "BaseUnits", "OpeningBalance", "OpeningValue", "OpeningRate",
                         "ClosingBalance", "ClosingValue", "ClosingRate", "GSTApplicable", "IGSTRate", "HSNCode"},
                        {"HSNCode", "GSTDetails"}, std::nullopt, std::nullopt);
}

std::string _stock_categories_request(const std::string& company) {
  return stock_envelope("SC", "StockCategory", company, {"Name", "Parent"}, {}, std::nullopt, std::nullopt);
}

std::string _godowns_request(const std::string& company) {
  return stock_envelope("GD", "Godown", company, {"Name", "Parent"}, {}, std::nullopt, std::nullopt);
}

std::string _stock_movements_request(const std::string& company, const std::optional<std::string>& from_date,
                                     const std::optional<std::string>& to_date) {
  // No methods, only fetch fields, including every kind of inventory list parsed by
  // _parse_stock_movements.
  return stock_envelope("IV", "Voucher", company, {},
                        {"Date", "VoucherTypeName", "VoucherNumber", "PartyLedgerName", "AllInventoryEntries.*",
                         "InventoryEntries.*", "InventoryEntriesIn.*", "InventoryEntriesOut.*"},
                        from_date, to_date);
}

std::string _post_stock_request(int port, const std::string& request, double timeout_seconds,
                               const std::string& host) {
  // The timeout is chosen by each caller: 30 or 15 s for masters, 60 s per quarter, 120 s for a
  // single movement request.
  std::string answer = _post_xml(port, request, timeout_seconds, host);
  // Every answer of Tally is an ENVELOPE document; anything else (an error
  // page, a truncated body) must not be read as "no stock".
  if (answer.find("<ENVELOPE") == std::string::npos) throw TallyError("answer without ENVELOPE");
  return answer;
}

std::vector<StockItem> _fetch_stock_items_strict(int port, const std::string& company, const std::string& host) {
  // Any error, from the transport or the ENVELOPE check, reaches the caller.
  return _parse_stock_items(_post_stock_request(port, _stock_items_request(company), 30, host));
}

std::vector<StockMaster> _fetch_stock_categories_strict(int port, const std::string& company,
                                                        const std::string& host) {
  return _parse_stock_masters(_post_stock_request(port, _stock_categories_request(company), 15, host),
                              "STOCKCATEGORY");
}

std::vector<StockMaster> _fetch_godowns_strict(int port, const std::string& company, const std::string& host) {
  return _parse_stock_masters(_post_stock_request(port, _godowns_request(company), 15, host), "GODOWN");
}

// Catches every std::exception, so a caller cannot tell a failure from an empty company.
std::vector<StockItem> fetch_stock_items(int port, const std::string& company, const std::string& host) {
  try {
    return _fetch_stock_items_strict(port, company, host);
  } catch (const std::exception& e) {
    log::linef("[TALLY] fetch_stock_items failed: {}", e.what());
    return {};
  }
}

std::vector<StockMaster> fetch_stock_categories(int port, const std::string& company, const std::string& host) {
  try {
    return _fetch_stock_categories_strict(port, company, host);
  } catch (const std::exception& e) {
    log::linef("[TALLY] fetch_stock_categories failed: {}", e.what());
    return {};
  }
}

std::vector<StockMaster> fetch_godowns(int port, const std::string& company, const std::string& host) {
  try {
    return _fetch_godowns_strict(port, company, host);
  } catch (const std::exception& e) {
    log::linef("[TALLY] fetch_godowns failed: {}", e.what());
    return {};
  }
}

// Failures inside a quarter are caught per quarter, so one bad quarter costs only its own
// movements.
std::vector<StockMovement> fetch_stock_movements_chunked(int port, const std::string& company,
                                                         const std::string& first_date, const std::string& last_date,
                                                         const std::string& host) {
  auto chunks = _quarter_chunks(first_date, last_date);  // raises on bounds it cannot cut
  log::linef("[TALLY] {}: chunked inventory fetch ({} quarters, {} to {})", company, chunks.size(), first_date,
             last_date);
  auto overall_start = std::chrono::steady_clock::now();
  std::vector<StockMovement> movements;
  std::vector<std::string> failed;
  size_t total_vouchers = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const auto& chunk = chunks[i];
    auto start = std::chrono::steady_clock::now();
    try {
      std::string answer = _post_stock_request(port, _stock_movements_request(company, chunk.from, chunk.to), 60, host);
      // Counted before parsing, but added to the total only once parsing succeeds.
      size_t vouchers = count_vouchers(answer);
      auto chunk_movements = _parse_stock_movements(answer);
      total_vouchers += vouchers;
      log::linef("[TALLY]   {}: {} vouchers, {} movements in {:.1f}s", chunk.label, vouchers, chunk_movements.size(),
                 seconds_since(start));
      // Appended in quarter order, so the result follows the chunk order returned by
      // _quarter_chunks.
      movements.insert(movements.end(), std::make_move_iterator(chunk_movements.begin()),
                       std::make_move_iterator(chunk_movements.end()));
    } catch (const std::exception& e) {
      // The label is kept for the summary and the loop goes on to the next quarter.
      failed.push_back(chunk.label);
      log::linef("[TALLY]   {}: FAILED in {:.1f}s \u2014 {}", chunk.label, seconds_since(start), e.what());
    }
    // Tally serves one request at a time: leave it free for the user between quarters.
    if (i + 1 < chunks.size()) pause(1.0);
  }
  std::string summary = fmt::format("[TALLY] {}: chunked inventory done \u2014 {} vouchers, {} movements in {:.1f}s",
                                    company, total_vouchers, movements.size(), seconds_since(overall_start));
  // The failed labels are appended only when there are any.
  if (!failed.empty()) summary += fmt::format(" (FAILED quarters: {})", fmt::join(failed, ", "));
  log::line(summary);
  return movements;
}

std::vector<StockMovement> fetch_stock_movements(int port, const std::string& company,
                                                 const std::optional<std::string>& first_date,
                                                 const std::optional<std::string>& last_date, const std::string& host) {
  try {
    auto start = std::chrono::steady_clock::now();
    // One request for the whole period, or none when a date is missing; 120 s allows for a full
    // year's answer.
    std::string answer = _post_stock_request(port, _stock_movements_request(company, first_date, last_date), 120, host);
    auto movements = _parse_stock_movements(answer);
    log::linef("[TALLY] {}: {} inv-vouchers, {} item-movements in {:.1f}s", company, count_vouchers(answer),
               movements.size(), seconds_since(start));
    return movements;
  } catch (const std::exception& e) {
    log::linef("[TALLY] fetch_stock_movements failed: {}", e.what());
    return {};
  }
}

}  // namespace tarvelo::tally
