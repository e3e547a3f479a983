/*
 * Reads the state of the release folder, with write_served_version as its one write. Small text
 * files (version, change notes, ".sig") are read only up to 1 MiB. Anything missing or malformed
 * falls back to a default instead of failing: APP_VERSION as the served version, a stock change
 * note, or a version document without signature fields. release_signature_problem hashes an
 * archive and verifies it against its ".sig" file, keeping each result in a process-wide cache.
 * _list_available_zips relies on that cache when it reports each archive's signed state.
 */
#include "releases/downloads_folder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <map>
#include <mutex>
#include <tuple>

#include "config/build_settings.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "releases/archive.hpp"
#include "releases/signing.hpp"
#include "releases/version.hpp"

namespace tarvelo::releases {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGenericArchive = "Tarvelo-update.zip";
constexpr const char* kDefaultChangelog = "Bug fixes and improvements";
constexpr uintmax_t kMaxSmallFile = 1 << 20;  // version, change notes and ".sig" files

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// A small text file of the folder, or nothing when missing, unreadable or too large.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  // On failure file_size returns the largest uintmax_t as well as setting ec, so an unreadable
  // size is refused either way.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxSmallFile || ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rounds to one decimal of MiB: 1,600,000 bytes is 1.526 MiB, times ten is 15.26, which rounds to
// 15, giving 1.5.
double megabytes(uintmax_t bytes) { return std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0; }

}  // namespace

std::string downloads_dir() {
  const char* configured = std::getenv("TARVELO_DOWNLOADS_DIR");
  // An empty variable counts as unset.
  if (configured != nullptr && *configured != '\0') return configured;
  return config().BASE_DIR + "/downloads";
}

std::string public_base_url() {
  const Config& c = config();
  if (!c.SERVER_URL.empty()) return c.SERVER_URL;
  return "http://localhost:" + std::to_string(c.PORT);
}

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string read_served_version() {
  auto text = read_small_file(fs::path(downloads_dir()) / "SERVER_VERSION.txt");
  if (text) {
    std::string version = trim(*text);
    // Text that is not a version is ignored and APP_VERSION is served instead.
    if (parse_version(version)) return version;
  }
  return config().APP_VERSION;
}

void write_served_version(const std::string& version) {
  fs::path folder(downloads_dir());
  fs::path target = folder / "SERVER_VERSION.txt";
  fs::path temporary = folder / ".SERVER_VERSION.txt.tmp";
  int fd = platform::open_file(temporary, platform::OpenFor::write_truncate);
  if (fd < 0) throw std::runtime_error("cannot write " + temporary.string());
  bool ok = platform::write_all(fd, version.data(), version.size()) && platform::flush_to_disk(fd);
  // close_file runs even after a failed write or flush, because it is evaluated before "&& ok", so
  // the descriptor is never left open.
  ok = platform::close_file(fd) && ok;
  if (!ok || !platform::rename_replacing(temporary, target)) {
    // On any failure the temporary is removed and the old SERVER_VERSION.txt stays as it was.
    platform::remove_file(temporary);
    throw std::runtime_error("cannot write " + target.string());
  }
  // Flushing the folder keeps the rename itself on disk across a power loss.
  sync_path(folder.string());
}

std::string archive_name(const std::string& version) { return "Tarvelo-update-v" + version + ".zip"; }

json version_document() {
  fs::path folder(downloads_dir());
  std::string version = read_served_version();
  std::error_code ec;
  // The versioned archive wins when present. Serving "1.4.2" with "Tarvelo-update-v1.4.2.zip" on
  // hand links to that file; otherwise the link is to "Tarvelo-update.zip". The ".sig" read below
  // follows the same name.
  std::string name = fs::is_regular_file(folder / archive_name(version), ec) ? archive_name(version) : kGenericArchive;
  std::string changelog = trim(read_small_file(folder / "CHANGELOG.txt").value_or(""));
  json document{{"version", version},
                {"download_url", public_base_url() + "/download/" + name},
                {"changelog", changelog.empty() ? std::string(kDefaultChangelog) : changelog}};
  if (auto text = read_small_file(folder / (name + ".sig"))) {
    try {
      SignatureFile file = parse_signature_file(*text);
      document["sha256"] = file.facts.sha256;
      document["size"] = file.facts.size;
      document["signature"] = file.signature;
    } catch (const SigningError&) {
      // A malformed signature file advertises an unsigned release: clients ignore it.
    }
  }
  return document;
}

