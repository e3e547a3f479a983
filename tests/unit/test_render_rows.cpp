// Rows of a page keep their values inside any section opened within them:
// the period flag, the search text or the company, wherever those come from.
// First the lookup rules on small templates, then the report pages whose
// cells and links were empty before, rendered from contexts shaped as their
// routes build them.
#include <regex>
#include <string>
#include <vector>

#include <ctemplate/template.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "web/render.hpp"

namespace tarvelo::web {
namespace {

// Loads the real templates, then caches the text under test/<name> with HTML auto-escaping forced
// on, and renders it with the same render the pages use. Each case has its own name so that one
// case's text is not served for another.
std::string render_text(const std::string& name, const std::string& text, const json& context) {
  init_templates(config().TEMPLATES_DIR);
  ctemplate::StringToTemplateCache("test/" + name, "{{%AUTOESCAPE context=\"HTML\"}}" + text, ctemplate::DO_NOT_STRIP);
  return render("test/" + name, context);
}

TEST(RenderLookup, SectionsOpenedInsideARowReadTheRow) {
  // The row elements carry no flag, search or company, so sections using those inside a row must
  // find them on the page.
  const json page = {{"flag", true},
                     {"off", false},
                     {"search", "steel"},
                     {"name", "Page"},
                     {"company", {{"id", 7}, {"name", "Acme & Co"}}},
                     {"rows", json::array({{{"v", 1}, {"name", "first"}}, {{"v", 2}}})},
                     {"empty", json::array()},
                     {"words", json::array({"a<b", ""})},
                     {"extra", {{"q", "x y"}, {"n", 3}, {"list", json::array({1})}}},
                     {"units", json::array({{{"n", 61}, {"u", "days"}}, {{"n", 12.8}, {"u", "%"}}, {{"n", 1.52}, {"u", "x"}}})},
                     {"synced", "2026-12-14T15:16:03.123456"},
                     {"day", "2026-12-14"},
                     {"odd", "<soon>"}};
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // Lookup rules shown here: a name missing from a row is read from the page. no_X opens for
  // false, an empty list or an empty string, but not for an absent name. has_X opens for a
  // non-empty list. index counts rows from 1. A plain list element reads as value. X_items walks
  // an object's scalar entries in insertion order. X_json prints escaped JSON. x-unit adds a space
  // only before word units. x-when formats date-times and dates and passes other text through
  // escaped.
  const std::vector<Case> cases = {
      {"flag-in-row", "{{#rows}}[{{#flag}}{{v}}{{/flag}}]{{/rows}}", "[1][2]"},
      {"no-flag-in-row", "{{#rows}}[{{#no_off}}{{v}}{{/no_off}}]{{/rows}}", "[1][2]"},
      {"hidden-flag-in-row", "{{#rows}}[{{#off}}{{v}}{{/off}}{{#no_flag}}{{v}}{{/no_flag}}]{{/rows}}", "[][]"},
      {"object-in-row", "{{#rows}}({{#company}}{{v}}-{{id}}{{/company}}){{/rows}}", "(1-7)(2-7)"},
      {"flag-in-object", "{{#company}}{{#search}}{{id}}:{{search}}{{/search}}{{/company}}", "7:steel"},
      {"row-hides-page", "{{#rows}}{{name}},{{/rows}}", "first,Page,"},
      {"object-hides-page", "{{#company}}{{name}}{{/company}}", "Acme &amp; Co"},
      {"index-and-has", "{{#has_rows}}{{#rows}}{{index}}{{/rows}}{{/has_rows}}{{#has_empty}}x{{/has_empty}}{{#no_empty}}none{{/no_empty}}",
       "12none"},
      {"plain-elements", "{{#words}}({{value}}|{{#no_value}}blank{{/no_value}}){{/words}}", "(a&lt;b|)(|blank)"},
      {"items", "{{#extra_items}}{{item_key}}={{item_value}};{{/extra_items}}", "q=x y;n=3;"},
      {"json", "{{rows_json}}", "[{&quot;v&quot;:1,&quot;name&quot;:&quot;first&quot;},{&quot;v&quot;:2}]"},
      {"units", "{{#units}}{{n}}{{u:x-unit}};{{/units}}", "61 days;12.8%;1.52x;"},
      {"when", "{{synced:x-when}}|{{day:x-when}}|{{odd:x-when}}", "14 Dec 2026, 3:16 pm|14 Dec 2026|&lt;soon&gt;"},
      {"missing", "[{{nothing}}{{#nothing}}x{{/nothing}}{{#no_nothing}}y{{/no_nothing}}]", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_text(c.name, c.text, page), c.want) << c.name;
  }
}

// The text of every amount cell (class "num") of the table bodies, tags removed.
std::vector<std::string> amount_cells(const std::string& html) {
  std::vector<std::string> cells;
  // The lazy [\s\S]*? keeps each match inside one tbody or one cell. Only cells in table bodies
  // are collected, so header and footer amounts are ignored.
  static const std::regex tbody(R"(<tbody>([\s\S]*?)</tbody>)");
  static const std::regex cell(R"(<td class="num[^"]*">([\s\S]*?)</td>)");
  static const std::regex tag(R"(<[^>]*>)");
  for (std::sregex_iterator b(html.begin(), html.end(), tbody), end; b != end; ++b) {
    const std::string body = (*b)[1];
    for (std::sregex_iterator c(body.begin(), body.end(), cell); c != end; ++c) {
      std::string text = std::regex_replace(std::string((*c)[1]), tag, "");
      // A cell of only spaces and newlines ends up empty: find_first_not_of returns npos and the
      // first erase clears the string, then npos + 1 wraps to 0 for the second.
      text.erase(0, text.find_first_not_of(" \n"));
      text.erase(text.find_last_not_of(" \n") + 1);
      cells.push_back(text);
    }
  }
  return cells;
}

// Every value of these rows is non-zero, so an empty cell or one reading 0.00
// is a value the row could not reach.
void expect_every_amount_cell_filled(const std::string& html, size_t at_least) {
  const auto cells = amount_cells(html);
  // The minimum count stops a page that renders no amount cells at all from passing the loop
  // below.
  EXPECT_GE(cells.size(), at_least);
  for (const auto& text : cells) {
    // rfind with position 0 is a starts-with test, so "0.00 Dr" fails as well as a bare "0.00".
    EXPECT_FALSE(text.empty() || text.rfind("0.00", 0) == 0) << "cell reads \"" << text << "\"";
  }
}

// Date-range keys shared by the report pages. The cash and bank test expects six amount cells when
// is_date_filtered is true and four when it is false.
json period_keys(bool filtered) {
  return json{{"from_date", "2025-04-01"}, {"to_date", "2025-06-30"}, {"cmp_from_date", "2024-04-01"},
              {"cmp_to_date", "2024-06-30"}, {"is_date_filtered", filtered}, {"period_label", "1 Apr 2025 - 30 Jun 2025"},
              {"comparison_label", "1 Apr 2024 - 30 Jun 2024"}};
}

// The page's own keys are written over the company keys, then the period keys over both. A page
// key with the same name as a period key is therefore replaced.
json page_context(json own, bool filtered) {
  json context = {{"company", {{"id", 12}, {"name", "Acme Traders"}}}, {"form_action", "/reports/x"}, {"company_id", 12}};
  for (auto& [key, value] : own.items()) context[key] = value;
  const json period = period_keys(filtered);
  for (const auto& [key, value] : period.items()) context[key] = value;
  return context;
}

TEST(RenderReportRows, CashAndBankRowsShowOpeningAndEntriesOfThePeriod) {
  // Stored negatives render as Dr and positives as Cr, with thousands separators and two decimals:
  // -69700 is expected as "69,700.00 Dr" and 45000 as "45,000.00 Cr".
  const json cash = {{"name", "Cash"}, {"opening_balance", -69700}, {"voucher_net", -12500.5}, {"closing_balance", -82200.5},
                     {"prev_year_balance", -62000}};
  const json bank = {{"name", "HDFC Bank"}, {"opening_balance", -310000}, {"voucher_net", 45000}, {"closing_balance", -265000},
                     {"prev_year_balance", -300000}};
  // Both modes render the same ledgers. Only the period view must show the opening balance and the
  // period's entries, and only the year view last year's balance.
  for (bool filtered : {true, false}) {
    const json context = page_context(json{{"total_cash", 82200.5}, {"cash_count", 1}, {"total_bank", 265000},
                                           {"bank_count", 1}, {"total_cash_bank", 347200.5},
                                           {"cash_ledgers", json::array({cash})}, {"bank_ledgers", json::array({bank})},
                                           {"monthly_trend", json::array()}, {"insights", json::array()}},
                                      filtered);
    init_templates(config().TEMPLATES_DIR);
    const std::string html = render("reports/cashbank.html", context);
    SCOPED_TRACE(filtered ? "period" : "year");
    expect_every_amount_cell_filled(html, filtered ? 6u : 4u);
    // Money held (a debit) is not marked the way a debit elsewhere reads red.
    EXPECT_EQ(html.find("side-Dr"), std::string::npos);
    if (filtered) {
      EXPECT_NE(html.find("69,700.00 Dr"), std::string::npos);
      EXPECT_NE(html.find("12,500.50 Dr"), std::string::npos);
      EXPECT_NE(html.find("45,000.00 Cr"), std::string::npos);
    } else {
      EXPECT_NE(html.find("62,000.00 Dr"), std::string::npos);
    }
  }
}

TEST(RenderReportRows, ExpenseRowsShowTheirEntries) {
  const json row = {{"name", "Rent"}, {"primary_group", "Indirect Expenses"}, {"closing_balance", 420000},
                    {"prev_year_balance", 380000}, {"change_text", "+10.5%"}, {"change_class", "up"},
                    {"curr_txn_count", 37}};
  const json context =
      page_context(json{{"expense_totals", {{"curr", 420000}, {"prev", 380000}, {"change_text", "+10.5%"}}},
                        {"ledger_count", 1}, {"ledgers", json::array({row})}, {"insights", json::array()}},
                   false);
  init_templates(config().TEMPLATES_DIR);
  const std::string html = render("reports/expenses.html", context);
  expect_every_amount_cell_filled(html, 4u);
  // The transaction count sits in a num cell but prints as a bare integer, not as an amount.
  EXPECT_NE(html.find("<td class=\"num\">37</td>"), std::string::npos);
}

TEST(RenderReportRows, LedgerLinksKeepTheCompany) {
  init_templates(config().TEMPLATES_DIR);
  const std::string search =
      render("reports/ledgers.html", page_context(json{{"search", "bank"}, {"ledger_count", 0}, {"ledgers", json::array()}}, false));
  // The Clear link of a search must take company_id from the context (12 here). The next check
  // forbids the text company_id=" anywhere on the page.
  EXPECT_NE(search.find("href=\"/reports/ledgers?company_id=12\">Clear</a>"), std::string::npos);
  EXPECT_EQ(search.find("company_id=\""), std::string::npos);

  // With info null, the page for an unknown ledger still renders and links back to the ledger
  // search for the same company.
  const std::string unknown = render("reports/ledger_detail.html",
                                     page_context(json{{"ledger_name", "No Such Ledger"}, {"info", nullptr}}, false));
  EXPECT_NE(unknown.find("href=\"/reports/ledgers?company_id=12\">Search the ledgers</a>"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::web
