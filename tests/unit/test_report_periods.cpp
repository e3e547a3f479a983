// Reporting periods: the default period and its 60-day rule, the period keys,
// range and financial-year labels, moving back a year, whole-year test.
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/readable_time.hpp"
#include "reports/periods.hpp"
#include "report_fixtures.hpp"

namespace tarvelo {
namespace {

using reports::json;

// Tests below freeze the clock; resetting it after each test keeps a frozen day from leaking into
// the next one.
class ReportPeriods : public ::testing::Test {
 protected:
  void TearDown() override { clock::reset(); }
};

struct DefaultCase {
  const char* today;
  // Hour of day at which the clock is frozen, to check that the switch happens at day boundaries
  // and not part-way through a day.
  int hour;
  const char* from;
  const char* to;
};

// The closed year stays the default up to 31 May, which is 60 days after 1 April; from 1 June the
// default becomes the running year.
TEST_F(ReportPeriods, DefaultPeriodFollowsTheSixtyDayRule) {
  const DefaultCase cases[] = {
      {"2025-04-01", 0, "2024-04-01", "2025-03-31"},   // first day of the year: the year just closed
      {"2025-05-31", 23, "2024-04-01", "2025-03-31"},  // day 60, late evening
      {"2025-06-01", 0, "2025-04-01", "2026-03-31"},   // day 61 at midnight
      {"2026-01-15", 12, "2025-04-01", "2026-03-31"},  // January belongs to the year begun last April
      {"2026-03-31", 12, "2025-04-01", "2026-03-31"},
      {"2024-05-31", 12, "2023-04-01", "2024-03-31"},  // leap year makes no difference to April-May
  };
  for (const auto& c : cases) {
    // Freezes a new day for each case, so default_period sees every listed date as today.
    testing::freeze_on(c.today, c.hour);
    auto period = reports::default_period();
    EXPECT_EQ(period.from.iso(), c.from) << c.today;
    EXPECT_EQ(period.to.iso(), c.to) << c.today;
  }
}

// A label states only what differs: a single day stays one date, one month gives a day range, one
// year puts the year once, and a range crossing years gives both full dates.
TEST_F(ReportPeriods, RangeLabels) {
  struct Case {
    const char* from;
    const char* to;
    const char* label;
  } cases[] = {
      {"2025-04-05", "2025-04-05", "5 Apr 2025"},
      {"2025-04-01", "2025-04-30", "1-30 Apr 2025"},
      {"2025-04-01", "2025-06-30", "1 Apr - 30 Jun 2025"},
      {"2025-04-01", "2026-03-31", "1 Apr 2025 - 31 Mar 2026"},
      {"2024-12-31", "2025-01-01", "31 Dec 2024 - 1 Jan 2025"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reports::_range_label(*Date::parse(c.from), *Date::parse(c.to)), c.label);
  }
}

// Whole calendar months give month names joined by an en dash, exactly 1 April to 31 March gives
// "FY", and any other span falls back to the day range label.
TEST_F(ReportPeriods, ColumnHeadingsNameMonthsAndYears) {
  struct Case {
    const char* from;
    const char* to;
    const char* heading;
  } cases[] = {
      {"2026-04-01", "2026-06-30", "Apr\u2013Jun 2026"},
      {"2026-06-01", "2026-06-30", "Jun 2026"},
      {"2026-10-01", "2027-03-31", "Oct 2026\u2013Mar 2027"},
      {"2026-04-01", "2027-03-31", "FY 2026-27"},
      {"2024-02-01", "2024-02-29", "Feb 2024"},          // leap February is a whole month
      {"2025-02-01", "2025-02-28", "Feb 2025"},
      {"2026-04-01", "2026-06-29", "1 Apr - 29 Jun 2026"},  // not whole months: the days
      {"2026-04-02", "2026-06-30", "2 Apr - 30 Jun 2026"},
      {"2026-04-01", "2028-03-31", "Apr 2026\u2013Mar 2028"},  // two years is not one FY
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reports::period_heading(*Date::parse(c.from), *Date::parse(c.to)), c.heading) << c.from << " " << c.to;
  }
}

// Parsed stored times are shown on a 12-hour clock with seconds and fractions dropped; anything
// that is not a valid date or time is shown unchanged.
TEST_F(ReportPeriods, StoredTimesReadAsPeopleWriteThem) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2026-12-14T15:16:03.123456", "14 Dec 2026, 3:16 pm"},
      {"2026-12-14 15:16:03", "14 Dec 2026, 3:16 pm"},
      {"2026-12-14T00:05:00", "14 Dec 2026, 12:05 am"},
      {"2026-12-14T12:00", "14 Dec 2026, 12:00 pm"},
      {"2026-04-01T09:30:59.5", "1 Apr 2026, 9:30 am"},
      {"2026-12-14", "14 Dec 2026"},
      {"2026-02-30", "2026-02-30"},                  // not a date: as stored
      {"2026-12-14T25:00:00", "2026-12-14T25:00:00"},  // not a time: as stored
      {"2026-12-14T1", "2026-12-14T1"},
      {"never", "never"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readable_time(c.stored), c.shown) << c.stored;
}

