#pragma once
// Console lines and the log file.
//
// Console lines carry a tag naming the area ("[SYNC] ...") and go to standard
// output; the same text, behind a local time stamp "YYYY-MM-DD HH:MM:SS ", is
// appended to "tarvelo.log" once open_log_file() has been called. The log is
// only ever appended to. All functions are safe across threads.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tarvelo::log {

// Opens (creating the folder if needed) the log file for appending.
// Throws std::runtime_error when the file cannot be opened.
void open_log_file(const std::string& path);

// Writes one console line and the matching log record.
void line(std::string_view text);

template <typename... Args>
void linef(fmt::format_string<Args...> format, Args&&... args) {
  line(fmt::format(format, std::forward<Args>(args)...));
}

// Silences standard output (tests that run many syncs); the log file still gets the records.
void set_quiet(bool quiet);

}  // namespace tarvelo::log
