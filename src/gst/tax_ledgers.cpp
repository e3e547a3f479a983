#include "gst/tax_ledgers.hpp"

#include <cctype>
#include <cstdio>

#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool has_tax_ledgers(SQLite::Database& db, int64_t company_id) {
  return !store::query_one(db, "SELECT 1 AS found FROM ledgers WHERE company_id = ? AND lower(primary_group) LIKE ? LIMIT 1",
                           company_id, std::string(kTaxGroupPattern))
              .is_null();
}

bool is_income_tax_ledger(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && !is_word_char(name[i])) ++i;
    size_t end = i;
    while (end < name.size() && is_word_char(name[end])) ++end;
    if (end - i == 3) {
      std::string word;
      for (size_t k = i; k < end; ++k) word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[k]))));
      if (word == "tds" || word == "tcs") return true;
    }
    i = end;
  }
  return false;
}

const char* month_name(int month) { return kMonthNames[month - 1]; }

std::string day_month_year(const Date& date) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d-%.3s-%04d", date.day, kMonthNames[date.month - 1], date.year);
  return buf;
}

std::optional<ReturnMonth> ReturnMonth::make(int year, int month) {
  if (month < 1 || month > 12 || year < 2000 || year > 2100) return std::nullopt;
  return ReturnMonth{year, month};
}

ReturnMonth ReturnMonth::before_today() {
  const Date now = today();
  return ReturnMonth{now.year, now.month}.previous();
}

Date ReturnMonth::last_day() const { return Date{year, month, days_in_month(year, month)}; }

ReturnMonth ReturnMonth::previous() const { return month == 1 ? ReturnMonth{year - 1, 12} : ReturnMonth{year, month - 1}; }

ReturnMonth ReturnMonth::next() const { return month == 12 ? ReturnMonth{year + 1, 1} : ReturnMonth{year, month + 1}; }

std::string ReturnMonth::label() const { return std::string(month_name(month)) + " " + std::to_string(year); }

}  // namespace tarvelo::gst