TEST_F(ReportPeriods, DateContextKeysAndFallbacks) {
  // 15 January 2026 falls in the financial year begun 1 April 2025, which gives the default period
  // of the first case.
  testing::freeze_on("2026-01-15");
  using O = std::optional<std::string>;
  struct Case {
    O from, to, cmp_from, cmp_to;
    const char* want_from;
    const char* want_to;
    const char* want_cmp_from;
    const char* want_cmp_to;
    bool filtered;
    const char* period_label;
    const char* comparison_label;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2025-04-01", "2026-03-31", "2024-04-01",
       "2025-03-31", false, "1 Apr 2025 - 31 Mar 2026", "1 Apr 2024 - 31 Mar 2025"},
      // An empty from_date still selects the period path, over the default year.
      {"", std::nullopt, std::nullopt, std::nullopt, "2025-04-01", "2026-03-31", "2024-04-01", "2025-03-31", true,
       "1 Apr 2025 - 31 Mar 2026", "1 Apr 2024 - 31 Mar 2025"},
      // Only to_date: the default start is kept.
      {std::nullopt, "2025-09-30", std::nullopt, std::nullopt, "2025-04-01", "2025-09-30", "2024-04-01",
       "2024-09-30", true, "1 Apr - 30 Sep 2025", "1 Apr - 30 Sep 2024"},
      // 29 February moves back to 28 February.
      {"2024-02-29", "2024-03-31", std::nullopt, std::nullopt, "2024-02-29", "2024-03-31", "2023-02-28",
       "2023-03-31", true, "29 Feb - 31 Mar 2024", "28 Feb - 31 Mar 2023"},
      // A chosen comparison shows in the labels.
      {"2025-04-01", "2025-06-30", "2025-01-01", "2025-03-31", "2025-04-01", "2025-06-30", "2025-01-01",
       "2025-03-31", true, "1 Apr - 30 Jun 2025", "1 Jan - 31 Mar 2025"},
      // Half a comparison counts as none.
      {"2025-04-01", "2025-06-30", "2025-01-01", "", "2025-04-01", "2025-06-30", "2024-04-01", "2024-06-30", true,
       "1 Apr - 30 Jun 2025", "1 Apr - 30 Jun 2024"},
  };
  for (const auto& c : cases) {
    // The key order is checked as well as the values, so the output keeps its fields in a fixed
    // order.
    json keys = reports::_date_context(c.from, c.to, c.cmp_from, c.cmp_to);
    SCOPED_TRACE(keys.dump());
    std::vector<std::string> names;
    for (const auto& [k, v] : keys.items()) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"from_date", "to_date", "cmp_from_date", "cmp_to_date",
                                               "is_date_filtered", "period_label", "comparison_label"}));
    EXPECT_EQ(keys["from_date"], c.want_from);
    EXPECT_EQ(keys["to_date"], c.want_to);
    EXPECT_EQ(keys["cmp_from_date"], c.want_cmp_from);
    EXPECT_EQ(keys["cmp_to_date"], c.want_cmp_to);
    EXPECT_EQ(keys["is_date_filtered"], c.filtered);
    EXPECT_EQ(keys["period_label"], c.period_label);
    EXPECT_EQ(keys["comparison_label"], c.comparison_label);
  }
}

