/*
 * Reads and writes the company, sync-log, Tally-instance, credential and ledger-master tables,
 * each function opening its own connection through get_db(). The two single-row saves upsert on a
 * unique column, while save_ledger_masters replaces a company's whole set inside one transaction.
 * Times are written as local ISO text from local_iso_now(), and get_last_sync_time parses that
 * text back to measure its age.
 */
#include "store/accessors.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"

namespace tarvelo::store {

std::vector<json> get_companies() {
  auto db = get_db();
  return query(db, "SELECT * FROM companies WHERE is_active = 1 ORDER BY name");
}

json get_company_by_id(int64_t company_id) {
  auto db = get_db();
  return query_one(db, "SELECT * FROM companies WHERE id = ?", company_id);
}

json get_company_by_name(const std::string& name) {
  auto db = get_db();
  return query_one(db, "SELECT * FROM companies WHERE name = ?", name);
}

json get_last_sync_time() {
  auto db = get_db();
  json row = query_one(db, "SELECT synced_at FROM sync_log ORDER BY synced_at DESC LIMIT 1");
  // A missing row, a non-text value or empty text all give null rather than an age.
  if (row.is_null() || !row["synced_at"].is_string() || row["synced_at"].get<std::string>().empty()) {
    return nullptr;
  }
  std::string synced_at = row["synced_at"];
  // Stays -1 when the stored text cannot be parsed as a local ISO time.
  long minutes_ago = -1;
  if (auto instant = parse_local_iso(synced_at)) {
    // In microseconds since 1970 first: two instants of the readable years can
    // lie further apart than a count of nanoseconds holds.
    using std::chrono::microseconds;
    const auto micros = [](clock::time_point t) {
      return std::chrono::duration_cast<microseconds>(t.time_since_epoch());
    };
    // For a sync 90 s ago, elapsed is 90,000,000 µs, which truncates to 1 minute; a time stamped
    // 90 s ahead gives -1.
    const microseconds elapsed = micros(clock::now()) - micros(*instant);
    minutes_ago = static_cast<long>(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
  }
  return json{{"synced_at", synced_at}, {"minutes_ago", minutes_ago}};
}

std::vector<json> get_tally_instances() {
  auto db = get_db();
  return query(db, "SELECT * FROM tally_instances ORDER BY name");
}

void save_tally_instance(const std::string& name, const std::string& exe_path, const std::string& data_path,
                         int shadow_port) {
  auto db = get_db();
  // On a repeated exe_path the existing row gets the new name, data path and port, and
  // last_used_at is stamped only on that update path; a fresh insert leaves it unset.
  execute(db,
          "INSERT INTO tally_instances (name, exe_path, data_path, shadow_port) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(exe_path) DO UPDATE SET name = excluded.name, data_path = excluded.data_path, "
          "shadow_port = excluded.shadow_port, last_used_at = ?",
          name, exe_path, data_path, shadow_port, local_iso_now());
}

// No row changes when no instance has that exe_path.
void update_instance_status(const std::string& exe_path, const std::string& status) {
  auto db = get_db();
  execute(db, "UPDATE tally_instances SET status = ?, last_used_at = ? WHERE exe_path = ?", status,
          local_iso_now(), exe_path);
}

json get_tally_credentials(const std::string& company_name) {
  auto db = get_db();
  return query_one(db, "SELECT * FROM tally_credentials WHERE company_name = ?", company_name);
}

void save_tally_credentials(const std::string& company_name, const std::string& username,
                            const std::string& encrypted_password) {
  auto db = get_db();
  execute(db,
          "INSERT INTO tally_credentials (company_name, tally_username, encrypted_password, updated_at) "
          "VALUES (?, ?, ?, ?) ON CONFLICT(company_name) DO UPDATE SET "
          "tally_username = excluded.tally_username, encrypted_password = excluded.encrypted_password, "
          "updated_at = excluded.updated_at",
          company_name, username, encrypted_password, local_iso_now());
}

namespace {

// Missing or null keys give empty text; numbers, booleans, arrays and objects are stored as their
// JSON text, so 30 becomes "30".
std::string text_field(const json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

void save_ledger_masters(int64_t company_id, const std::vector<json>& masters) {
  // The order must match the insert's columns after ledger_name; "parent" fills parent_group.
  static const char* const kTextFields[] = {
      "parent", "primary_group", "address", "state_name", "country", "gstin", "gst_registration_type", "pan",
      "contact_person", "bank_name", "bank_account_number", "ifsc_code", "phone", "email", "credit_period"};
  auto db = get_db();
  // One timestamp shared by every row of this save.
  const std::string synced_at = local_iso_now();
  // If anything throws before commit, the transaction's destructor rolls back and the old rows
  // stay.
  SQLite::Transaction transaction(db);
  execute(db, "DELETE FROM ledger_masters WHERE company_id = ?", company_id);
  SQLite::Statement insert(db,
                           "INSERT INTO ledger_masters (company_id, ledger_name, parent_group, primary_group, "
                           "address, state_name, country, gstin, gst_registration_type, pan, contact_person, "
                           "bank_name, bank_account_number, ifsc_code, phone, email, credit_period, "
                           "credit_limit, synced_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const json& m : masters) {
    // reset() readies the prepared statement to run again, and clearBindings() drops the previous
    // record's values.
    insert.reset();
    insert.clearBindings();
    // Positions run 1 to 19: company_id, name, the fifteen text fields, credit_limit, synced_at.
    int index = 1;
    insert.bind(index++, company_id);
    insert.bind(index++, text_field(m, "name"));
    for (const char* field : kTextFields) insert.bind(index++, text_field(m, field));
    // A credit_limit given as text, such as "5000", is stored as 0.
    double credit_limit = m.contains("credit_limit") && m["credit_limit"].is_number() ? m["credit_limit"].get<double>() : 0.0;
    insert.bind(index++, credit_limit);
    insert.bind(index++, synced_at);
    insert.exec();
  }
  transaction.commit();
  // Logged only after commit, so a failed save writes no log line.
  log::linef("[DB] Saved {} ledger masters for company_id={}", masters.size(), company_id);
}

}  // namespace tarvelo::store
