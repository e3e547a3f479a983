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

// Writes one numeric cell (row and column counted from 1) with the number
// format "#,##0.00", aligned right. A missing value or 0 stores 0. Returns
// libxlsxwriter's error code (0 on success).
//
// `row_style` is the format of the row the cell belongs to (its font, fill
// and rules); it is given the number format and the right alignment, so pass
// a format that only amount cells use. Without one, the workbook's plain
// amount format is used (made on first use).
int _write_indian_number(lxw_workbook* workbook, lxw_worksheet* worksheet, int row, int column, Amount value,
                         lxw_format* row_style = nullptr);

}  // namespace tarvelo::format
