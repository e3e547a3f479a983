// Every reader of dates and times reads only the years 1900 to 2199 and refuses
// any other year exactly like a malformed date, before anything is converted;
// times at the ends of that range leave room for the arithmetic done on them.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_clock.hpp"
#include "common/local_time.hpp"
#include "platform/files.hpp"
#include "reports/periods.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "tally-sim/tally_xml.hpp"
#include "tally/xml_client.hpp"
#include "tally/xml_scan.hpp"
#include "test_support.hpp"

namespace tarvelo {
namespace {

struct EdgeDate {
  const char* iso;
  bool readable;
};

const EdgeDate kEdgeDates[] = {
    {"0001-01-01", false}, {"1012-06-15", false}, {"1899-12-31", false}, {"1900-01-01", true},
    {"1900-02-29", false},  // 1900 is not a leap year
    {"2000-02-29", true},  {"2025-02-29", false}, {"2024-02-29", true},  {"2199-12-31", true},
    {"2200-01-01", false}, {"9999-12-31", false},
};

// "2025-04-01" -> "20250401", the form of Tally's answers.
std::string eight_digits(const std::string& iso) { return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2); }

// The message an error carries, or nothing when there was none.
template <typename Error, typename Read>
std::optional<std::string> error_of(Read read) {
  try {
    read();
  } catch (const Error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// `message` with every `from` replaced by `to`.
std::string replaced(std::string message, const std::string& from, const std::string& to) {
  for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size())) {
    message.replace(at, from.size(), to);
  }
  return message;
}

// A date that is no date at all: the refusal of an edge date must read the same.
const std::string kMalformed = "2025-13-01";

TEST(DateReaders, EdgeDatesAreReadOrRefusedLikeAMalformedDate) {
  const auto report_error = [](const std::string& text) {
    return error_of<std::invalid_argument>([&] { reports::parse_report_date(text, "from date"); });
  };
  const auto period_error = [](const std::string& text) {
    return error_of<web::BadRequest>([&] { reports::_date_context(text, std::string("2199-12-31")); });
  };
  ASSERT_TRUE(report_error(kMalformed));
  ASSERT_TRUE(period_error(kMalformed));

  for (const EdgeDate& c : kEdgeDates) {
    const std::string iso = c.iso;
    SCOPED_TRACE(iso);
    // Dates of the books and of requests.
    EXPECT_EQ(Date::parse(iso).has_value(), c.readable);
    if (c.readable) {
      EXPECT_EQ(Date::parse(iso)->iso(), iso);
    }
    // Report periods: the same error as a malformed date, naming the text.
    if (c.readable) {
      EXPECT_FALSE(report_error(iso));
      EXPECT_FALSE(period_error(iso));
    } else {
      EXPECT_EQ(report_error(iso), replaced(*report_error(kMalformed), kMalformed, iso));
      EXPECT_EQ(period_error(iso), replaced(*period_error(kMalformed), kMalformed, iso));
    }
    // Local times: stored time stamps, session expiries.
    for (const char* time : {"T00:00:00", " 12:30:00", "T23:59:59.999999"}) {
      EXPECT_EQ(parse_local_iso(iso + time).has_value(), c.readable) << time;
    }
    // Tally's answers: a voucher's date, the company's financial year.
    const std::string digits = eight_digits(iso);
    EXPECT_EQ(tally::tally_date_to_iso(digits), c.readable ? std::optional(iso) : std::nullopt);
    std::vector<tally::VoucherLine> lines;
    tally::scan_vouchers("<VOUCHER VCHTYPE=\"Sales\"><DATE>" + digits +
                             "</DATE><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>-100.00</AMOUNT>"
                             "</ALLLEDGERENTRIES.LIST></VOUCHER>",
                         lines);
    ASSERT_EQ(lines.size(), c.readable ? 1u : 0u);
    if (c.readable) {
      EXPECT_EQ(lines[0].date, iso);
    }
    const auto fy = tally::_parse_company_fy("<STARTINGFROM>" + digits + "</STARTINGFROM><BOOKSCLOSEDATE>" + digits +
                                             "</BOOKSCLOSEDATE>");
    EXPECT_EQ(fy.has_value(), c.readable);
    if (c.readable) {
      EXPECT_EQ(fy->first, Date::parse(iso)->tally());
      EXPECT_EQ(fy->second, fy->first);
    }
    // The simulator's reading of request dates, in both of Tally's forms.
    EXPECT_EQ(sim::parse_tally_date(digits).has_value(), c.readable);
    if (c.readable) {
      EXPECT_EQ(sim::parse_tally_date(Date::parse(iso)->tally()), Date::parse(iso));
    }
  }
}

// Request-form bounds of a sync's chunks carry only a month and a year.
TEST(DateReaders, SyncChunksRefuseBoundsOutsideTheReadableYears) {
  struct Case {
    const char* first;
    const char* last;
    size_t chunks;  // 0: refused
  };
  const Case cases[] = {
      {"1-Jan-0001", "31-Jan-0001", 0}, {"1-Jun-1012", "30-Jun-1012", 0}, {"1-Dec-1899", "31-Jan-1900", 0},
      {"1-Jan-1900", "31-Mar-1900", 3}, {"1-Apr-2199", "31-Dec-2199", 9}, {"1-Dec-2199", "31-Jan-2200", 0},
      {"1-Apr-9999", "31-Mar-9999", 0}, {"1-Apr-999999", "31-Mar-999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const auto error = error_of<std::invalid_argument>([&] { tally::_month_chunks(c.first, c.last); });
    if (c.chunks == 0) {
      ASSERT_TRUE(error);
      EXPECT_NE(error->find("not a Tally date"), std::string::npos) << *error;
    } else {
      EXPECT_FALSE(error);
      EXPECT_EQ(tally::_month_chunks(c.first, c.last).size(), c.chunks);
    }
    // The quarters read the first bound only, and refuse it the same way.
    const bool first_refused = error_of<std::invalid_argument>([&] { tally::_month_chunks(c.first, c.first); }).has_value();
    EXPECT_EQ(error_of<std::invalid_argument>([&] { tally::_quarter_chunks(c.first, c.last); }).has_value(), first_refused);
  }
}

// The clock's start setting: read as a time or a date, or refused naming the setting.
class ClockStart : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::unset_environment("TARVELO_CLOCK_START");
    clock::reset();
  }
};

