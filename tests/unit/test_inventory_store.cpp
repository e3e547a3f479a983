// The inventory tables: the one-transaction replace and the read accessors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/inventory.hpp"
#include "test_support.hpp"

namespace tarvelo::store {
namespace {

// sample() builds two items, category and godown names that repeat, and four movements listed out
// of date order, so tests can see how the readers order rows. count() counts a table's rows for
// one company directly, which lets tests check tables that a replace emptied.
class InventoryStoreTest : public testing::StoreTest {
 protected:
  static InventorySnapshot sample() {
    InventorySnapshot s;
    // The item initializers are positional; the checks below show that the eighth value is
    // closing_value, followed by gst_rate and hsn_code.
    s.items = {{"Widget", "Finished", "General", "Nos", 10, 1000, 4, 400, 18, "8471"},
               {"Bolt", "Hardware", "", "Nos", 0, 0, 100, 250, 12, ""}};
    // "General" and "Shop" each appear twice with different parents, and the replace keeps only
    // the first of each.
    s.categories = {{"General", ""}, {"Spares", "General"}, {"General", "repeated"}};
    s.godowns = {{"Main Location", ""}, {"Shop", "Main Location"}, {"Shop", "again"}};
    s.movements = {{"2025-05-02", "Sales", "S-2", "Widget", -2, 100, -200, "Shop", "Ramesh"},
                   {"2025-04-15", "Purchase", "P-1", "Widget", 5, 100, -500, "Main Location", "Supplier"},
                   {"2025-04-20", "Sales", "S-1", "Bolt", -10, 2.5, -25, "", "Ramesh"},
                   {"2025-06-30", "Sales", "S-3", "Widget", -1, 100, -100, "", ""}};
    return s;
  }

  static size_t count(const std::string& table, const std::string& company) {
    auto db = get_db();
    return static_cast<size_t>(
        query_one(db, "SELECT COUNT(*) AS n FROM " + table + " WHERE company_name = ?", company)["n"].get<int64_t>());
  }
};

TEST_F(InventoryStoreTest, ReplaceStoresEverythingAndIgnoresRepeatedMasterNames) {
  // The company name is stored exactly as given, "&" included, and the accessors filter on that
  // exact name.
  replace_inventory("Acme & Co", "2025-07-01T10:00:00", sample());

  auto items = get_stock_items("Acme & Co");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["name"], "Bolt");  // ordered by name
  EXPECT_EQ(items[1]["name"], "Widget");
  EXPECT_EQ(items[1]["closing_value"], 400.0);
  EXPECT_EQ(items[1]["gst_rate"], 18.0);
  EXPECT_EQ(items[1]["hsn_code"], "8471");
  // Each item row carries the timestamp passed to the replace.
  EXPECT_EQ(items[1]["last_synced"], "2025-07-01T10:00:00");

  auto categories = get_stock_categories("Acme & Co");
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0]["name"], "General");
  EXPECT_EQ(categories[0]["parent"], "");  // the first of a repeated name stays
  auto godowns = get_godowns("Acme & Co");
  ASSERT_EQ(godowns.size(), 2u);
  EXPECT_EQ(godowns[1]["parent"], "Main Location");

  auto movements = get_stock_movements("Acme & Co");
  ASSERT_EQ(movements.size(), 4u);
  EXPECT_EQ(movements[0]["date"], "2025-04-15");  // ordered by date
  EXPECT_EQ(movements[0]["synced_at"], "2025-07-01T10:00:00");
  EXPECT_EQ(movements[3]["date"], "2025-06-30");
}

// A replace deletes all of that company's rows in all four tables, including tables the new
// snapshot leaves empty. Other companies are left alone.
TEST_F(InventoryStoreTest, ReplaceTouchesOnlyThatCompanyAndDropsOldRows) {
  replace_inventory("Acme", "t1", sample());
  replace_inventory("Other", "t1", sample());

  InventorySnapshot smaller;
  smaller.items = {{"Nut", "", "", "Nos", 0, 0, 1, 1, 0, ""}};
  replace_inventory("Acme", "t2", smaller);

  ASSERT_EQ(get_stock_items("Acme").size(), 1u);
  EXPECT_EQ(get_stock_items("Acme")[0]["name"], "Nut");
  EXPECT_EQ(count("stock_categories", "Acme"), 0u);
  EXPECT_EQ(count("godowns", "Acme"), 0u);
  EXPECT_EQ(count("stock_movements", "Acme"), 0u);

  EXPECT_EQ(count("stock_items", "Other"), 2u);
  EXPECT_EQ(count("stock_movements", "Other"), 4u);
}

