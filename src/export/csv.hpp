#pragma once
// CSV downloads of the reports.
//
// The file is UTF-8 with a byte-order mark (so Excel keeps "₹" and Indian
// scripts), fields separated by commas, records ended by CR LF, quoted as
// RFC 4180 gives it: only a field holding a comma, a double quotation mark or
// a line break is enclosed in quotation marks, inner ones doubled.
//
// Safe to open in a spreadsheet: a text field starting with "=", "+", "-",
// "@", a tab or a carriage return gets a leading apostrophe, so a ledger named
// "=HYPERLINK(...)" stays text. Numbers are never changed that way: they are
// written in plain decimal form rounded to the paisa (see plain_number), whole
// numbers (counts) as they are. A missing value is an empty field; a list or
// map inside a record is written into its field as compact JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo::exports {

using json = nlohmann::ordered_json;

// Builds one CSV file in memory.
class CsvWriter {
 public:
  CsvWriter();  // starts with the byte-order mark

  CsvWriter& text(std::string_view value);
  CsvWriter& number(double value);
  // Text this system wrote itself and that no spreadsheet runs (a change
  // such as "-3.0%"), written without the leading apostrophe.
  CsvWriter& own_text(std::string_view value);
  // Text, number, null (empty), true/false, or compact JSON for a list or map.
  CsvWriter& value(const json& value);
  // Ends the record (an empty record is a bare CR LF).
  void end_record();

  std::string take() { return std::move(out_); }

 private:
  void field(std::string_view raw);
  std::string out_;
  size_t fields_ = 0;
  bool last_empty_ = false;
};

// The CSV file of a report. Heading records: the company name,
// "Report: {name}", "Generated: {time}" (clock::now()), "Period: {label}" when
// `period_label` is not empty, "Compared with: {comparison}" when
// `comparison` is not empty, an empty record. Then the body: the workbook's
// own headings and rows for pl and bs (statement_rows.hpp), so each reads
// back cell for cell like its workbook; a fixed table for expenses, ledgers,
// outstanding and gst, whose comparison column is headed
// with the comparison's words ("Previous Year" without); for every other
// report the generic rule over the data map (numbers as key/value records,
// lists of maps as titled tables, anything else skipped). `data` has the
// shape _get_report_data gives.
// party_directory is not written from gathered data: std::invalid_argument.
std::string export_to_csv(std::string_view report_name, const json& data, std::string_view company_name,
                          std::string_view period_label = {}, std::string_view comparison = {});

// The party directory's CSV file (the heading records without period or
// comparison, then one record per debtor and creditor in name order with
// its master's details, credit limit and ledger balance), each record
// written as the store reads it, so the file costs little more than reading
// the rows.
std::string party_directory_csv(int64_t company_id, std::string_view company_name);

}  // namespace tarvelo::exports
