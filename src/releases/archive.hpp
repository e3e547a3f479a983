#pragma once
// Release archives: the checks an update archive must pass, and unpacking it.
//
// A release archive holds the program ("tarvelo") and its "_internal/" folder
// at its top. Every check reads the archive only; nothing is written until
// all of them pass.
#include <optional>
#include <string>

namespace tarvelo::releases {

// Which file counts as the program at the archive's top.
enum class ProgramName {
  kThisPlatform,   // this system's program only ("tarvelo", "Tarvelo.exe" on Windows): the archive an installation will run
  kAnyPlatform,    // "tarvelo" or "Tarvelo.exe": archives a release server publishes
};

// Nothing when the archive is sound; otherwise the reason:
// - it does not open as a ZIP archive;
// - an entry name is empty, absolute, starts with a drive letter, holds a
//   backslash or a ".." part, or the entry is a symbolic link;
// - an entry fails its CRC test (every entry is read to its end);
// - the program or "_internal/" is missing at the top.
std::optional<std::string> archive_problem(const std::string& zip_path,
                                           ProgramName program = ProgramName::kThisPlatform);

// Unpacks the archive into `dest_dir` (created; must not exist yet). Files
// keep their owner-execute bit as 0755, others get 0644; set-id bits are
// never set. Every file and folder is flushed to disk before it returns.
// Refuses (std::runtime_error) an archive that fails archive_problem, and
// throws std::runtime_error on any write failure (a full disk), leaving the
// partial folder for the caller to remove.
void extract_archive(const std::string& zip_path, const std::string& dest_dir);

// Flushes a file or folder to disk; throws std::runtime_error on failure.
void sync_path(const std::string& path);

}  // namespace tarvelo::releases
