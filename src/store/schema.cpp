// Schema creation and upgrades. Creation is conditional and upgrades only add
// columns, so init_db() may run at every start on any older file.
#include <string>

#include "common/log.hpp"
#include "config/config.hpp"
#include "store/db.hpp"
#include "store/layout.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::store {
namespace {

// The base schema, run as one batch of statements inside init_db's transaction. Every CREATE is IF
// NOT EXISTS, so on an existing file it changes nothing in a table that is already there, not even
// a column that table lacks; later columns come from the add_column calls. The tables of the Tally
// books key a company by companies.id, while the stock tables key it by company_name. The DROP
// INDEX removes that index from files that still carry it and does nothing elsewhere.
const char* const kTables = R"SQL(
CREATE TABLE IF NOT EXISTS companies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT UNIQUE NOT NULL,
  tally_port INTEGER DEFAULT 9000,
  last_synced_at TEXT,
  is_active BOOLEAN DEFAULT 1
);
CREATE TABLE IF NOT EXISTS ledgers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER REFERENCES companies(id),
  name TEXT NOT NULL,
  parent TEXT,
  primary_group TEXT,
  closing_balance REAL DEFAULT 0,
  prev_year_balance REAL DEFAULT 0,
  this_quarter_balance REAL DEFAULT 0,
  prev_quarter_balance REAL DEFAULT 0,
  opening_balance REAL DEFAULT 0,
  synced_at TEXT,
  UNIQUE(company_id, name)
);
CREATE TABLE IF NOT EXISTS groups_tally (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER REFERENCES companies(id),
  name TEXT NOT NULL,
  parent TEXT,
  closing_balance REAL DEFAULT 0,
  prev_year_balance REAL DEFAULT 0,
  synced_at TEXT,
  UNIQUE(company_id, name)
);
CREATE TABLE IF NOT EXISTS sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER REFERENCES companies(id),
  synced_at TEXT NOT NULL,
  ledger_count INTEGER,
  group_count INTEGER,
  duration_seconds REAL,
  status TEXT DEFAULT 'success'
);
CREATE TABLE IF NOT EXISTS waitlist (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  phone TEXT DEFAULT '',
  firm_name TEXT DEFAULT '',
  num_clients TEXT DEFAULT '',
  software_used TEXT DEFAULT 'Tally',
  would_pay TEXT DEFAULT '',
  message TEXT DEFAULT '',
  consent BOOLEAN DEFAULT 0,
  created_at TEXT,
  source TEXT DEFAULT 'landing'
);
CREATE TABLE IF NOT EXISTS company_profile (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER UNIQUE REFERENCES companies(id),
  constitution TEXT DEFAULT '',
  pan TEXT DEFAULT '',
  gstin TEXT DEFAULT '',
  incorporation_date TEXT DEFAULT '',
  business_activity TEXT DEFAULT '',
  promoter_names TEXT DEFAULT '',
  existing_bank TEXT DEFAULT '',
  existing_facilities TEXT DEFAULT '',
  security_primary TEXT DEFAULT '',
  security_collateral TEXT DEFAULT '',
  personal_guarantee TEXT DEFAULT '',
  projected_growth_pct REAL DEFAULT 15.0,
  updated_at TEXT
);
CREATE TABLE IF NOT EXISTS voucher_ledger_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER REFERENCES companies(id),
  date TEXT NOT NULL,
  ledger_name TEXT NOT NULL,
  amount REAL NOT NULL,
  voucher_type TEXT,
  voucher_number TEXT,
  synced_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_vle_company_date ON voucher_ledger_entries(company_id, date);
CREATE INDEX IF NOT EXISTS idx_vle_company_ledger ON voucher_ledger_entries(company_id, ledger_name);
-- Covers the per-ledger sums of the reports, read from the index alone
-- without a table lookup per line: the sum of every ledger over a period
-- (one pass in ledger order, no sort) and one ledger's sum over a period
-- (a seek). Several times faster on a company with a million lines.
CREATE INDEX IF NOT EXISTS idx_vle_company_ledger_date ON voucher_ledger_entries(company_id, ledger_name, date, amount);
-- The lines of sales vouchers alone, per ledger and date: customers ranked by
-- their sales over a period read the index, not a table row per line.
CREATE INDEX IF NOT EXISTS idx_vle_sales_ledger_date ON voucher_ledger_entries(company_id, ledger_name, date, amount,
  voucher_type)
  WHERE voucher_type = 'Sales';
