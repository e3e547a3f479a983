/*
 * Writes each text line to standard output and, once a log file is open, appends it behind a local
 * time stamp. One mutex guards the file handle and the quiet flag, so lines from different threads
 * never interleave and open_log_file can run while other threads log.
 */
#include "common/log.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "platform/files.hpp"

namespace tarvelo::log {
namespace {

std::mutex g_mutex;
std::FILE* g_file = nullptr;
bool g_quiet = false;

}  // namespace

void open_log_file(const std::string& path) {
  std::filesystem::path p = platform::path_from_utf8(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::lock_guard lock(g_mutex);
  // The new file is opened before the old one is closed, so a failed open throws and the previous
  // log file stays in use.
  std::FILE* f = platform::open_stdio_file(path, "a");
  if (f == nullptr) throw std::runtime_error("cannot open log file " + path);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = f;
}

void line(std::string_view text) {
  std::lock_guard lock(g_mutex);
  if (!g_quiet) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (g_file != nullptr) {
    std::string stamp = local_timestamp(clock::now());
    // %.* takes an explicit length because a string_view need not end in a null byte.
    std::fprintf(g_file, "%s %.*s\n", stamp.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(g_file);
  }
}

void set_quiet(bool quiet) {
  std::lock_guard lock(g_mutex);
  g_quiet = quiet;
}

}  // namespace tarvelo::log