// The same rules are read from the query parameters; 10 May is within the 60 days, so the default
// start is 1 April 2024.
TEST_F(ReportPeriods, DateContextReadsTheRequest) {
  testing::freeze_on("2025-05-10");
  httplib::Request request;
  request.params.emplace("to_date", "2025-04-30");
  request.params.emplace("cmp_from_date", "2024-01-01");
  request.params.emplace("cmp_to_date", "2024-01-31");
  json keys = reports::_date_context(request);
  EXPECT_EQ(keys["from_date"], "2024-04-01");  // the default start in May is the closed year
  EXPECT_EQ(keys["to_date"], "2025-04-30");
  EXPECT_EQ(keys["is_date_filtered"], true);
  EXPECT_EQ(keys["comparison_label"], "1-31 Jan 2024");
}

// Each malformed date must raise BadRequest naming both the parameter and its value; unpadded
// "2025-4-1" and the impossible 30 February are rejected too.
TEST_F(ReportPeriods, MalformedDateIsABadRequestNamingTheParameterAndValue) {
  using O = std::optional<std::string>;
  struct Case {
    O from, to, cmp_from, cmp_to;
    const char* name;
    const char* value;
  } cases[] = {
      {"2025-13-01", std::nullopt, std::nullopt, std::nullopt, "from_date", "2025-13-01"},
      {std::nullopt, "31-03-2026", std::nullopt, std::nullopt, "to_date", "31-03-2026"},
      {"2025-04-01", "2025-06-30", "abc", "2025-01-31", "cmp_from_date", "abc"},
      {"2025-04-01", "2025-06-30", "2025-01-01", "2025-02-30", "cmp_to_date", "2025-02-30"},
      {"2025-4-1", std::nullopt, std::nullopt, std::nullopt, "from_date", "2025-4-1"},
  };
  for (const auto& c : cases) {
    try {
      reports::_date_context(c.from, c.to, c.cmp_from, c.cmp_to);
      // Reached only when no exception was thrown, so an accepted bad value is recorded as a
      // failure; an exception of another type escapes and fails the test.
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const web::BadRequest& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(c.name), std::string::npos) << message;
      EXPECT_NE(message.find(c.value), std::string::npos) << message;
    }
  }
}

// A period that ends before it starts holds no day: a bad request naming both
// dates, never a statement of zeros; a one-day period is a period.
TEST_F(ReportPeriods, PeriodEndingBeforeItStartsIsABadRequest) {
  // A period is refused only when both dates are given and the end comes before the start; equal
  // dates form a one-day period.
  testing::freeze_on("2026-01-15");
  using O = std::optional<std::string>;
  struct Case {
    O from, to;
    bool refused;
    const char* from_text;
    const char* to_text;
  } cases[] = {
      {"2025-06-30", "2025-04-01", true, "2025-06-30", "2025-04-01"},
      {"2025-04-02", "2025-04-01", true, "2025-04-02", "2025-04-01"},
      // One date against the other's default is not a typed period: a lone
      // end date is an as-of day, which may come before the default start.
      {std::nullopt, "2025-03-31", false, "", ""},
      {"2025-04-01", "2025-04-01", false, "", ""},
      {"2025-04-01", "2025-04-02", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.value_or("-") + " " + c.to.value_or("-"));
    try {
      const json keys = reports::_date_context(c.from, c.to, std::nullopt, std::nullopt);
      EXPECT_FALSE(c.refused) << keys.dump();
    } catch (const web::BadRequest& e) {
      EXPECT_TRUE(c.refused);
      const std::string message = e.what();
      // The message must quote both dates, so the user sees which pair was refused.
      EXPECT_NE(message.find(std::string("ends on ") + c.to_text), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("starts on ") + c.from_text), std::string::npos) << message;
    }
  }
}