TEST_F(ClockStart, ReadsOnlyTheReadableYears) {
  for (const EdgeDate& c : kEdgeDates) {
    for (const std::string& value : {std::string(c.iso), std::string(c.iso) + "T12:00:00"}) {
      SCOPED_TRACE(value);
      clock::reset();
      platform::set_environment("TARVELO_CLOCK_START", value.c_str());
      const auto error = error_of<std::runtime_error>([] { clock::init_from_environment(); });
      if (c.readable) {
        EXPECT_FALSE(error);
        EXPECT_EQ(local_iso(clock::now()).substr(0, 10), c.iso);
      } else {
        EXPECT_EQ(error, "TARVELO_CLOCK_START is not a local time: " + value);
      }
    }
  }
}

// Times at the ends of the readable years, moved as the system moves them.
TEST(DateReaders, TimesAtTheEndsOfTheRangeLeaveRoomForArithmetic) {
  using std::chrono::hours;
  struct Case {
    const char* text;
    const char* year_after_400_days;
    const char* year_before_400_days;
  };
  const Case cases[] = {
      {"1900-01-01T00:00:00", "1901", "1898"},
      {"2199-12-31T23:59:59", "2201", "2198"},
      {"2199-12-31 23:59:59.999999", "2201", "2198"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto instant = parse_local_iso(c.text);
    ASSERT_TRUE(instant);
    EXPECT_EQ(local_iso(*instant + hours(24 * 400)).substr(0, 4), c.year_after_400_days);
    EXPECT_EQ(local_iso(*instant - hours(24 * 400)).substr(0, 4), c.year_before_400_days);
    // A session issued at that moment runs for three days.
    EXPECT_GT(*instant + hours(72), *instant);
  }
  // The last second of 2199 is read; the first of 2200 is not.
  EXPECT_TRUE(parse_local_iso("2199-12-31T23:59:59"));
  EXPECT_FALSE(parse_local_iso("2200-01-01T00:00:00"));
  EXPECT_FALSE(parse_local_iso("1899-12-31T23:59:59"));
}

// The local clock's reading, split by calendar arithmetic: readings before 1970
// (where the Windows C runtime has no local time) as well as after.
TEST(DateReaders, LocalClockReadsEveryInstantOfTheRange) {
  struct Case {
    const char* text;
    int weekday;  // 0 = Sunday
  };
  const Case cases[] = {
      {"1900-01-01T00:00:00", 1}, {"1969-12-31T23:59:59", 3}, {"1970-01-01T00:00:00", 4},
      {"2024-02-29T12:34:56", 4}, {"2199-12-31T23:59:59", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto instant = parse_local_iso(c.text);
    ASSERT_TRUE(instant);
    const LocalClock local = local_clock(*instant);
    const std::string text = c.text;
    EXPECT_EQ(local.date.iso(), text.substr(0, 10));
    EXPECT_EQ(local.hour, std::stoi(text.substr(11, 2)));
    EXPECT_EQ(local.minute, std::stoi(text.substr(14, 2)));
    EXPECT_EQ(local.second, std::stoi(text.substr(17, 2)));
    EXPECT_EQ(local.weekday, c.weekday);
    // The reading less the zone's offset is the instant itself.
    const long long wall = local.date.to_days() * 86400LL + local.hour * 3600 + local.minute * 60 + local.second;
    EXPECT_EQ(wall - local.offset_seconds,
              std::chrono::duration_cast<std::chrono::seconds>(instant->time_since_epoch()).count());
    EXPECT_EQ(local_timestamp(*instant), text.substr(0, 10) + " " + text.substr(11));
    EXPECT_EQ(local_iso(*instant), text);
  }
  // UTC needs no zone: 2,208,988,800 seconds before 1970 began 1900.
  EXPECT_EQ(utc_timestamp(std::chrono::system_clock::time_point(std::chrono::seconds(-2208988800LL))),
            "1900-01-01 00:00:00");
  EXPECT_EQ(utc_timestamp(std::chrono::system_clock::time_point(std::chrono::seconds(-2208988801LL))),
            "1899-12-31 23:59:59");
}

// The clock at one end of the readable years and a stored time stamp at the
// other lie further apart than a count of nanoseconds holds.
class FarApartTimes : public testing::StoreTest {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) saved_tz_ = tz;
    // A zone without changes of offset: the expected minutes are plain arithmetic.
    platform::set_environment("TZ", "UTC0");
    tzset();
    StoreTest::SetUp();
  }
  void TearDown() override {
    StoreTest::TearDown();
    if (saved_tz_) {
      platform::set_environment("TZ", saved_tz_->c_str());
    } else {
      platform::unset_environment("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_tz_;
};

TEST_F(FarApartTimes, MinutesSinceTheLastSyncAcrossTheWholeRange) {
  clock::freeze(parse_local_iso("2199-12-31T23:59:00").value());
  auto db = store::get_db();
  store::execute(db, "INSERT INTO sync_log (company_id, synced_at) VALUES (1, '1900-01-01T00:00:00')");
  const long days = Date{2199, 12, 31}.to_days() - Date{1900, 1, 1}.to_days();
  EXPECT_EQ(store::get_last_sync_time()["minutes_ago"], days * 24 * 60 + 23 * 60 + 59);
}

}  // namespace
}  // namespace tarvelo
