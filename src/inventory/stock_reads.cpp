/*
 * Reads a company's stock items and movements from the store into the Item and Movement structs
 * the analytics take, plus one item as a raw row. items_where serves both the whole list and the
 * single-item lookup by adding a name condition when one is given. Rows come back in a fixed
 * order: items by name, movements by date and then id. Text columns that are NULL read as empty
 * strings.
 */
#include "inventory/stock_reads.hpp"

#include "store/db.hpp"

namespace tarvelo::inventory {
namespace {

// A NULL column reads as an empty string.
std::string text(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

}  // namespace

namespace {

std::vector<Item> items_where(const std::string& company_name, const std::optional<std::string>& name) {
  auto db = store::get_db();
  // The optional name condition adds a second placeholder, which the second bind fills only when a
  // name is given.
  SQLite::Statement s(db, std::string("SELECT name, parent, category, base_units, opening_qty, opening_value, closing_qty,"
                                      " closing_value, gst_rate, hsn_code FROM stock_items WHERE company_name = ?") +
                              (name ? " AND name = ?" : "") + " ORDER BY name");
  s.bind(1, company_name);
  if (name) s.bind(2, *name);
  std::vector<Item> items;
  while (s.executeStep()) {
    Item item;
    item.name = text(s.getColumn(0));
    item.parent = text(s.getColumn(1));
    item.category = text(s.getColumn(2));
    item.base_units = text(s.getColumn(3));
    // SQLite reads a NULL number column as 0.0.
    item.opening_qty = s.getColumn(4).getDouble();
    item.opening_value = s.getColumn(5).getDouble();
    item.closing_qty = s.getColumn(6).getDouble();
    item.closing_value = s.getColumn(7).getDouble();
    item.gst_rate = s.getColumn(8).getDouble();
    item.hsn_code = text(s.getColumn(9));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::vector<Item> load_items(const std::string& company_name) { return items_where(company_name, std::nullopt); }

std::optional<Item> load_item(const std::string& company_name, const std::string& item_name) {
  auto items = items_where(company_name, item_name);
  if (items.empty()) return std::nullopt;
  // Takes the first of the name-ordered rows when a name occurs more than once.
  return std::move(items.front());
}

std::vector<Movement> load_movements(const std::string& company_name, const std::optional<std::string>& item) {
  auto db = store::get_db();
  // Dates are compared as stored text, so ISO dates come out in date order; id breaks ties within
  // a date.
  SQLite::Statement s(db, std::string("SELECT date, voucher_type, voucher_number, item, qty, rate, amount, godown, party"
                                      " FROM stock_movements WHERE company_name = ?") +
                              (item ? " AND item = ?" : "") + " ORDER BY date, id");
  s.bind(1, company_name);
  if (item) s.bind(2, *item);
  std::vector<Movement> movements;
  while (s.executeStep()) {
    Movement m;
    m.date = text(s.getColumn(0));
    m.voucher_type = text(s.getColumn(1));
    m.voucher_number = text(s.getColumn(2));
    m.item = text(s.getColumn(3));
    m.qty = s.getColumn(4).getDouble();
    m.rate = s.getColumn(5).getDouble();
    m.amount = s.getColumn(6).getDouble();
    m.godown = text(s.getColumn(7));
    m.party = text(s.getColumn(8));
    movements.push_back(std::move(m));
  }
  return movements;
}

json find_item(const std::string& company_name, const std::string& item_name) {
  auto db = store::get_db();
  // Every column of the item, unlike load_item, which takes only the columns the analytics use.
  return store::query_one(db, "SELECT * FROM stock_items WHERE company_name = ? AND name = ?", company_name, item_name);
}

}  // namespace tarvelo::inventory
