#pragma once
// The GST vocabulary the summary, the GSTR-3B estimate and the audit trail
// share: which ledgers are tax ledgers, which of them are not GST at all, and
// the calendar month a return covers.
//
// Tax ledgers are the company's ledgers filed under Duties & Taxes: their
// stored primary group, lower-cased, holds "dut" followed later by "tax".
// TDS and TCS ledgers sit in the same group but are income tax, not GST, so
// none of the GST figures counts them, whatever their names say otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "common/local_time.hpp"

namespace tarvelo::gst {

// LIKE pattern over lower(ledgers.primary_group) that picks the tax ledgers.
inline constexpr const char* kTaxGroupPattern = "%dut%tax%";

// True when the company has at least one tax ledger. Uses the caller's connection.
bool has_tax_ledgers(SQLite::Database& db, int64_t company_id);

// True when the name holds "tds" or "tcs" as a word (letters and digits
// around it are part of the word; anything else separates): "TDS Payable",
// "TCS on Sales", "194C-TDS". Not "Outstanding" nor "GSTDS".
bool is_income_tax_ledger(std::string_view name);

// "January".."December" for 1..12.
const char* month_name(int month);

// Two-digit day, three-letter month, year: "05-Apr-2025", the form of dates
// in GST texts and due dates.
std::string day_month_year(const Date& date);

// A calendar month of a return: the GSTR-3B estimate and the audit trail
// cover one such month, first to last day.
struct ReturnMonth {
  int year = 2000;
  int month = 1;  // 1..12

  // A month of 2000..2100; nothing for a month outside 1..12 or a year
  // outside that range.
  static std::optional<ReturnMonth> make(int year, int month);
  // The calendar month before the one holding today's date (January gives
  // December of the year before).
  static ReturnMonth before_today();

  Date first_day() const { return Date{year, month, 1}; }
  Date last_day() const;
  ReturnMonth previous() const;
  ReturnMonth next() const;
  // "April 2025".
  std::string label() const;
};

}  // namespace tarvelo::gst
