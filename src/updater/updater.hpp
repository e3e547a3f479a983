#pragma once
// Self-update of an installed copy.
//
// An installation is laid out as
//   {install}/current            a link to versions/{X.Y.Z}
//   {install}/versions/{X.Y.Z}/  "tarvelo" and "_internal/" of one version
// and the program runs packaged from "current". A background worker asks the
// release server which version it serves; a newer, signed one is downloaded,
// verified against the release key built into the program, unpacked into
// "_update_staging" beside "current" and marked ready with
// "_update_pending.txt" and "_apply_update.sh". A restart runs the script,
// which waits for this process to end, moves the staged version in under
// "versions/", points "current" at it and starts it, going back to the old
// version if the new one does not stay up.
//
// When the install folder is not writable, staging goes to the fallback
// "Tarvelo/updates" under LOCALAPPDATA (the home folder when unset); the
// script still targets the install folder. Every step is logged to
// "updater.log" in the data folder. Safe across threads: staging and restart
// take one lock (a file lock, so two processes never interleave either).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "releases/signing.hpp"

namespace tarvelo::updater {

namespace fs = std::filesystem;

// Where an installation keeps its versions and its staged update.
struct Layout {
  fs::path install;   // holds "current" and "versions/"
  fs::path fallback;  // LOCALAPPDATA/Tarvelo/updates
  std::string current_version;
};

// The layout of the running program: present when it runs packaged from
// "{install}/versions/{X.Y.Z}" (through the "current" link or not).
std::optional<Layout> running_layout();

// Appends "[{local ISO time}] {message}" to updater.log (cut to its last
// 131072 characters once past 262144 bytes) and prints it. Never throws.
void _log(const std::string& message);

// The version the apply script rolled back because it ended at once, read
// from "_update_rolled_back.txt" in the install folder; nothing when none
// did. The updater stages no version that is not newer than this one.
std::optional<std::string> rolled_back_version(const Layout& layout);

// True when the program runs from the Store's "WindowsApps" folder, which it
// cannot update (updates then come from the Store).
bool is_msix_install();

// The Store's bootstrap: a program started from under a "WindowsApps" folder
// copies itself and its "_internal" (whole, through a ".partial" folder) to
// "Programs/Tarvelo" under `local_app_data`, unless an identical copy is
// there, starts that copy in its folder and gives 0, the status to end with.
// Nothing for a program elsewhere, or when the copy cannot be made (then it
// runs where it is, and says why on standard error).
std::optional<int> bootstrap_from_store(const fs::path& program, const fs::path& local_app_data);

// Start-up clean-up: keeps the versions that "current" and "previous" name
// and removes every other version folder, half-copied folders, a staging
// folder without its marker and stale temporary files.
void apply_pending_update();
void cleanup_installation(const Layout& layout);

// Starts the background worker when the program runs packaged from an
// installation, outside the cloud and with a release server configured.
void check_and_update_async();

// What the release server advertises.
struct UpdateCheck {
  bool needs_update = false;
  bool failed = false;          // the check itself failed (and was logged)
  std::string version;
  std::string download_url;
  std::string changelog;
  bool is_signed = false;       // the document carries sha256, size and signature
  releases::ReleaseFacts facts;  // version, sha256 and size from the document
  std::string signature;
};

// GETs {server_url}/api/version (10 s timeout). Any failure (network,
// status, JSON, wrong types) logs "Version check failed: {error}" and gives
// needs_update false.
UpdateCheck check_for_update(const std::string& server_url, const std::string& current_version);

// Downloads `url` (HTTP or HTTPS, redirects followed, 120 s per read) to
// `dest_path`, stopping past `max_size` bytes; up to three attempts with
// waits between them. The partial file is deleted after every failure.
bool download_update(const std::string& url, const std::string& dest_path, uint64_t max_size);

// Verifies the archive against the signed facts and `public_key_pem`, then
// stages it in the layout's staging root. False (logged, nothing staged, the
// archive deleted) on any failure.
bool apply_update(const Layout& layout, const std::string& zip_path, const releases::ReleaseFacts& facts,
                  const std::string& signature, const std::string& public_key_pem);

// One check-and-stage cycle against `server_url`.
void run_update_cycle(const Layout& layout, const std::string& server_url, const std::string& public_key_pem);

// The staged version newer than the running one, clearing stale markers.
std::optional<std::string> get_pending_update_version(const Layout& layout);
std::optional<std::string> get_pending_update_version();

// Starts the swap script and ends this process half a second later.
bool trigger_restart_with_update();

// The script text for a staged version (exposed for tests): the shell script
// of Linux, and the batch script of Windows, where the program folder holds
// Tarvelo.exe and _internal\ themselves and the swap renames them aside. The
// batch script takes the program's process id as its argument and the
// install folder and log from TARVELO_UPDATE_INSTALL and TARVELO_UPDATE_LOG.
std::string apply_script(const Layout& layout, const fs::path& staging_root, const std::string& version);
std::string apply_batch_script(const Layout& layout, const fs::path& staging_root, const std::string& version);

// The program's helper modes the batch script calls, given the program's
// arguments; nothing when they ask for none (the program then serves).
//   --wait-for-exit PID SECONDS   0 once that process has ended, 1 while it still runs
//   --start-and-watch SECONDS     starts this program in its folder; 0 while it
//                                 still runs after SECONDS, 1 when it ended
std::optional<int> run_swap_helper(const std::vector<std::string>& args);

// The staging root: the install folder when writable, else the fallback.
fs::path staging_root(const Layout& layout);

}  // namespace tarvelo::updater