-- An index briefly used before it, with date ahead of ledger_name, led the
-- planner to scan the whole period once per ledger in per-ledger sums.
DROP INDEX IF EXISTS idx_vle_company_date_ledger;
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT UNIQUE NOT NULL,
  password_hash TEXT NOT NULL,
  display_name TEXT,
  role TEXT DEFAULT 'client',
  is_active BOOLEAN DEFAULT 1,
  created_at TEXT
);
CREATE TABLE IF NOT EXISTS user_companies (
  user_id INTEGER REFERENCES users(id),
  company_id INTEGER REFERENCES companies(id),
  PRIMARY KEY (user_id, company_id)
);
CREATE TABLE IF NOT EXISTS sessions (
  token TEXT PRIMARY KEY,
  user_id INTEGER REFERENCES users(id),
  created_at TEXT,
  expires_at TEXT
);
CREATE TABLE IF NOT EXISTS sync_warnings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL UNIQUE,
  tally_instance TEXT,
  message TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS feature_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ticket_id TEXT,
  company_name TEXT,
  page TEXT,
  category TEXT DEFAULT 'general',
  description TEXT NOT NULL,
  email TEXT,
  status TEXT DEFAULT 'open',
  created_at TEXT
);
CREATE TABLE IF NOT EXISTS tally_instances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  exe_path TEXT NOT NULL UNIQUE,
  data_path TEXT,
  shadow_port INTEGER,
  is_shadow BOOLEAN DEFAULT 0,
  status TEXT DEFAULT 'detected',
  last_used_at TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS tally_credentials (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL UNIQUE,
  tally_username TEXT DEFAULT '',
  encrypted_password TEXT DEFAULT '',
  instance_id INTEGER REFERENCES tally_instances(id),
  updated_at TEXT
);
CREATE TABLE IF NOT EXISTS stock_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL,
  name TEXT NOT NULL,
  parent TEXT DEFAULT '',
  category TEXT DEFAULT '',
  base_units TEXT DEFAULT '',
  opening_qty REAL DEFAULT 0,
  opening_value REAL DEFAULT 0,
  closing_qty REAL DEFAULT 0,
  closing_value REAL DEFAULT 0,
  gst_rate REAL DEFAULT 0,
  hsn_code TEXT DEFAULT '',
  last_synced TEXT,
  UNIQUE(company_name, name)
);
CREATE INDEX IF NOT EXISTS idx_stock_items_company ON stock_items(company_name);
CREATE TABLE IF NOT EXISTS stock_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL,
  name TEXT NOT NULL,
  parent TEXT DEFAULT '',
  UNIQUE(company_name, name)
);
CREATE TABLE IF NOT EXISTS godowns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL,
  name TEXT NOT NULL,
  parent TEXT DEFAULT '',
  UNIQUE(company_name, name)
);
CREATE TABLE IF NOT EXISTS stock_movements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL,
  date TEXT NOT NULL,
  voucher_type TEXT,
  voucher_number TEXT,
  item TEXT NOT NULL,
  qty REAL DEFAULT 0,
  rate REAL DEFAULT 0,
  amount REAL DEFAULT 0,
  godown TEXT DEFAULT '',
  party TEXT DEFAULT '',
  synced_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_stock_mov_company_date ON stock_movements(company_name, date);
CREATE INDEX IF NOT EXISTS idx_stock_mov_company_item ON stock_movements(company_name, item);
CREATE TABLE IF NOT EXISTS inventory_sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_name TEXT NOT NULL,
  synced_at TEXT NOT NULL,
  item_count INTEGER DEFAULT 0,
  movement_count INTEGER DEFAULT 0,
  duration_seconds REAL DEFAULT 0,
  status TEXT DEFAULT 'success',
  error TEXT DEFAULT ''
);
)SQL";

