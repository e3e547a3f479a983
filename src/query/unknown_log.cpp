#include "query/unknown_log.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"

namespace tarvelo::query {
namespace {

std::string utc_iso(clock::time_point instant) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(instant.time_since_epoch()).count();
  const long long whole = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
  const long fraction = static_cast<long>(micros - whole * 1000000);
  // "YYYY-MM-DD HH:MM:SS" of the whole second, with a T between date and time.
  std::string stamp = utc_timestamp(clock::time_point(seconds{whole}));
  stamp[10] = 'T';
  return fmt::format("{}.{:06d}", stamp, fraction);
}

// One question, one line: control characters (line breaks included) become blanks.
std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return out;
}

std::mutex log_mutex;

}  // namespace

std::string unknown_log_path() {
  return platform::path_to_utf8(platform::path_from_utf8(config().LOG_PATH).parent_path() / "query_bar_unknown.log");
}

void log_unknown(const std::string& question, const std::vector<std::string>& unknown_words) {
  if (unknown_words.empty()) return;
  std::string words;
  for (size_t i = 0; i < unknown_words.size(); ++i) words += (i ? "," : "") + unknown_words[i];
  const std::string line = utc_iso(clock::now()) + " | " + one_line(question) + " | " + words + "\n";
  try {
    std::lock_guard<std::mutex> lock(log_mutex);
    std::ofstream file(platform::path_from_utf8(unknown_log_path()), std::ios::app | std::ios::binary);
    if (file) file << line;
  } catch (...) {
    // Losing a log line must never cost the user their answer.
  }
}

}  // namespace tarvelo::query