std::optional<std::string> release_signature_problem(const std::string& archive_path, const std::string& version) {
  std::error_code ec;
  auto size = fs::file_size(archive_path, ec);
  auto written = fs::last_write_time(archive_path, ec);
  auto signed_at = fs::last_write_time(archive_path + ".sig", ec);
  // ec holds the outcome of the last call, on the ".sig" file, so a missing signature file ends
  // here before any hashing.
  if (ec) return "no signature file";
  using Key = std::tuple<std::string, uintmax_t, fs::file_time_type, fs::file_time_type, std::string>;
  static std::mutex mutex;
  static std::map<Key, std::optional<std::string>> known;
  // Both modification times are in the key, so replacing the archive or its ".sig" file makes a
  // new entry and forces a fresh check.
  Key key{archive_path, size, written, signed_at, version};
  {
    std::lock_guard lock(mutex);
    if (auto it = known.find(key); it != known.end()) return it->second;
  }
  // The lock is not held while hashing, so other requests are not held up; two requests may check
  // one archive at once and store the same result.
  std::optional<std::string> problem;
  try {
    std::ifstream in(archive_path + ".sig", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    SignatureFile signature = parse_signature_file(text.str());
    ReleaseFacts measured = measure_file(archive_path);
    // Cheap checks come first: the signed version, then size and hash, and only then the
    // public-key verification.
    if (!version.empty() && signature.facts.version != version) {
      problem = "signed as version " + signature.facts.version;
    } else if (measured.size != signature.facts.size || measured.sha256 != signature.facts.sha256) {
      problem = "archive differs from the signed one";
    } else {
      problem = signature_problem(signature.facts, signature.signature, build::release_public_key_pem());
    }
  } catch (const SigningError& e) {
    problem = e.what();
  }
  std::lock_guard lock(mutex);
  known[key] = problem;
  return problem;
}

std::vector<AvailableZip> _list_available_zips() {
  std::vector<AvailableZip> zips;
  fs::path folder(downloads_dir());
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return zips;
  // The "v" is optional, so "Tarvelo-update-1.2.0.zip" is also listed, as version "1.2.0".
  static const std::regex pattern(R"(Tarvelo-update-v?([0-9]+\.[0-9]+\.[0-9]+)\.zip)");
  std::vector<std::pair<Version, AvailableZip>> versioned;
  std::optional<AvailableZip> generic;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec)) continue;
    std::string name = entry.path().filename().string();
    AvailableZip zip{"", name, megabytes(entry.file_size(entry_ec)), false};
    std::smatch match;
    if (name == kGenericArchive) {
      zip.version = "(generic)";
      zip.is_signed = !release_signature_problem(entry.path().string(), "");
      generic = zip;
    } else if (std::regex_match(name, match, pattern)) {
      auto version = parse_version(match[1].str());
      if (!version) continue;
      zip.version = match[1].str();
      zip.is_signed = !release_signature_problem(entry.path().string(), zip.version);
      versioned.emplace_back(*version, zip);
    }
  }
  // Newest version first; equal versions fall back to file name, so "Tarvelo-update-1.2.0.zip"
  // precedes "Tarvelo-update-v1.2.0.zip" because '1' sorts before 'v'.
  std::stable_sort(versioned.begin(), versioned.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.filename < b.second.filename;
  });
  for (auto& [version, zip] : versioned) zips.push_back(std::move(zip));
  // The generic archive always comes last.
  if (generic) zips.push_back(std::move(*generic));
  return zips;
}

}  // namespace tarvelo::releases