// Runs after the column additions, in the same transaction. row_counts is seeded with INSERT OR
// IGNORE. On the first run, a waitlist of 40 rows gives n = 40; on later runs the existing row
// keeps its n, because table_name is the primary key. The seed and the triggers commit together,
// and from then on each insert adds 1 and each delete subtracts 1. Every other statement is also
// conditional, so a second run adds nothing.
const char* const kLaterTables = R"SQL(
CREATE TABLE IF NOT EXISTS firm_branding (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  firm_name TEXT DEFAULT '',
  designation TEXT DEFAULT '',
  registration_number TEXT DEFAULT '',
  address TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  email TEXT DEFAULT '',
  website TEXT DEFAULT '',
  logo_base64 TEXT DEFAULT '',
  updated_at TEXT
);
CREATE TABLE IF NOT EXISTS risk_results (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL UNIQUE,
  total_risk REAL DEFAULT 0,
  total_recoverable REAL DEFAULT 0,
  risk_count INTEGER DEFAULT 0,
  risk_level TEXT DEFAULT 'info',
  results_json TEXT,
  computed_at DATETIME
);
CREATE TABLE IF NOT EXISTS ledger_masters (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  ledger_name TEXT NOT NULL,
  parent_group TEXT,
  primary_group TEXT,
  address TEXT,
  state_name TEXT,
  country TEXT,
  gstin TEXT,
  gst_registration_type TEXT,
  pan TEXT,
  bank_name TEXT,
  bank_account_number TEXT,
  ifsc_code TEXT,
  phone TEXT,
  email TEXT,
  credit_period TEXT,
  credit_limit REAL,
  synced_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  UNIQUE(company_id, ledger_name)
);
-- What Tally said about a company's alterations (its alter IDs, the date
-- of its latest voucher, the port and the financial year) when a sync last
-- stored all of its books; written only after a sync that missed nothing.
-- An auto-sync whose answer is the same text skips fetching the books.
CREATE TABLE IF NOT EXISTS tally_change_marks (
  company_id INTEGER PRIMARY KEY REFERENCES companies(id),
  marks TEXT NOT NULL,
  stored_at TEXT,
  checked_at TEXT
);
-- Every auto-sync round adds a row per company (48 a day each): the latest
-- row, per company and of all, is one index step however many there are.
CREATE INDEX IF NOT EXISTS idx_sync_log_company_synced ON sync_log(company_id, synced_at);
CREATE INDEX IF NOT EXISTS idx_sync_log_synced ON sync_log(synced_at);
CREATE TABLE IF NOT EXISTS downloads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  filename TEXT NOT NULL,
  ip_address TEXT,
  user_agent TEXT,
  referrer TEXT,
  downloaded_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
-- The other lines of one voucher (same number and date), for the cash-line
-- test of the cash-payment question: a seek instead of a scan of the day.
CREATE INDEX IF NOT EXISTS idx_vle_company_voucher ON voucher_ledger_entries(company_id, voucher_number, date);
-- Waitlist duplicates are found by address without regard to case; the
-- forwarded-feedback limit reads only the last few seconds of tickets.
CREATE INDEX IF NOT EXISTS idx_waitlist_email_nocase ON waitlist(email COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_feature_requests_created ON feature_requests(created_at);
-- Feedback waiting to be forwarded to the cloud deployment, written in the
-- ticket's own transaction; status "pending", "delivered" or "given_up".
CREATE TABLE IF NOT EXISTS feedback_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ticket_id TEXT,
  payload TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_try_at TEXT NOT NULL,
  last_error TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_feedback_outbox_pending ON feedback_outbox(status, next_try_at);
-- Settings of this installation chosen in its pages, one row per name.
CREATE TABLE IF NOT EXISTS server_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
-- Row counts kept by triggers, so the landing page's signup count and the
-- next ticket number are one lookup however large the tables grow. Seeded
-- once from the tables as they stand; every insert and delete after that,
-- by any program, keeps them exact.
CREATE TABLE IF NOT EXISTS row_counts (table_name TEXT PRIMARY KEY, n INTEGER NOT NULL);
INSERT OR IGNORE INTO row_counts (table_name, n) SELECT 'waitlist', COUNT(*) FROM waitlist;
INSERT OR IGNORE INTO row_counts (table_name, n) SELECT 'feature_requests', COUNT(*) FROM feature_requests;
CREATE TRIGGER IF NOT EXISTS waitlist_counted_insert AFTER INSERT ON waitlist
  BEGIN UPDATE row_counts SET n = n + 1 WHERE table_name = 'waitlist'; END;
CREATE TRIGGER IF NOT EXISTS waitlist_counted_delete AFTER DELETE ON waitlist
  BEGIN UPDATE row_counts SET n = n - 1 WHERE table_name = 'waitlist'; END;
CREATE TRIGGER IF NOT EXISTS feature_requests_counted_insert AFTER INSERT ON feature_requests
  BEGIN UPDATE row_counts SET n = n + 1 WHERE table_name = 'feature_requests'; END;
CREATE TRIGGER IF NOT EXISTS feature_requests_counted_delete AFTER DELETE ON feature_requests
  BEGIN UPDATE row_counts SET n = n - 1 WHERE table_name = 'feature_requests'; END;
)SQL";

