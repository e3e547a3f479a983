#pragma once
// Shadow Tally instances: a second Tally started from an installation found on
// this machine, with a copied "tally.ini" that switches its HTTP server on at
// a port of its own (9100 to 9110), so that companies open in a Tally without
// HTTP can still be synced.
//
// Installations are looked for under the folders of the setting
// TARVELO_TALLY_ROOTS (separated as PATH is: ':' on Linux, ';' on Windows;
// "/opt" by default, the "Program Files" folders on Windows); a shadow's
// working folder is "shadow_{port}" under SHADOW_BASE_DIR. The registry of
// running shadows lives in memory only (the start-up kills leftovers).
//
// Thread safety: the manager is one per process; its registry has a lock of
// its own, and every operation may be called from any request thread. A
// launch holds no lock while it waits for the process and its port.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::tally {

using json = nlohmann::ordered_json;

// One installation: `name` (its folder's name), `exe_path`, `ini_path`,
// `data_path` (null when "tally.ini" names no data folder).
struct Installation {
  std::string name;
  std::string exe_path;
  std::string ini_path;
  std::optional<std::string> data_path;
  json to_json() const;
};

struct ShadowInstance {
  int port = 0;
  int pid = 0;
  std::string exe_path;
  std::string shadow_dir;
  std::vector<std::string> companies;
  std::string status = "running";  // or "dead" once its process has ended
  json to_json() const;            // the status record
};

// The copy of an installation's "tally.ini" a shadow on `port` runs with.
// Lines are matched whole, in any case, blanks allowed around "=":
// "Client Server" becomes "Client Server=Both", "ServerPort" becomes
// "ServerPort={port}", "ShowDashboardOnCompanyLoad" becomes "...=No" (each
// appended as line break, line, line break when missing); "TDL=" lines become
// empty; "User TDL" becomes "User TDL=No"; "Config" and "Export Path" point at
// `shadow_dir`. Every other line is copied unchanged. Bytes that are not
// UTF-8 are dropped.
std::string shadow_ini_text(const std::string& installation_ini, int port, const std::string& shadow_dir);

// The data folder named by "tally.ini" text: the first line that, trimmed and
// in any case, begins with "data=", the text after the first "=", trimmed.
std::optional<std::string> ini_data_folder(const std::string& ini_text);

// Scrambles a Tally password with a key derived from this machine (the
// contents of /etc/machine-id, else the setting TARVELO_SHADOW_FALLBACK_KEY): UTF-8 bytes XOR the
// SHA-256 of the key text, repeated, in standard Base64. Not encryption: it
// only keeps the password out of the store in readable form.
std::string encrypt_password(const std::string& password);
// The reverse; nothing when the text is not Base64 or does not read back as
// UTF-8 (scrambled on another machine, say).
std::optional<std::string> decrypt_password(const std::string& scrambled);
// The same with an explicit key text (tests).
std::string scramble_with_key(const std::string& password, const std::string& key_text);
std::optional<std::string> unscramble_with_key(const std::string& scrambled, const std::string& key_text);

class ShadowInstanceManager {
 public:
  static ShadowInstanceManager& get_instance();

  // Installations under the folders of TARVELO_TALLY_ROOTS whose folder is named
  // "TallyPrime", "TallyPrime *", "TallyPrimeEditLog", "TallyPrime Edit Log"
  // or "TallyPrimeEditLog *" and holds "tally.exe".
  std::vector<Installation> detect_tally_installations() const;

  // Writes "shadow_{port}" under SHADOW_BASE_DIR with its "tally.ini";
  // returns the folder. Throws when the installation has no "tally.ini".
  std::string create_shadow_config(const std::string& exe_path, int port) const;

  // Starts a shadow from a detected installation on a port of 9100 to 9110
  // and waits until it listens. A shadow still running on the port is
  // returned as it is. Throws std::runtime_error with the reason otherwise;
  // a process that never listens is ended.
  ShadowInstance launch_shadow(const std::string& exe_path, int port);

  // Opens `company` in the shadow on `port` (signing in when both user and
  // password are given) and waits up to SHADOW_COMPANY_LOAD_TIMEOUT seconds
  // for Tally to list it. True when the company is listed afterwards; false
  // when no shadow runs on the port or the load failed (printed).
  bool auto_load_company(int port, const std::string& company, const std::string& user = "",
                         const std::string& password = "");

  // Hides the windows of a process; without window facilities it does nothing.
  void hide_all(int pid) const;

  // Ends the shadow on `port` and forgets it. False when none was running
  // there (none registered, or its process had already ended).
  bool kill_shadow(int port);
  void kill_all_shadows();

  // One status record per registered shadow; an ended process marks it "dead".
  std::vector<json> get_shadow_status();
  // Ports of the shadows whose process still runs (the sync reads them too).
  std::vector<int> running_ports();

 private:
  ShadowInstanceManager() = default;
  std::mutex mutex_;
  std::map<int, ShadowInstance> registry_;
  std::set<int> starting_;
  bool said_no_windows_ = false;
};

// The rows of tally_credentials by company name: company_name, tally_username
// and updated_at (never the password).
std::vector<json> list_tally_credentials();

}  // namespace tarvelo::tally
