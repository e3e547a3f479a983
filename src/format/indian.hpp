#pragma once
// Amounts written the Indian way: the last three digits form one group and the
// digits before them are grouped in twos (1,00,000 is one lakh, 1,00,00,000 one
// crore). Short forms use "K" (thousand), "L" (lakh) and "Cr" (crore).
//
// Every rounding below is the correctly rounded decimal conversion of the
// binary value, an exact tie going to the even digit (0.125 -> "0.12",
// 2.5 -> 2). A missing amount is std::nullopt. None of these keep state.
#include <optional>
#include <string>
#include <string_view>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tarvelo::format {

using Amount = std::optional<double>;

// Groups a run of decimal digits: "1234567" -> "12,34,567".
std::string group_indian(std::string_view digits);

// Short form with rupee sign for pages: "₹ 1.2 L", "(-) ₹ 1.2 Cr", "₹ 0".
std::string format_indian(Amount amount);

// Full amount with two decimals, no sign; negatives in parentheses:
// "(1,23,456.79)", "0.00".
std::string format_indian_full(Amount amount);

// Percentage change (current - previous) / |previous| * 100 to one decimal;
// 0 when previous is 0.
double pct_change(double current, double previous);

// Absolute amount with two decimals, grouped; "0" when missing.
std::string _fmt_indian_amt(Amount amount);

// Whole rupees, grouped, absolute; "0" when missing or 0.
std::string _fmt_inr(Amount amount);

// Whole rupees, grouped, with a leading "-" below zero; "0" when missing.
std::string format_inr(Amount amount);

// Short form of the absolute value for insight texts; thousands without decimals.
std::string fmt(double amount);

// The spreadsheet number format of an amount: two decimals and the digits
// grouped in lakhs and crores whatever the reader's locale, so a cell of
// 17132733.92 shows "1,71,32,733.92" and stays a number.
//
// kIndianAmountFormat picks the grouping by size in conditional sections; its
// thresholds sit half a paisa below 1 lakh and 1 crore, so an amount that
// rounds up to one shows its grouping. It serves every amount from 0 up to
// 100 crore. A spreadsheet format holds only two conditions, so a negative
// amount, or one of 100 crore or more, takes the negative form beside it: two
// sections, "positive;negative", grouped for that amount's own number of
// digits, with "-" before a negative ("##\,##\,##0.00;-##\,##\,##0.00").
// Either way the cell shows what _fmt_indian_amt writes, with "-" before a
// negative amount.
inline constexpr const char* kIndianAmountFormat =
    "[>=9999999.995]##\\,##\\,##\\,##0.00;[>=99999.995]##\\,##\\,##0.00;##,##0.00";
std::string indian_number_format(double value);

// Writes one numeric cell (row and column counted from 1) with the number
// format indian_number_format gives for the value, aligned right. A missing
// value or 0 stores 0. Returns libxlsxwriter's error code (0 on success).
//
// `row_style` is the format of the row the cell belongs to (its font, fill
// and rules); it is given the number format and the right alignment, so pass
// a format that only amount cells of this number format use. Without one, the
// workbook's plain format of that number format is used (made on first use).
int _write_indian_number(lxw_workbook* workbook, lxw_worksheet* worksheet, int row, int column, Amount value,
                         lxw_format* row_style = nullptr);

}  // namespace tarvelo::format
