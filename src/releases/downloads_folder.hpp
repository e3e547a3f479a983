#pragma once
// The release folder of a cloud deployment: the archives on hand, the served
// version and the version document that installed copies read.
//
// The folder is TARVELO_DOWNLOADS_DIR when set, else "downloads" under the
// program's base folder. Nothing here writes except write_served_version.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::releases {

using json = nlohmann::ordered_json;

std::string downloads_dir();

// The server's public base URL for download links: TARVELO_SERVER_URL (or
// the build's release server), else "http://localhost:{PORT}".
std::string public_base_url();

// True for a name that may be looked up in the folder: no "/", "\", ".."
// and no leading "." (which also keeps ".incoming/" and temporary files out).
bool is_plain_file_name(const std::string& name);

// The served version: the trimmed text of "SERVER_VERSION.txt" when it is a
// version, else the program's own APP_VERSION.
std::string read_served_version();

// Replaces "SERVER_VERSION.txt" through a temporary file and a rename, so a
// reader never finds it empty or half written. Throws std::runtime_error.
void write_served_version(const std::string& version);

// "Tarvelo-update-v{version}.zip".
std::string archive_name(const std::string& version);

// The version document: `version`, `download_url`, `changelog`, and from the
// archive's ".sig" file (when it parses) `sha256`, `size`, `signature`.
json version_document();

// One update archive of the folder.
struct AvailableZip {
  std::string version;   // "(generic)" for "Tarvelo-update.zip"
  std::string filename;
  double size_mb = 0;    // rounded to one decimal
  bool is_signed = false;  // the ".sig" file beside it verifies under the built-in release key
};

// Every "Tarvelo-update-[v]X.Y.Z.zip", newest version first, then the
// generic archive when present. Empty without a folder.
std::vector<AvailableZip> _list_available_zips();

// Nothing when the ".sig" file beside `archive_path` is a signature, under
// the release key this program is built with, of exactly that archive (its
// bytes, its size) as version `version` (empty: any version, the generic
// archive); otherwise the reason. Results are kept per archive path, size and
// modification time, so a page listing large archives hashes each only once.
std::optional<std::string> release_signature_problem(const std::string& archive_path, const std::string& version);

}  // namespace tarvelo::releases
