// Report pages. Each follows the common route pattern: sign-in guard, visible
// companies, selected company, period keys; then the page's report on the
// snapshot or period path; secondary blocks each in their own guard, writing
// one console line and keeping their empty value on failure; then render.
// A failure of the main report is not caught here: the router answers 500.
#include "reports/routes.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "export/downloads.hpp"
#include "format/indian.hpp"
#include "insights/dashboard_insights.hpp"
#include "insights/report_insights.hpp"
#include "reports/balance_sheet.hpp"
#include "reports/dashboard.hpp"
#include "reports/outstanding.hpp"
#include "reports/periods.hpp"
#include "reports/profit_and_loss.hpp"
#include "reports/report_page.hpp"
#include "reports/synced_year.hpp"
#include "risk/cache.hpp"
#include "store/db.hpp"
#include "web/frame.hpp"

namespace tarvelo::reports {
namespace {

using web::Request;
using web::Response;

// The page keys every report shares, after its own keys.
json page_keys(const ReportPage& page, json own, const char* form_action, const char* title) {
  // Later writes win. Own keys can replace company, and period keys then replace any own key or
  // form_action of the same name. comparison_inputs and page_title are written last, so they
  // override both.
  json keys = json::object();
  keys["company"] = page.company;
  for (auto& [key, value] : own.items()) keys[key] = value;
  keys["form_action"] = form_action;
  for (const auto& [key, value] : page.period.items()) keys[key] = value;
  keys["comparison_inputs"] = page.comparison_inputs;
  keys["page_title"] = title;
  return keys;
}

// The empty shape of the breakdown. It is kept when there is no company, or when the trends guard
// catches a failure before or during the breakdown read.
json empty_breakdown() { return json{{"labels", json::array()}, {"heads", json::array()}, {"data", json::object()}}; }

// Percentage changes of the headline figures, for the cards' deltas.
json headline_changes(const json& data) {
  json changes = json::object();
  // Each key is paired with the same key plus "_prev", for example "sales" with "sales_prev". A
  // missing or non-numeric value makes get<double> throw, and dashboard calls this outside any
  // guard.
  for (const char* key : {"sales", "expenses", "gross_profit", "profit"}) {
    changes[key] = format::pct_change(data[key].get<double>(), data[std::string(key) + "_prev"].get<double>());
  }
  return changes;
}

std::vector<json> read_sync_warnings() {
  auto db = store::get_db();
  // The query has no WHERE clause, so every row of sync_warnings is returned, whatever the company
  // or user, in id order.
  return store::query(db, "SELECT company_name, tally_instance, message FROM sync_warnings ORDER BY id");
}

// The money-at-risk banner: the cached summary (at most an hour old) with
// the time it was worked out, for the banner to say so.
json risk_summary(int64_t company_id) {
  json summary = risk::get_risk_summary(company_id);
  summary["computed_label"] = risk::computed_at_label(summary);
  return summary;
}

json as_list(const insights::Findings& findings) { return json(findings); }

// Side totals of a balance sheet for its footer rows, signed as stored, and
// the difference between the sides (0 when they agree), to the paisa.
json balance_sheet_totals(const json& sheet) {
  // Adds one column over every line of a side; an empty side sums to 0.
  auto sum = [&](const char* side, const char* column) {
    double total = 0;
    for (const json& line : sheet[side]) total += line[column].get<double>();
    return total;
  };
  json totals = json::object();
  for (const char* column : {"closing", "prev_year"}) {
    // Capital is counted on the liabilities side.
    const double liabilities = sum("capital", column) + sum("liabilities", column);
    const double assets = sum("assets", column);
    totals[std::string("liabilities_") + column] = liabilities;
    totals[std::string("assets_") + column] = assets;
    // The sides are added, not subtracted, because they carry opposite stored signs. The sum is
    // then rounded to the paisa: liabilities -5000 and assets 5012.3456 sum to 12.3456, times 100
    // gives 1234.56, which rounds to 1235, so 12.35.
    totals[std::string("difference_") + column] = std::round((liabilities + assets) * 100.0) / 100.0;
  }
  return totals;
}

// "No books for FY 2023-24" for a chosen period wholly outside the synced
// years: such a page shows that instead of figures made of nothing.
std::optional<std::string> books_of_period(const ReportPage& page) {
  // The snapshot path and pages without a company never get the message; only a date-filtered
  // period is checked against the synced years.
  if (!page.has_company() || !page.date_filtered()) return std::nullopt;
  return no_books_for(page.company_id(), page.from_date(), page.to_date());
}

void dashboard(const Request& request, Response& response) {
  auto page = open_report_page(request, response);
  if (!page) return;
  std::optional<std::string> no_books;
  json data = nullptr;
  json trends = json::array();
  json breakdown = empty_breakdown();
  // The period's sums behind the cards, which the findings read too.
  PeriodReading reading;
  if (page->has_company()) {
    const int64_t id = page->company_id();
    // When the period has no books, the main report is skipped and data stays null. has_data below
    // is then false, which turns off findings, risk, changes and debtor sizes.
    no_books = books_of_period(*page);
    if (!no_books) {
      // Only the period path fills reading. It is handed to the period insights below so they work
      // on the same sums as the cards.
      data = page->date_filtered() ? get_dashboard_data_for_period(id, page->from_date(), page->to_date(), &reading)
                                   : get_dashboard_data(id);
    }
    std::optional<std::string> from, to;
    // Both bounds stay unset on the snapshot path and are set together on the period path.
    if (page->date_filtered()) from = page->from_date(), to = page->to_date();
    // One guard covers both reads. If trends throws, breakdown is never read and stays empty. A
    // breakdown failure is logged under the trends message, while trends keeps its value.
    try {
      trends = get_monthly_trends(id, from, to);
      breakdown = get_monthly_expense_breakdown(id, from, to);
    } catch (const std::exception& e) {
      log::linef("[TRENDS] Error getting monthly trends: {}", e.what());
    }
  }

  json warnings = json::array();
  try {
    // A failed read is not logged; the page renders with an empty warnings list.
    warnings = read_sync_warnings();
  } catch (const std::exception&) {
    warnings = json::array();  // the warnings block is simply left out
  }

  json findings = json::array();
  json risk = nullptr;
  // An empty object or array from the report counts as no data, the same as null.
  const bool has_data = page->has_company() && !data.is_null() && !data.empty();
  if (has_data) {
    try {
      // Only the period path fills reading, and it is the only path that passes reading here. With
      // no books this is never reached, because has_data is false.
      findings = as_list(page->date_filtered()
                             ? insights::get_insights_for_period(page->company_id(), page->from_date(),
                                                                 page->to_date(), reading)
                             : insights::get_insights(page->company_id()));
    } catch (const std::exception& e) {
      log::linef("[INSIGHTS] Error generating insights: {}", e.what());
      findings = json::array();
    }
  }
  // The risk banner is worked out only outside the cloud configuration; otherwise risk stays null.
  if (has_data && !config().IS_CLOUD) {
    try {
      risk = risk_summary(page->company_id());
    } catch (const std::exception& e) {
      log::linef("[RISK] Error computing risk: {}", e.what());
      risk = nullptr;
    }
  }

  json own = json::object();
  own["data"] = data;
  own["no_books"] = no_books ? json(*no_books) : json(nullptr);
  own["risk"] = risk;
  own["sync_warnings"] = warnings;
  own["insights"] = findings;
  own["monthly_trends"] = trends;
  own["expense_breakdown"] = breakdown;
  // Downloads need only a company, so they are added even when no_books hides the figures.
  if (page->has_company()) own["downloads"] = exports::download_links("dashboard_summary", page->company_id(), page->period);
  if (has_data) {
    // Unguarded: a missing or non-numeric headline or _prev figure fails the whole request.
    own["changes"] = headline_changes(data);
    own["debtor_sizes"] = data["debtor_aging"]["amounts"];
  }
  web::render_page(response, "dashboard.html",
              web::_ctx(request, page->user, page->companies, page_keys(*page, own, "/dashboard", "Dashboard")));
}

void trends_api(const Request& request, Response& response) {
  // This reads the session cookie directly instead of using the sign-in guard. A visitor without a
  // session therefore gets a JSON 401, not a redirect.
  json user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) {
    web::send_json(response, json{{"error", "Authentication required"}}, 401);
    return;
  }
  auto companies = auth::get_filtered_companies(user);
  json company = web::_get_company_or_default(web::company_id_param(request), companies);
  if (company.is_null()) {
    web::send_json(response, json{{"error", "No company found"}}, 404);
    return;
  }
  const int64_t id = company["id"].get<int64_t>();
  // No period applies here: both monthly reads get only the company id. An exception from either
  // is not caught, so the router answers 500.
  web::send_json(response, json{{"trends", get_monthly_trends(id)}, {"expense_breakdown", get_monthly_expense_breakdown(id)}});
}

void profit_and_loss(const Request& request, Response& response) {
  auto page = open_report_page(request, response);
  if (!page) return;
  // Read (and so validated) on every request; used only on the period path.
  const auto manual_open = web::number_param(request, "manual_open");
  const auto manual_close = web::number_param(request, "manual_close");
  json data = nullptr;
  json findings = json::array();
  const auto no_books = books_of_period(*page);
  if (page->has_company()) {
    const int64_t id = page->company_id();
    if (!no_books) {
      data = page->date_filtered()
                 ? get_pl_data_for_period(id, page->from_date(), page->to_date(), manual_open, manual_close)
                 : get_pl_data(id);
    }
    try {
      // Findings are read on the year figures even for a chosen period or a period without books.
      // This is why insights_span names their span.
      findings = as_list(insights::get_pl_insights(id));
    } catch (const std::exception& e) {
      log::linef("[INSIGHTS] P&L insights error: {}", e.what());
      findings = json::array();
    }
  }
  json own = json{{"data", data}, {"insights", findings}, {"no_books", no_books ? json(*no_books) : json(nullptr)},
                  {"insights_span", year_findings_span(*page)}};
  // Echoed only when given, so the form keeps the visitor's stock figures.
  if (manual_open) own["manual_open"] = *manual_open;
  if (manual_close) own["manual_close"] = *manual_close;
  if (page->has_company()) {
    std::vector<std::pair<std::string, std::string>> stock;
    // The raw text of each non-empty stock parameter is carried into the download links.
    for (const char* name : {"manual_open", "manual_close"}) {
      if (auto value = web::param(request, name); value && !value->empty()) stock.emplace_back(name, *value);
    }
    own["downloads"] = exports::download_links("pl", page->company_id(), page->period, stock);
  }
  web::render_page(response, "reports/pl.html",
              web::_ctx(request, page->user, page->companies, page_keys(*page, own, "/reports/pl", "Profit & Loss")));
}

void balance_sheet(const Request& request, Response& response) {
  auto page = open_report_page(request, response);
  if (!page) return;
  json data = nullptr;
  json findings = json::array();
  // A balance sheet is as of a day: the start of the period plays no part.
  const auto no_books = page->has_company() && page->date_filtered()
                            ? no_books_for(page->company_id(), page->to_date(), page->to_date())
                            : std::nullopt;
  if (page->has_company()) {
    const int64_t id = page->company_id();
    // With no books on that day, data stays null, which also leaves out the totals below.
    if (!no_books) data = page->date_filtered() ? get_balance_sheet_as_of(id, page->to_date()) : get_balance_sheet_data(id);
    try {
      // Balance sheet findings use the year figures, whatever the as-of day.
      findings = as_list(insights::get_bs_insights(id));
    } catch (const std::exception& e) {
      log::linef("[INSIGHTS] BS insights error: {}", e.what());
      findings = json::array();
    }
  }
  json own = json{{"data", data}, {"insights", findings}, {"no_books", no_books ? json(*no_books) : json(nullptr)},
                  {"insights_span", year_findings_span(*page)}};
  if (!data.is_null()) own["totals"] = balance_sheet_totals(data);
  if (page->has_company()) own["downloads"] = exports::download_links("bs", page->company_id(), page->period);
  web::render_page(response, "reports/bs.html",
              web::_ctx(request, page->user, page->companies, page_keys(*page, own, "/reports/bs", "Balance Sheet")));
}

void outstanding(const Request& request, Response& response) {
  auto page = open_report_page(request, response);
  if (!page) return;
  // The empty record holds every key the page reads, so a page without a company renders zeros and
  // empty lists.
  json record = json{{"debtors", json::array()},
                     {"creditors", json::array()},
                     {"summary", {{"total_receivable", 0.0}, {"total_payable", 0.0}}},
                     {"aging_totals", json::object()}};
  json findings = json::array();
  if (page->has_company()) {
    const int64_t id = page->company_id();
    try {
      // As with the balance sheet, a period is read only as of its end day.
      record = page->date_filtered() ? get_outstanding_with_aging_as_of(id, page->to_date()) : get_outstanding_with_aging(id);
    } catch (const std::exception& e) {
      log::linef("[OUTSTANDING] Aging computation failed, falling back: {}", e.what());
      // The fallback is itself unguarded: if it throws too, the request ends with 500.
      record = get_outstanding_from_balances(id);
    }
    try {
      // The conversion to vectors throws when debtors or creditors are not arrays, and this guard
      // catches that like any other insights failure.
      std::vector<json> debtors = record["debtors"], creditors = record["creditors"];
      findings = as_list(insights::get_outstanding_insights(id, debtors, creditors));
    } catch (const std::exception& e) {
      log::linef("[INSIGHTS] Outstanding insights error: {}", e.what());
      findings = json::array();
    }
  }
  // The record's summary is flattened into two top-level totals for the template.
  json own = json::object();
  own["debtors"] = record["debtors"];
  own["creditors"] = record["creditors"];
  own["total_receivable"] = record["summary"]["total_receivable"];
  own["total_payable"] = record["summary"]["total_payable"];
  own["aging_totals"] = record["aging_totals"];
  own["insights"] = findings;
  if (page->has_company()) own["downloads"] = exports::download_links("outstanding", page->company_id(), page->period);
  web::render_page(response, "reports/outstanding.html",
              web::_ctx(request, page->user, page->companies,
                        page_keys(*page, own, "/reports/outstanding", "Outstanding")));
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/dashboard", dashboard);
  router.get("/api/trends", trends_api);
  router.get("/reports/pl", profit_and_loss);
  router.get("/reports/bs", balance_sheet);
  router.get("/reports/outstanding", outstanding);
}

}  // namespace tarvelo::reports
