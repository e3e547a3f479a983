/*
 * Table-driven checks of the Indian number formatters: each row of kRows gives one input and the
 * text that each of six formatters must produce, and one test walks every row with a trace that
 * names the input. Separate tests pin pct_change, which measures change against the magnitude of
 * the previous value, and the two-digit grouping of group_indian.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/indian.hpp"

namespace tarvelo::format {
namespace {

// Each text field is the expected output of the formatter with the same name; a nullopt input is a
// missing amount, for which the short forms give "₹ 0", the full form "0.00" and the others "0".
struct Row {
  std::optional<double> input;
  const char* format_indian;
  const char* format_indian_full;
  const char* fmt_indian_amt;
  const char* fmt_inr;
  const char* format_inr;
  const char* fmt;  // nullptr: the insight formatter is never given a missing amount
};

// The worked examples, one row per input, one column per variant.
const std::vector<Row> kRows = {
    {std::nullopt, "₹ 0", "0.00", "0", "0", "0", nullptr},
    {0, "₹ 0", "0.00", "0.00", "0", "0", "₹ 0"},
    {5, "₹ 5", "5.00", "5.00", "5", "5", "₹ 5"},
    {999.6, "₹ 1,000", "999.60", "999.60", "1,000", "1,000", "₹ 1,000"},
    {1000, "₹ 1.0 K", "1,000.00", "1,000.00", "1,000", "1,000", "₹ 1 K"},
    {1500, "₹ 1.5 K", "1,500.00", "1,500.00", "1,500", "1,500", "₹ 2 K"},
    {12345.678, "₹ 12.3 K", "12,345.68", "12,345.68", "12,346", "12,346", "₹ 12 K"},
    {99999, "₹ 100.0 K", "99,999.00", "99,999.00", "99,999", "99,999", "₹ 100 K"},
    {100000, "₹ 1.0 L", "1,00,000.00", "1,00,000.00", "1,00,000", "1,00,000", "₹ 1.0 L"},
    {123456.789, "₹ 1.2 L", "1,23,456.79", "1,23,456.79", "1,23,457", "1,23,457", "₹ 1.2 L"},
    {-123456.789, "(-) ₹ 1.2 L", "(1,23,456.79)", "1,23,456.79", "1,23,457", "-1,23,457", "₹ 1.2 L"},
    {9999999, "₹ 100.0 L", "99,99,999.00", "99,99,999.00", "99,99,999", "99,99,999", "₹ 100.0 L"},
    {10000000, "₹ 1.0 Cr", "1,00,00,000.00", "1,00,00,000.00", "1,00,00,000", "1,00,00,000", "₹ 1.0 Cr"},
    {-12345678.9, "(-) ₹ 1.2 Cr", "(1,23,45,678.90)", "1,23,45,678.90", "1,23,45,679", "-1,23,45,679", "₹ 1.2 Cr"},
    {123456789, "₹ 12.3 Cr", "12,34,56,789.00", "12,34,56,789.00", "12,34,56,789", "12,34,56,789", "₹ 12.3 Cr"},
    {-0.004, "(-) ₹ 0", "(0.00)", "0.00", "0", "0", "₹ 0"},
    // Beyond the table: crores never give way to a larger unit, and halves go to even.
    {1e15, "₹ 100000000.0 Cr", "1,00,00,00,00,00,00,000.00", "1,00,00,00,00,00,00,000.00",
     "1,00,00,00,00,00,00,000", "1,00,00,00,00,00,00,000", "₹ 100000000.0 Cr"},
    {1e11, "₹ 10000.0 Cr", "1,00,00,00,00,000.00", "1,00,00,00,00,000.00", "1,00,00,00,00,000",
     "1,00,00,00,00,000", "₹ 10000.0 Cr"},
    {99950, "₹ 100.0 K", "99,950.00", "99,950.00", "99,950", "99,950", "₹ 100 K"},
    {2500, "₹ 2.5 K", "2,500.00", "2,500.00", "2,500", "2,500", "₹ 2 K"},
    {3500, "₹ 3.5 K", "3,500.00", "3,500.00", "3,500", "3,500", "₹ 4 K"},
    {2.5, "₹ 2", "2.50", "2.50", "2", "2", "₹ 2"},
    {0.5, "₹ 0", "0.50", "0.50", "0", "0", "₹ 0"},
    {0.125, "₹ 0", "0.12", "0.12", "0", "0", "₹ 0"},
    {0.135, "₹ 0", "0.14", "0.14", "0", "0", "₹ 0"},
    {-0.4, "(-) ₹ 0", "(0.40)", "0.40", "0", "0", "₹ 0"},
    {-1234567.891, "(-) ₹ 12.3 L", "(12,34,567.89)", "12,34,567.89", "12,34,568", "-12,34,568", "₹ 12.3 L"},
};

// The table shows the rules. format_indian uses K from 1,000, L from 1,00,000 and Cr from
// 1,00,00,000, each with one decimal, and marks negatives "(-)". format_indian_full puts negatives
// in parentheses, the underscore forms drop the sign, and format_inr keeps a minus. fmt rounds K
// to a whole number, so 1500 and 2500 both give "₹ 2 K".
TEST(IndianFormat, EveryVariantMatchesTheWorkedExamples) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.input ? std::to_string(*row.input) : "none");
    EXPECT_EQ(format_indian(row.input), row.format_indian);
    EXPECT_EQ(format_indian_full(row.input), row.format_indian_full);
    EXPECT_EQ(_fmt_indian_amt(row.input), row.fmt_indian_amt);
    EXPECT_EQ(_fmt_inr(row.input), row.fmt_inr);
    EXPECT_EQ(format_inr(row.input), row.format_inr);
    // fmt takes a plain double, so rows with a missing amount skip it instead of dereferencing an
    // empty optional.
    if (row.fmt != nullptr) {
      EXPECT_EQ(fmt(*row.input), row.fmt);
    }
  }
}

// The change divides by the magnitude of previous: 90 against -100 is 190 / 100 = 190.0, -50
// against -100 is 50.0, and a zero previous gives 0.0 whatever the current value.
TEST(IndianFormat, PctChangeRoundsToOneDecimalAgainstTheAbsolutePrevious) {
  struct Case {
    double current, previous, expected;
  };
  const Case cases[] = {{110, 100, 10.0},  {1, 3, -66.7},  {0, 50, -100.0},  {5, 0, 0.0},
                        {-50, -100, 50.0}, {90, -100, 190.0}, {-5, 0, 0.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(pct_change(c.current, c.previous), c.expected) << c.current << " vs " << c.previous;
  }
}

// The last three digits form one group and every group to their left has two digits, so thirteen
// digits split 2,2,2,2,2,3.
TEST(IndianFormat, GroupingInTwosGoesOnForLongNumbers) {
  EXPECT_EQ(group_indian("1"), "1");
  EXPECT_EQ(group_indian("123"), "123");
  EXPECT_EQ(group_indian("1234"), "1,234");
  EXPECT_EQ(group_indian("12345"), "12,345");
  EXPECT_EQ(group_indian("123456"), "1,23,456");
  EXPECT_EQ(group_indian("1234567890123"), "12,34,56,78,90,123");
}

}  // namespace
}  // namespace tarvelo::format
