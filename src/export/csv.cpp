/*
 * Writes report downloads as CSV text. CsvWriter appends every field to one buffer and counts the
 * fields of the open record, so separators and record ends come out right. Each file gets the
 * common heading records, then a body writer chosen by report name. export_to_csv refuses
 * party_directory; that file is built only by party_directory_csv, which writes rows as the store
 * yields them. Callers end each record with end_record and call take once at the end, since it
 * moves the buffer out.
 */
#include "export/csv.hpp"

#include <cmath>
#include <stdexcept>

#include "common/clock.hpp"
#include "export/cells.hpp"
#include "export/statement_rows.hpp"
#include "parties/directory.hpp"

namespace tarvelo::exports {

CsvWriter::CsvWriter() { out_ = "\xEF\xBB\xBF"; }

void CsvWriter::field(std::string_view raw) {
  // fields_ counts the fields of the current record: the first gets no comma, each later one is
  // preceded by one.
  if (fields_++ > 0) out_.push_back(',');
  // Kept so end_record can spot a record made of one empty field.
  last_empty_ = raw.empty();
  // Only these characters force quoting: a field He said "hi" is written as "He said ""hi""".
  if (raw.find_first_of(",\"\r\n") == std::string_view::npos) {
    out_.append(raw);
    return;
  }
  out_.push_back('"');
  for (char c : raw) {
    if (c == '"') out_.push_back('"');
    out_.push_back(c);
  }
  out_.push_back('"');
}

CsvWriter& CsvWriter::text(std::string_view value) {
  // A leading formula character would make a spreadsheet run the text.
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
    // The apostrophe is added before quoting, so a quoted field keeps it inside the quotation
    // marks.
    field("'" + std::string(value));
  } else {
    field(value);
  }
  return *this;
}

CsvWriter& CsvWriter::own_text(std::string_view value) {
  field(value);
  return *this;
}

CsvWriter& CsvWriter::number(double value) {
  field(plain_number(value));
  return *this;
}

