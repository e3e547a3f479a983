#pragma once
// Excel workbooks of the reports: one worksheet per report in the house style
// (a heading with the lines under the title, dark column headers, section
// bands, totals with rules, amounts as real numbers grouped in lakhs and
// crores whatever the reader's locale), printed one page wide.
//
// Each writer takes the report's data as _get_report_data gives it, the
// company name, the lines under the title (separated by line feeds, see
// heading_lines; "" leaves row 4 empty) and the words for what the comparison
// column holds ("Same span of FY 2025-26", "FY 2025-26"; "" gives "Previous
// Year"), and returns the finished .xlsx bytes.
// A missing key counts as 0 or an empty list, so a company without data
// still gets a valid workbook with its heading, bands and zero subtotals.
// Every writer throws std::runtime_error when libxlsxwriter fails; nothing of
// a failed workbook is left on disk.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "export/sheet.hpp"

namespace tarvelo::exports {

using json = nlohmann::ordered_json;

std::string export_dashboard_summary(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
// The rows of pl_rows (statement_rows.hpp): groups with their ledgers, stock
// when it moves, gross and net profit agreeing with the page.
std::string export_pl(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
// The rows of bs_rows: items side-signed (capital and liabilities as stored,
// assets negated) and totals adding those values, so a loss lowers capital
// and the sides agree.
std::string export_bs(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_expenses(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_outstanding(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_cashbank(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_ledgers(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_ratios(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_gst(const json& data, std::string_view company_name, std::string_view lines = {},
    std::string_view comparison = {});
std::string export_party_directory(const json& data, std::string_view company_name,
                                   std::string_view lines = {},
    std::string_view comparison = {});

// The font of an expense's change cell: red when spending rose by more than
// half (above 50.0%), green when it fell by more than a fifth (below -20.0%),
// else normal. Computed on the magnitudes; no previous spending is normal.
Font expense_change_font(double current, double previous);

// The workbook of the named report. Throws std::invalid_argument
// "Unknown report: {name}. Available: {names}" for any other name.
std::string export_to_excel(std::string_view report_name, const json& data, std::string_view company_name,
                            std::string_view lines = {}, std::string_view comparison = {});

}  // namespace tarvelo::exports