// The replace runs in one transaction. When the repeated item throws SQLite::Exception, the
// earlier delete and insert are rolled back, so every old row stays.
TEST_F(InventoryStoreTest, FailedReplaceLeavesEveryOldRowInPlace) {
  replace_inventory("Acme", "t1", sample());

  // The second item repeats a name: its insert fails after the delete and the
  // inserts of the first item have run, and after nothing of the other tables.
  InventorySnapshot bad;
  bad.items = {{"Gear", "", "", "Nos", 0, 0, 1, 1, 0, ""}, {"Gear", "", "", "Nos", 0, 0, 2, 2, 0, ""}};
  bad.categories = {{"New", ""}};
  EXPECT_THROW(replace_inventory("Acme", "t2", bad), SQLite::Exception);

  auto items = get_stock_items("Acme");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["name"], "Bolt");
  // last_synced is still "t1", which shows these are the old rows and not re-inserted ones.
  EXPECT_EQ(items[0]["last_synced"], "t1");
  EXPECT_EQ(count("stock_categories", "Acme"), 2u);
  EXPECT_EQ(count("godowns", "Acme"), 2u);
  EXPECT_EQ(count("stock_movements", "Acme"), 4u);
}

// The from and to bounds are inclusive, the item filter is an exact and case-sensitive match, and
// all three filters combine. Results are ordered by date.
TEST_F(InventoryStoreTest, MovementFiltersCombine) {
  replace_inventory("Acme", "t1", sample());
  struct Case {
    std::optional<std::string> from, to, item;
    std::vector<std::string> numbers;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, {"P-1", "S-1", "S-2", "S-3"}},
      {"2025-04-20", std::nullopt, std::nullopt, {"S-1", "S-2", "S-3"}},  // bounds included
      {std::nullopt, "2025-05-02", std::nullopt, {"P-1", "S-1", "S-2"}},
      {"2025-04-16", "2025-06-29", std::nullopt, {"S-1", "S-2"}},
      {std::nullopt, std::nullopt, "Widget", {"P-1", "S-2", "S-3"}},
      {"2025-05-01", std::nullopt, "Widget", {"S-2", "S-3"}},
      {std::nullopt, std::nullopt, "widget", {}},  // exact item name
      {"2025-07-01", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> numbers;
    for (const auto& row : get_stock_movements("Acme", c.from, c.to, c.item)) {
      numbers.push_back(row["voucher_number"].get<std::string>());
    }
    EXPECT_EQ(numbers, c.numbers) << c.from.value_or("-") << " " << c.to.value_or("-") << " "
                                  << c.item.value_or("-");
  }
  // An unknown company gives an empty list.
  EXPECT_TRUE(get_stock_movements("Nobody").empty());
}

// "Newest" means the latest synced_at, not the last insert: the 2025-07-02 error row wins over the
// 2025-06-30 row inserted after it, and another company's later row is ignored. With no rows the
// result is null.
TEST_F(InventoryStoreTest, LastInventorySyncIsTheNewestRow) {
  EXPECT_TRUE(get_last_inventory_sync("Acme").is_null());
  insert_inventory_sync_log("Acme", "2025-07-01T10:00:00", 5, 50, 1.25, "success", "");
  insert_inventory_sync_log("Acme", "2025-07-02T09:00:00", 0, 0, 0, "error", "no Tally instances found");
  insert_inventory_sync_log("Acme", "2025-06-30T23:00:00", 4, 40, 2, "success", "");
  insert_inventory_sync_log("Other", "2025-08-01T00:00:00", 1, 1, 1, "success", "");

  json last = get_last_inventory_sync("Acme");
  ASSERT_FALSE(last.is_null());
  EXPECT_EQ(last["synced_at"], "2025-07-02T09:00:00");
  EXPECT_EQ(last["status"], "error");
  EXPECT_EQ(last["error"], "no Tally instances found");
}

}  // namespace
}  // namespace tarvelo::store
