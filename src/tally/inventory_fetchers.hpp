#pragma once
// Reading a company's stock data out of Tally: stock items, stock categories,
// godowns and the stock movements of every voucher.
//
// Each fetcher sends one request (the movements one per quarter) in Tally's
// request envelope, scans the answer as text and returns plain records. The
// master fetchers never raise for a transport failure: they print it and
// return an empty list. Quantities and values keep Tally's signs, except that
// the movement parser makes the lines of outward vouchers negative (below).
//
// All functions keep no state and may be called from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/inventory.hpp"

namespace tarvelo::tally {

// Which way the goods of a voucher move, from its voucher type's name.
enum class Direction { outward, inward, none };

// Outward when the lower-cased name contains "sale", "delivery note",
// "credit note", "rejection in", "material out" or "physical stock"; else
// inward when it contains "purchase", "receipt note", "debit note",
// "rejection out" or "material in"; else none. Outward wins over inward.
Direction _movement_direction(std::string_view voucher_type);

// Tally's rate text ("1,250.00/Nos") as a number: the text before the first
// "/", trimmed, without ","; 0 when it is not a number.
double _parse_rate(std::string_view text);

// Every STOCKITEM object of an "SI" answer, in the answer's order.
std::vector<store::StockItem> _parse_stock_items(std::string_view answer);

// Every object with that tag ("STOCKCATEGORY" or "GODOWN"): name from the
// NAME attribute, parent from the first PARENT element ("&amp;" decoded,
// trimmed; empty when absent).
std::vector<store::StockMaster> _parse_stock_masters(std::string_view answer, std::string_view tag);

// The stock movements of a voucher answer: one per stock-item line of every
// voucher (a VOUCHER element whose start tag carries VCHTYPE, with an
// eight-digit DATE). Lines come from every ALLINVENTORYENTRIES.LIST, then
// INVENTORYENTRIES.LIST, INVENTORYENTRIESIN.LIST and INVENTORYENTRIESOUT.LIST
// element, each kind in document order. On an outward voucher a positive
// quantity or amount is made negative; other vouchers keep Tally's signs. A
// line without an item, or with quantity and amount both 0, is dropped.
std::vector<store::StockMovement> _parse_stock_movements(std::string_view answer);

// The request texts ("SI", "SC", "GD", "IV"). The movement request carries the
// period only when both dates (Tally's request form, "1-Apr-2025") are given.
std::string _stock_items_request(const std::string& company);
std::string _stock_categories_request(const std::string& company);
std::string _godowns_request(const std::string& company);
std::string _stock_movements_request(const std::string& company, const std::optional<std::string>& from_date,
                                     const std::optional<std::string>& to_date);

// Sends a stock request and returns the answer; throws TallyError on a
// transport failure and on an answer that is not an ENVELOPE document.
std::string _post_stock_request(int port, const std::string& request, double timeout_seconds,
                                const std::string& host);

// The master fetches that raise on failure instead of answering an empty
// list: the inventory sync must tell "Tally has no godowns" from "Tally did
// not answer", or a time-out would empty the stored tables.
std::vector<store::StockItem> _fetch_stock_items_strict(int port, const std::string& company,
                                                        const std::string& host);
std::vector<store::StockMaster> _fetch_stock_categories_strict(int port, const std::string& company,
                                                               const std::string& host);
std::vector<store::StockMaster> _fetch_godowns_strict(int port, const std::string& company,
                                                      const std::string& host);

// Master fetchers (30 s, 15 s, 15 s). On any failure they print
// "[TALLY] fetch_... failed: {e}" and return an empty list.
std::vector<store::StockItem> fetch_stock_items(int port, const std::string& company,
                                                const std::string& host = "localhost");
std::vector<store::StockMaster> fetch_stock_categories(int port, const std::string& company,
                                                       const std::string& host = "localhost");
std::vector<store::StockMaster> fetch_godowns(int port, const std::string& company,
                                              const std::string& host = "localhost");

// The movements of a financial year, one request per quarter of the year that
// begins in `first_date`'s year (60 s each, 1 s pause between quarters). A
// failed quarter (transport failure or an answer without ENVELOPE) is printed
// and left out. Raises only when the bounds cannot
// be cut into quarters.
std::vector<store::StockMovement> fetch_stock_movements_chunked(int port, const std::string& company,
                                                                const std::string& first_date,
                                                                const std::string& last_date,
                                                                const std::string& host = "localhost");

// The movements in one request (120 s), for the period when both dates are
// given. On failure prints "[TALLY] fetch_stock_movements failed: {e}" and
// returns an empty list.
std::vector<store::StockMovement> fetch_stock_movements(int port, const std::string& company,
                                                        const std::optional<std::string>& first_date = std::nullopt,
                                                        const std::optional<std::string>& last_date = std::nullopt,
                                                        const std::string& host = "localhost");

}  // namespace tarvelo::tally
