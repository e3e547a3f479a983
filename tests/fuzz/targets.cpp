#include "targets.hpp"


#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>

#include "common/local_time.hpp"
#include "common/readable_years.hpp"
#include "format/indian.hpp"
#include "platform/net.hpp"
#include "reports/periods.hpp"
#include "tally/fetchers.hpp"
#include "tally/inventory_fetchers.hpp"
#include "tally/xml_client.hpp"
#include "tally/xml_scan.hpp"
#include "web/guarded_server.hpp"
#include "web/http.hpp"
#include "web/router.hpp"
#include "web/server_setup.hpp"

namespace tarvelo::fuzz {
namespace {

// A rule every input must keep; breaking it is a finding.
void require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "fuzz rule broken: %s\n", rule);
    std::abort();
  }
}

// Splits at 0 bytes into at most `count` parts (the last takes the rest).
std::vector<std::string> split_parts(std::string_view input, size_t count) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    size_t zero = input.find('\0');
    if (zero == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero + 1);
  }
  parts.emplace_back(input);
  parts.resize(count);
  return parts;
}

}  // namespace

void tally_answers(std::string_view input) {
  std::vector<tally::VoucherLine> lines;
  tally::scan_vouchers(input, lines);
  for (const auto& line : lines) {
    require(line.amount != 0, "voucher lines with amount 0 are dropped");
    require(Date::parse(line.date).has_value(), "voucher dates are real dates of the readable years");
  }
  tally::count_vouchers(input);
  tally::parse_group_balances(input);
  tally::parse_ledger_metadata(input, "Sundry Debtors");
  tally::PeriodClosings closings;
  tally::parse_ledger_closings(input, closings);
  tally::parse_ledger_masters(input);
  tally::_parse_company_list(input);
  if (auto fy = tally::_parse_company_fy(input)) {
    // Both bounds are request-form dates that a sync can cut into months.
    require(!tally::_month_chunks(fy->first, fy->second).empty(), "a financial year read has months");
  }
  tally::_parse_stock_items(input);
  tally::_parse_stock_masters(input, "STOCKCATEGORY");
  tally::_parse_stock_masters(input, "GODOWN");
  for (const auto& movement : tally::_parse_stock_movements(input)) {
    require(!movement.item.empty(), "stock movements name their item");
  }
  std::string decoded = tally::decode_xml_text(input);
  require(decoded.size() <= input.size(), "decoding never lengthens text");
  tally::decode_xml_text(input, true);
  tally::_company_name_from_file_head(input);
}

void numbers_and_dates(std::string_view input) {
  for (double amount : {tally::_parse_amount(input), tally::_parse_rate(input), tally::_parse_qty(input).first}) {
    format::format_indian(amount);
    format::format_indian_full(amount);
    format::_fmt_indian_amt(amount);
    format::_fmt_inr(amount);
    format::format_inr(amount);
    format::fmt(amount);
    format::pct_change(amount, 1.0);
  }
  // Dates and times are read only in the years 1900 to 2199, and everything
  // done with them (a day's midnight, 400 days on, a sync's month chunks)
  // stays within the clock's range.
  const auto four_hundred_days = std::chrono::hours(24 * 400);
  if (auto date = Date::parse(input)) {
    require(date->year >= kFirstReadableYear && date->year <= kLastReadableYear, "dates are of the readable years");
    require(date->iso() == input, "a date read back writes the same text");
    require(Date::from_days(date->to_days()) == *date, "days since 1970 go back to the same date");
    const auto midnight = to_time_point(*date);
    local_iso(midnight + four_hundred_days);
    local_iso(midnight - four_hundred_days);
    const Date later = date->add_days(400);
    try {
      tally::_month_chunks(date->tally(), later.tally());
      require(later.year <= kLastReadableYear, "chunks end within the readable years");
    } catch (const std::invalid_argument&) {
      require(later.year > kLastReadableYear, "chunks within the readable years are cut");
    }
  }
  try {
    reports::parse_report_date(input, "from_date");
  } catch (const std::invalid_argument&) {
  }
  if (auto instant = parse_local_iso(input)) {
    local_iso(*instant);
    utc_timestamp(*instant + four_hundred_days);
    local_timestamp(*instant - four_hundred_days);
  }
  if (auto iso = tally::tally_date_to_iso(input)) require(Date::parse(*iso).has_value(), "Tally dates are real dates");
}