// A date on or after 1 April opens the financial year of that calendar year, an earlier date the
// year before; missing or unreadable dates give generic labels and empty ranges.
TEST_F(ReportPeriods, FinancialYearLabels) {
  using O = std::optional<std::string>;
  struct Case {
    O latest;
    const char* curr;
    const char* prev;
    const char* curr_range;
    const char* prev_range;
  } cases[] = {
      {"2026-03-31", "FY 2025-26", "FY 2024-25", "1-Apr-2025 to 31-Mar-2026", "1-Apr-2024 to 31-Mar-2025"},
      {"2026-04-01", "FY 2026-27", "FY 2025-26", "1-Apr-2026 to 31-Mar-2027", "1-Apr-2025 to 31-Mar-2026"},
      {"2099-05-01", "FY 2099-00", "FY 2098-99", "1-Apr-2099 to 31-Mar-2100", "1-Apr-2098 to 31-Mar-2099"},
      {"2000-01-10", "FY 1999-00", "FY 1998-99", "1-Apr-1999 to 31-Mar-2000", "1-Apr-1998 to 31-Mar-1999"},
      {"", "Current Year", "Previous Year", "", ""},
      {std::nullopt, "Current Year", "Previous Year", "", ""},
      {"20x5-04-01", "Current Year", "Previous Year", "", ""},
      {"2025-xx-01", "Current Year", "Previous Year", "", ""},
      {"2025", "Current Year", "Previous Year", "", ""},
  };
  for (const auto& c : cases) {
    json labels = reports::_fy_labels_from_date(c.latest);
    SCOPED_TRACE(c.latest.value_or("<none>"));
    EXPECT_EQ(labels["curr"], c.curr);
    EXPECT_EQ(labels["prev"], c.prev);
    EXPECT_EQ(labels["curr_range"], c.curr_range);
    EXPECT_EQ(labels["prev_range"], c.prev_range);
  }
}

// Moving back one year keeps the month and day, except that 29 February becomes 28 February; an
// impossible date throws std::invalid_argument.
TEST_F(ReportPeriods, ShiftYearBack) {
  struct Case {
    const char* date;
    const char* back;
  } cases[] = {{"2024-02-29", "2023-02-28"}, {"2025-03-31", "2024-03-31"}, {"2025-04-01", "2024-04-01"},
               {"2024-02-28", "2023-02-28"}, {"2021-01-01", "2020-01-01"}};
  for (const auto& c : cases) EXPECT_EQ(reports::_shift_year_back(std::string(c.date)), c.back) << c.date;
  EXPECT_THROW(reports::_shift_year_back(std::string("2025-02-30")), std::invalid_argument);
}

// Only exactly 1 April to 31 March of the next year counts as whole; reversed, two-year or shifted
// ranges and empty strings give false without throwing.
TEST_F(ReportPeriods, WholeFinancialYearTest) {
  struct Case {
    const char* from;
    const char* to;
    bool whole;
  } cases[] = {
      {"2025-04-01", "2026-03-31", true},  {"2025-04-01", "2025-09-30", false},
      {"2025-04-01", "2025-03-31", false}, {"2025-04-01", "2027-03-31", false},
      {"2025-04-02", "2026-03-31", false}, {"2025-04-01", "2026-03-30", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reports::is_whole_financial_year(c.from, c.to), c.whole) << c.from << " " << c.to;
  }
}

}  // namespace
}  // namespace tarvelo