CsvWriter& CsvWriter::value(const json& value) {
  if (value.is_string()) return text(value.get_ref<const std::string&>());
  if (value.is_number_float()) return number(value.get<double>());
  if (value.is_number()) {
    // Integers are written as dumped, so a count of 12 stays "12" with no ".0"; booleans reach the
    // last branch as true/false.
    field(value.dump());
  } else if (value.is_null()) {
    field("");
  } else {
    field(value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return *this;
}

void CsvWriter::end_record() {
  // A record of one empty field is written "" so that it is not read back as
  // an empty record.
  if (fields_ == 1 && last_empty_) out_ += "\"\"";
  out_ += "\r\n";
  fields_ = 0;
}

namespace {

void header(CsvWriter& csv, std::initializer_list<std::string_view> names) {
  // Headings also pass through text(), so comparison words starting with "-" get the apostrophe.
  for (std::string_view name : names) csv.text(name);
  csv.end_record();
}

// A statement's rows as the workbook shows them: label, amounts, change; a
// blank row is an empty record and trailing empty fields are left off.
void statement_body(CsvWriter& csv, const std::vector<std::string>& headings, const std::vector<StatementRow>& rows) {
  for (const std::string& heading : headings) csv.text(heading);
  csv.end_record();
  for (const StatementRow& row : rows) {
    if (row.kind != StatementRow::Kind::kBlank) {
      csv.text(row.label);
      // A label-only row, such as a section heading, ends after its label. A row with only a
      // change still writes two empty amount fields, so the change lands in the fourth column.
      if (row.current || row.previous || !row.change.empty()) {
        row.current ? csv.number(*row.current) : csv.text("");
        row.previous ? csv.number(*row.previous) : csv.text("");
      }
      // own_text, because a change such as "-3.0%" must stay unprefixed.
      if (!row.change.empty()) csv.own_text(row.change);
    }
    // A blank row reaches here with no fields and is written as an empty record.
    csv.end_record();
  }
}

// A titled table of maps: each record the element's values in its own key order.
void table_of_maps(CsvWriter& csv, const json& list) {
  // Callers pass a non-empty list whose first element is a map. Headings come from that element's
  // keys only; later elements are written in their own key order, with no matching to these
  // headings.
  for (const auto& [key, unused] : list.front().items()) csv.text(key);
  csv.end_record();
  for (const json& element : list) {
    if (element.is_object()) {
      for (const auto& [key, value] : element.items()) csv.value(value);
    } else {
      // An element that is not a map becomes a single field.
      csv.value(element);
    }
    csv.end_record();
  }
}

void expenses_body(CsvWriter& csv, const json& rows, std::string_view previous) {
  header(csv, {"Ledger", "Group", "Primary Group", "Current Year", previous});
  for (const json& row : rows) {
    csv.text(text_at(row, "name")).text(text_at(row, "parent")).text(text_at(row, "primary_group"));
    // Debits are stored negative, so expenses show magnitudes: -1500 is written "1500.0".
    csv.number(std::fabs(number_at(row, "closing_balance"))).number(std::fabs(number_at(row, "prev_year_balance")));
    csv.end_record();
  }
}

void ledgers_body(CsvWriter& csv, const json& rows, std::string_view previous) {
  header(csv, {"Ledger", "Parent", "Primary Group", "Closing Balance", previous, "Opening Balance"});
  for (const json& row : rows) {
    csv.text(text_at(row, "name")).text(text_at(row, "parent")).text(text_at(row, "primary_group"));
    // Ledger balances keep their sign: negative for debit, positive for credit.
    csv.number(number_at(row, "closing_balance"))
        .number(number_at(row, "prev_year_balance"))
        .number(number_at(row, "opening_balance"));
    csv.end_record();
  }
}

void outstanding_body(CsvWriter& csv, const json& data, std::string_view previous) {
  header(csv, {"Type", "Party", "Current Balance", previous});
  // Debtors are written first, then creditors, each record tagged with its type.
  for (const auto& [list, type] : {std::pair{"debtors", "Debtor"}, std::pair{"creditors", "Creditor"}}) {
    for (const json& row : list_at(data, list)) {
      csv.text(type).text(text_at(row, "name"));
      csv.number(std::fabs(number_at(row, "closing_balance"))).number(std::fabs(number_at(row, "prev_year_balance")));
      csv.end_record();
    }
  }
}

void gst_body(CsvWriter& csv, const json& data, std::string_view previous) {
  header(csv, {"Ledger", "Current Balance", previous, "Counted as"});
  for (const json& row : list_at(data, "tax_ledgers")) {
    csv.text(text_at(row, "name")).number(number_at(row, "closing_balance")).number(number_at(row, "prev_year_balance"));
    csv.text(text_at(row, "counted_as"));
    csv.end_record();
  }
}

void party_directory_body(CsvWriter& csv, int64_t company_id) {
  header(csv, {"Party Name", "Group", "GSTIN", "PAN", "State", "Address", "Phone", "Email", "GST Registration Type",
               "Bank Name", "Account Number", "IFSC Code", "Credit Period", "Credit Limit", "Balance"});
  parties::for_each_directory_row(company_id, [&](const parties::DirectoryDownloadRow& party) {
    for (const std::string& text : party.texts) csv.text(text);
    // The two numbers close each record, so party.texts fill the columns before Credit Limit in
    // heading order.
    csv.number(party.credit_limit).number(party.balance);
    csv.end_record();
  });
}

// Every other report: numbers as key/value records, lists of maps as titled
// tables; text, maps, true/false and empty lists are left out.
void generic_body(CsvWriter& csv, const json& data) {
  // A top-level list becomes a table only when its first element is a map; any other list writes
  // nothing.
  if (data.is_array()) {
    if (!data.empty() && data.front().is_object()) table_of_maps(csv, data);
    return;
  }
  if (!data.is_object()) return;
  for (const auto& [key, value] : data.items()) {
    if (value.is_number()) {
      // value() keeps integers as they are and rounds floats to the paisa.
      csv.text(key).value(value);
      csv.end_record();
    } else if (value.is_array() && !value.empty() && value.front().is_object()) {
      // The empty record before the title separates the table from whatever precedes it.
      csv.end_record();
      csv.text(key);
      csv.end_record();
      table_of_maps(csv, value);
    }
  }
}

// The heading records every file starts with.
void file_heading(CsvWriter& csv, std::string_view report_name, std::string_view company_name,
                  std::string_view period_label, std::string_view comparison) {
  csv.text(company_name);
  csv.end_record();
  csv.text("Report: " + std::string(report_name));
  csv.end_record();
  csv.text("Generated: " + generated_stamp(clock::now()));
  csv.end_record();
  if (!period_label.empty()) {
    csv.text("Period: " + std::string(period_label));
    csv.end_record();
  }
  if (!comparison.empty()) {
    csv.text("Compared with: " + std::string(comparison));
    csv.end_record();
  }
  // An empty record separates the heading from the body.
  csv.end_record();
}

}  // namespace

std::string party_directory_csv(int64_t company_id, std::string_view company_name) {
  CsvWriter csv;
  file_heading(csv, "party_directory", company_name, "", "");
  party_directory_body(csv, company_id);
  return csv.take();
}

std::string export_to_csv(std::string_view report_name, const json& data, std::string_view company_name,
                          std::string_view period_label, std::string_view comparison) {
  if (report_name == "party_directory") {
    // Throws before anything is built.
    throw std::invalid_argument("The party directory's file is written from the store: party_directory_csv");
  }
  CsvWriter csv;
  file_heading(csv, report_name, company_name, period_label, comparison);

  // With no comparison words the column is headed "Previous Year"; otherwise the words themselves
  // head it.
  const std::string previous = comparison_heading(comparison, "Previous Year");
  if (report_name == "pl") {
    // pl and bs build their headings from the comparison directly, not from `previous`.
    statement_body(csv, pl_headings(comparison), pl_rows(data));
  } else if (report_name == "bs") {
    statement_body(csv, bs_headings(comparison), bs_rows(data));
  } else if (report_name == "expenses") {
    expenses_body(csv, data, previous);
  } else if (report_name == "ledgers") {
    ledgers_body(csv, data, previous);
  } else if (report_name == "outstanding") {
    outstanding_body(csv, data, previous);
  } else if (report_name == "gst") {
    gst_body(csv, data, previous);
  } else {
    generic_body(csv, data);
  }
  return csv.take();
}

}  // namespace tarvelo::exports