void request_frame(std::string_view input) {
  std::vector<std::string> parts = split_parts(input, 3);
  httplib::Request request;
  request.method = "GET";
  request.path = "/reports/pl";
  httplib::detail::parse_query_text(parts[0], request.params);
  httplib::detail::parse_query_text(parts[1], request.params);
  request.set_header("Cookie", parts[2]);

  try {
    web::check_params(request);
  } catch (const web::BadRequest&) {
    return;  // refused with 400 before any handler runs
  }
  for (const char* name : {"company_id", "from_date", "to_date", "amount", "q"}) {
    web::param(request, name);
    try {
      web::int_param(request, name);
    } catch (const web::ParamError&) {
    }
    try {
      if (auto number = web::number_param(request, name)) require(std::isfinite(*number), "numbers are finite");
    } catch (const web::ParamError&) {
    }
  }
  try {
    reports::_date_context(request);
  } catch (const web::BadRequest&) {
  }
  web::cookie(request, "session_token");
  web::json params = web::json::object();
  for (const auto& [name, value] : request.params) params[name] = value;
  params.dump(-1, ' ', false, web::json::error_handler_t::replace);
  for (const std::string& part : parts) {
    require(web::url_decode(web::url_encode(part)) == part, "percent-encoding goes back to the same text");
    web::url_decode(part);
  }
}

namespace {

// The largest body each route of the connection target may read.
constexpr size_t kSmallBody = 100;

// A server with the guards of the real one and three routes that check what
// reached them: a public form of at most kSmallBody bytes, a signed-in one
// (nobody is signed in here, so its body must never be read) and a page.
web::GuardedServer& connection_server() {
  static web::GuardedServer* server = [] {
    auto* s = new web::GuardedServer;
    static web::Router router(*s);
    router.post("/public", [](const web::Request& request, web::Response& response) {
      require(request.body.size() <= kSmallBody, "a route reads at most its own limit");
      size_t parts = 0;
      for (const auto& [name, part] : request.files) parts += part.content.size();
      require(parts <= kSmallBody, "the parts of a form are bounded together");
      for (const auto& [name, part] : request.files) require(part.content.size() <= kSmallBody, "parts are bounded");
      web::send_json(response, web::json{{"ok", true}});
    }, web::BodyRules{kSmallBody, true});
    router.post("/private", [](const web::Request& request, web::Response& response) {
      require(request.body.empty() && request.files.empty(), "nothing is read before the sign-in check");
      web::send_json(response, web::json{{"error", "unauthorized"}}, 401);
    });
    router.get("/page", [](const web::Request&, web::Response& response) { web::send_html(response, "<p>ok</p>"); });
    web::configure_server(*s, router);
    return s;
  }();
  return *server;
}

}  // namespace

void connection(std::string_view input) {
  platform::NativeSocket ends[2];
  require(platform::connected_pair(ends), "a socket pair");
  // The client end writes the input, and reads every answer until the
  // server closes, at the same time (neither may wait on the other).
  std::thread writer([fd = ends[0], input] {
    size_t sent = 0;
    while (sent < input.size()) {
      long n = platform::send_some(fd, input.data() + sent, input.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    platform::stop_sending(fd);
  });
  std::thread reader([fd = ends[0]] {
    char sink[4096];
    while (platform::receive_bytes(fd, sink, sizeof sink) > 0) {
    }
  });
  connection_server().serve_connection(static_cast<socket_t>(ends[1]));
  writer.join();
  reader.join();
  platform::close_connection(ends[0]);
}

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"tally_answers", tally_answers},
      {"numbers_and_dates", numbers_and_dates},
      {"request_frame", request_frame},
      {"connection", connection},
  };
  return all;
}

}  // namespace tarvelo::fuzz
