#pragma once
// The GST vocabulary the summary, the GSTR-3B estimate and the audit trail
// share: which ledgers are tax ledgers, which of them are not GST at all, and
// the calendar month a return covers.
//
// Tax ledgers are the company's ledgers filed under Duties & Taxes: their
// stored primary group, lower-cased, holds "dut" followed later by "tax".
// Only those whose names say GST are GST ledgers (is_gst_ledger): TDS, TCS,
// professional tax, ESI, PF, income tax and any other duty sit in the same
// group but none of the GST figures counts them; the pages list them as
// "not GST".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/Database.h>

#include "common/local_time.hpp"

namespace tarvelo::gst {

// LIKE pattern over lower(ledgers.primary_group) that picks the tax ledgers.
inline constexpr const char* kTaxGroupPattern = "%dut%tax%";

// True when a stored primary group is Duties & Taxes by kTaxGroupPattern.
bool is_duty_group(std::string_view primary_group);

// True when the company has at least one tax ledger. Uses the caller's connection.
bool has_tax_ledgers(SQLite::Database& db, int64_t company_id);

// True when the name holds "tds" or "tcs" as a word (letters and digits
// around it are part of the word; anything else separates): "TDS Payable",
// "TCS on Sales", "194C-TDS". Not "Outstanding" nor "GSTDS".
bool is_income_tax_ledger(std::string_view name);

// True when a tax ledger's name says it holds GST: it contains "gst" (CGST,
// SGST, IGST, UTGST, "GST Payable") or "cess", or the word "ITC", "RCM",
// "input tax", "output tax", "input credit", "reverse charge" or
// "electronic cash" / "electronic credit" (the GST portal's ledgers); and it
// is not a TDS or TCS ledger. "Professional Tax", "ESI Payable", "Income Tax"
// and "Customs Duty" are not GST.
bool is_gst_ledger(std::string_view name);

// True when the GST ledger's name marks reverse charge: the word "RCM" or
// "reverse charge".
bool is_reverse_charge_ledger(std::string_view name);

// The company's ledgers and their stored primary groups, read once, to tell
// which voucher lines are GST lines.
class GstLedgers {
 public:
  GstLedgers(SQLite::Database& db, int64_t company_id);

  // A line on the ledger is a GST line when the ledger is a GST ledger by
  // its name and filed under Duties & Taxes; a ledger the company does not
  // list is judged by its name alone. So "Sales - IGST 18%" under Sales
  // Accounts is a sales ledger.
  bool is_gst(const std::string& ledger) const;
  // True when the ledger is filed under Duties & Taxes (whatever its name).
  bool is_duty(const std::string& ledger) const;
  // True when the ledger's group is a cash or bank group (overdrafts too).
  bool is_cash_or_bank(const std::string& ledger) const;
  // The ledger's stored primary group; empty when it is not listed.
  const std::string& group_of(const std::string& ledger) const;

 private:
  std::unordered_map<std::string, std::string> groups_;
};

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
