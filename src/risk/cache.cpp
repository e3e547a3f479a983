/*
 * Serves the risk summary from the company's risk_results row while it is under an hour old;
 * otherwise it recomputes and upserts the row. fresh_cached_result compares computed_at as text
 * against a cutoff in the same timestamp form. store_result writes the row, and get_risk_summary
 * joins the two, so a failed write only loses the caching.
 */
#include "risk/cache.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/log.hpp"
#include "store/db.hpp"

namespace tarvelo::risk {
namespace {

json fresh_cached_result(int64_t company_id) {
  auto db = store::get_db();
  // The text comparison holds because both sides use the same fixed-width UTC form, which sorts in
  // time order.
  const std::string cutoff = utc_timestamp(clock::now() - std::chrono::hours(1));
  json row = store::query_one(db, "SELECT results_json FROM risk_results WHERE company_id = ? AND computed_at > ?",
                              company_id, cutoff);
  if (row.is_null() || !row["results_json"].is_string()) return nullptr;
  // Parsing without exceptions turns unreadable JSON into a discarded value. Any non-object then
  // counts as a miss, so a bad row leads to recomputation.
  json cached = json::parse(row["results_json"].get<std::string>(), nullptr, false);
  return cached.is_object() ? cached : json(nullptr);
}

// Insert or replace in one statement, so a write that fails leaves the
// company's previous row whole.
void store_result(int64_t company_id, const json& result) {
  auto db = store::get_db();
  store::execute(db,
                 "INSERT INTO risk_results (company_id, total_risk, total_recoverable, risk_count, risk_level,"
                 " results_json, computed_at) VALUES (?, ?, ?, ?, ?, ?, ?)"
                 " ON CONFLICT(company_id) DO UPDATE SET total_risk = excluded.total_risk,"
                 " total_recoverable = excluded.total_recoverable, risk_count = excluded.risk_count,"
                 " risk_level = excluded.risk_level, results_json = excluded.results_json,"
                 " computed_at = excluded.computed_at",
                 company_id, result["total_risk"].get<double>(), result["total_recoverable"].get<double>(),
                 result["risk_count"].get<int64_t>(), result["risk_level"].get<std::string>(), result.dump(-1, ' ', false, json::error_handler_t::replace),
                 utc_timestamp(clock::now()));
}

}  // namespace

json get_risk_summary(int64_t company_id) {
  json cached = fresh_cached_result(company_id);
  if (!cached.is_null()) return cached;
  json result = compute_money_at_risk(company_id);
  try {
    store_result(company_id, result);
  } catch (const std::exception& e) {
    log::linef("[RISK] Could not cache the risk summary: {}", e.what());
  }
  return result;
}

}  // namespace tarvelo::risk
