// Verifying and staging a 100 MB update against the command-line tools.
//
// Builds a release archive of about 100 MB (BENCH_UPDATE_MB to change: a
// program of random bytes and a resource folder), signs it with a throw-away
// key, then times apply_update (size, SHA-256, signature, every CRC, unpack
// with flushes, script and marker) against `sha256sum` plus `unzip -q` of
// the same archive. The goal is at most 1.5 times the tools' time. Also
// prints this process's peak resident memory growth while staging.
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>
#include <zip.h>

#include "common/log.hpp"
#include "config/config.hpp"
#include "releases/signing.hpp"
#include "updater/updater.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tarvelo;

namespace {

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void make_archive(const fs::path& path, size_t megabytes) {
  std::mt19937_64 random(7);
  static std::string program;
  program.resize(megabytes * 1024 * 1024);
  for (size_t i = 0; i + 8 <= program.size(); i += 8) {
    uint64_t value = random();
    std::memcpy(&program[i], &value, 8);
  }
  static std::string page(200 * 1024, 'p');
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_int64_t index = zip_file_add(archive, "tarvelo", zip_source_buffer(archive, program.data(), program.size(), 0), 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, 0100755u << 16);
  zip_dir_add(archive, "_internal", 0);
  for (int i = 0; i < 50; ++i) {
    std::string name = fmt::format("_internal/templates/page{}.html", i);
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, page.data(), page.size(), 0), 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the archive");
}

}  // namespace

int main() {
  log::set_quiet(true);
  const char* size_env = std::getenv("BENCH_UPDATE_MB");
  const size_t megabytes = size_env ? std::strtoul(size_env, nullptr, 10) : 100;
  fs::path work = fs::temp_directory_path() / fmt::format("tarvelo-bench-update-{}", getpid());
  fs::remove_all(work);
  fs::create_directories(work / "install/versions/1.0.0/_internal");
  fs::create_directory_symlink("versions/1.0.0", work / "install/current");
  Config c = load_config();
  c.DATA_DIR = (work / "data").string();
  set_config(c);

  fs::path source = work / "release.zip";
  make_archive(source, megabytes);
  releases::KeyPair key = releases::generate_key_pair();
  releases::ReleaseFacts facts = releases::measure_file(source.string());
  facts.version = "1.2.0";
  std::string signature = releases::sign_release(facts, key.private_pem);
  const double archive_mb = static_cast<double>(facts.size) / 1048576.0;

  // The tools: digest and unpack the same archive.
  fs::create_directories(work / "unzipped");
  auto tools_start = Clock::now();
  std::string command = fmt::format("sha256sum {} >/dev/null && unzip -q {} -d {}", source.string(), source.string(),
                                    (work / "unzipped").string());
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "sha256sum or unzip failed\n");
    return 1;
  }
  const double tools_seconds = seconds_since(tools_start);

  updater::Layout layout{work / "install", work / "fallback", "1.0.0"};
  fs::path zip = work / "install/_update.zip";
  fs::copy_file(source, zip);
  long before = peak_kb();
  auto start = Clock::now();
  bool staged = updater::apply_update(layout, zip.string(), facts, signature, key.public_pem);
  const double staging_seconds = seconds_since(start);
  long growth_mb = (peak_kb() - before) / 1024;
  fs::remove_all(work);
  if (!staged) {
    std::fprintf(stderr, "staging failed\n");
    return 1;
  }
  const double ratio = staging_seconds / tools_seconds;
  fmt::print("archive {:.1f} MB: verify and stage {:.2f} s, sha256sum + unzip -q {:.2f} s, ratio {:.2f} (goal <= 1.5)"
             "{}; peak memory growth {} MB\n",
             archive_mb, staging_seconds, tools_seconds, ratio, ratio <= 1.5 ? "" : " OVER GOAL", growth_mb);
  return 0;
}