// Recognises SQLite's refusal of ADD COLUMN for a column the table already has, by the text of its
// error message.
bool is_duplicate_column(const SQLite::Exception& e) {
  return std::string(e.what()).find("duplicate column name") != std::string::npos;
}

// Adds a column; only the refusal because it exists already is ignored.
void add_column(SQLite::Database& db, const char* sql) {
  // SQLite's ALTER TABLE has no IF NOT EXISTS for columns, so the statement is simply tried. On a
  // file that already has the column it fails, and that failure is ignored.
  try {
    db.exec(sql);
  } catch (const SQLite::Exception& e) {
    // Any other error propagates, so init_db's transaction rolls back every table and column it
    // had made.
    if (!is_duplicate_column(e)) throw;
  }
}

}  // namespace

void init_db() {
  // Runs before any writable connection is opened: a foreign file or one from a newer version
  // makes init_db throw with the file untouched.
  check_store_file(config().DB_PATH);
  close_idle_connections();  // none may outlive the file it was opened on
  // A missing file is created here; check_store_file let it pass. The connection goes back to the
  // pool when init_db returns, since no transaction is left open by then.
  auto db = get_db();
  // One transaction covers the base tables, the added columns, the later tables and the layout
  // stamp. A failure anywhere throws and leaves none of them written.
  SQLite::Transaction transaction(db);
  db.exec(kTables);
  add_column(db, "ALTER TABLE companies ADD COLUMN tally_host TEXT DEFAULT '127.0.0.1'");
  add_column(db, "ALTER TABLE waitlist ADD COLUMN sent_at TEXT");
  add_column(db, "ALTER TABLE waitlist ADD COLUMN sent_status TEXT");
  // Waitlist rows already stored start with sent_attempts 0.
  add_column(db, "ALTER TABLE waitlist ADD COLUMN sent_attempts INTEGER DEFAULT 0");
  // kTables already creates feature_requests with ticket_id, email and status. On a new file these
  // three are therefore refused as duplicates and ignored; they add the columns only to files made
  // before.
  add_column(db, "ALTER TABLE feature_requests ADD COLUMN ticket_id TEXT");
  add_column(db, "ALTER TABLE feature_requests ADD COLUMN email TEXT");
  add_column(db, "ALTER TABLE feature_requests ADD COLUMN status TEXT DEFAULT 'open'");
  // A group's balance at the start of the previous financial year (the
  // previous year's opening stock for "Stock-in-Hand"); empty when unknown.
  add_column(db, "ALTER TABLE groups_tally ADD COLUMN prev_year_opening REAL");
  db.exec(kLaterTables);
  // The stamp only rises: check_store_file has already refused a higher version. A file at
  // kLayoutVersion is left as it is, and an unstamped one (user_version 0) is raised to it.
  if (db.execAndGet("PRAGMA user_version").getInt() < kLayoutVersion) {
    db.exec("PRAGMA user_version = " + std::to_string(kLayoutVersion));
  }
  // ensure_ledger_month_totals may begin its own transaction only after this commit, since SQLite
  // refuses a BEGIN inside an open one.
  transaction.commit();
  // The last two upgrades are best effort: a failure here leaves an older
  // column set that readers tolerate.
  try {
    // Each of these runs on its own in autocommit. Every error is swallowed, including the
    // duplicate-column refusal on every start after the first.
    db.exec("ALTER TABLE ledger_masters ADD COLUMN contact_person TEXT DEFAULT ''");
  } catch (const SQLite::Exception&) {
  }
  try {
    // When the column is new, existing download rows take the status 'ok'.
    db.exec("ALTER TABLE downloads ADD COLUMN status TEXT DEFAULT 'ok'");
  } catch (const SQLite::Exception&) {
  }
  // Logged once the schema commit and the two best-effort upgrades are done.
  log::line("[DB] Schema initialized");
  // Stores written before the monthly totals existed get them once, here.
  if (auto lines = ensure_ledger_month_totals(db); lines && *lines > 0) {
    log::linef("[DB] Monthly ledger totals built from {} voucher lines", *lines);
  }
}

}  // namespace tarvelo::store
