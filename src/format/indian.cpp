#include "format/indian.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include <xlsxwriter.h>

namespace tarvelo::format {
namespace {

const char* const kRupee = "\u20B9";

// printf's fixed-point conversion is correctly rounded with ties to even on
// the exact binary value, which is the rounding every variant asks for.
std::string fixed(double value, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// Groups the integer part of an unsigned fixed-point text.
std::string group_fixed(const std::string& text) {
  size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string rest = point == std::string::npos ? "" : text.substr(point);
  return group_indian(whole) + rest;
}

// Whole rupees with a comma before the last three digits only (short forms
// below a thousand; just 999.5 up to 1,000 reach four digits).
std::string small_whole(double a) {
  const std::string digits = fixed(a, 0);
  if (digits.size() <= 3) return digits;
  const size_t head = digits.size() - 3;
  return digits.substr(0, head) + "," + digits.substr(head);
}

// Rounds to whole rupees; an exact "-0" becomes "0".
std::string rounded_whole(double value, bool& negative) {
  std::string text = fixed(value, 0);
  negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  if (text.find_first_not_of('0') == std::string::npos) negative = false;
  return text;
}

}  // namespace

std::string group_indian(std::string_view digits) {
  if (digits.size() <= 3) return std::string(digits);
  std::string head(digits.substr(0, digits.size() - 3));
  std::string out;
  size_t first = head.size() % 2 == 0 ? 2 : 1;
  out.append(head, 0, first);
  for (size_t i = first; i < head.size(); i += 2) {
    out.push_back(',');
    out.append(head, i, 2);
  }
  out.push_back(',');
  out.append(digits.substr(digits.size() - 3));
  return out;
}

std::string format_indian(Amount amount) {
  if (!amount || *amount == 0) return std::string(kRupee) + " 0";
  const double a = std::fabs(*amount);
  std::string out = *amount < 0 ? "(-) " : "";
  out += kRupee;
  out += " ";
  if (a >= 10'000'000) return out + fixed(a / 10'000'000, 1) + " Cr";
  if (a >= 100'000) return out + fixed(a / 100'000, 1) + " L";
  if (a >= 1'000) return out + fixed(a / 1'000, 1) + " K";
  return out + small_whole(a);
}

std::string format_indian_full(Amount amount) {
  if (!amount || *amount == 0) return "0.00";
  std::string grouped = group_fixed(fixed(std::fabs(*amount), 2));
  return *amount < 0 ? "(" + grouped + ")" : grouped;
}

double pct_change(double current, double previous) {
  if (previous == 0) return 0.0;
  double change = (current - previous) / std::fabs(previous) * 100.0;
  return std::strtod(fixed(change, 1).c_str(), nullptr);
}

std::string _fmt_indian_amt(Amount amount) {
  if (!amount) return "0";
  return group_fixed(fixed(std::fabs(*amount), 2));
}

std::string _fmt_inr(Amount amount) {
  if (!amount || *amount == 0) return "0";
  bool negative;
  return group_indian(rounded_whole(*amount, negative));
}

std::string format_inr(Amount amount) {
  if (!amount) return "0";
  bool negative;
  std::string digits = group_indian(rounded_whole(*amount, negative));
  return negative ? "-" + digits : digits;
}

std::string fmt(double amount) {
  const double a = std::fabs(amount);
  std::string out = std::string(kRupee) + " ";
  if (a >= 10'000'000) return out + fixed(a / 10'000'000, 1) + " Cr";
  if (a >= 100'000) return out + fixed(a / 100'000, 1) + " L";
  if (a >= 1'000) return out + fixed(a / 1'000, 0) + " K";
  return out + small_whole(a);
}

std::string indian_number_format(double value) {
  // Integer digits of the amount as it shows, rounded to the paisa.
  if (!std::isfinite(value)) return kIndianAmountFormat;
  const std::string shown = fixed(std::fabs(value), 2);
  const size_t digits = shown.find('.');
  // Beyond 20 digits (no amount of any books) the crore group takes the rest.
  if ((value >= 0 && digits <= 9) || digits > 20) return kIndianAmountFormat;
  // "##0.00" for the last three digits, "##\," for every pair before them:
  // exactly the groups this amount fills, so no separator shows without a digit.
  std::string pattern;
  for (size_t pairs = digits > 3 ? (digits - 2) / 2 : 0; pairs > 0; --pairs) pattern += "##\\,";
  pattern += "##0.00";
  return pattern + ";-" + pattern;
}

int _write_indian_number(lxw_workbook* workbook, lxw_worksheet* worksheet, int row, int column, Amount value,
                         lxw_format* row_style) {
  const double number = (!value || *value == 0) ? 0.0 : *value;
  const std::string wanted = indian_number_format(number);
  lxw_format* number_format = row_style;
  if (number_format != nullptr) {
    if (std::string_view(number_format->num_format) != wanted) format_set_num_format(number_format, wanted.c_str());
    if (number_format->text_h_align != LXW_ALIGN_RIGHT) format_set_align(number_format, LXW_ALIGN_RIGHT);
  } else {
    // One shared cell format per number format and workbook: reuse it when the workbook has it.
    lxw_format* candidate;
    STAILQ_FOREACH(candidate, workbook->formats, list_pointers) {
      if (std::string_view(candidate->num_format) == wanted && candidate->text_h_align == LXW_ALIGN_RIGHT &&
          candidate->bold == 0) {
        number_format = candidate;
        break;
      }
    }
  }
  if (number_format == nullptr) {
    number_format = workbook_add_format(workbook);
    format_set_num_format(number_format, wanted.c_str());
    format_set_align(number_format, LXW_ALIGN_RIGHT);
  }
  return worksheet_write_number(worksheet, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
                                number, number_format);
}

}  // namespace tarvelo::format
