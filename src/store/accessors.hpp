#pragma once
// Plain accessors of the company, sync and Tally-connector tables.
//
// Each opens its own connection, commits what it wrote and closes the
// connection. Records are JSON objects keyed by column name.
#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tarvelo::store {

// Active companies (is_active = 1) ordered by name, every column.
std::vector<json> get_companies();

// The company with that id or name, active or not; null when there is none.
json get_company_by_id(int64_t company_id);
json get_company_by_name(const std::string& name);

// The newest sync_log.synced_at over all companies as
// {"synced_at": text, "minutes_ago": whole minutes or -1 when unreadable};
// null when nothing is logged or the newest value is empty.
json get_last_sync_time();

std::vector<json> get_tally_instances();
void save_tally_instance(const std::string& name, const std::string& exe_path, const std::string& data_path,
                         int shadow_port);
void update_instance_status(const std::string& exe_path, const std::string& status);

json get_tally_credentials(const std::string& company_name);
void save_tally_credentials(const std::string& company_name, const std::string& username,
                            const std::string& encrypted_password);

// Replaces all of a company's ledger_masters rows by `masters` in one
// transaction. A record supplies name, parent, primary_group, address,
// state_name, country, gstin, gst_registration_type, pan, contact_person,
// bank_name, bank_account_number, ifsc_code, phone, email, credit_period
// (missing text is stored as empty text) and credit_limit (missing is 0).
// On failure nothing is committed and the exception reaches the caller.
void save_ledger_masters(int64_t company_id, const std::vector<json>& masters);

}  // namespace tarvelo::store
