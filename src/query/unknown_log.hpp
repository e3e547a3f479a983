#pragma once
// The log of questions the query bar did not understand, kept so that the
// word lists can grow: "query_bar_unknown.log" beside tarvelo.log (the
// checkout, or TARVELO_LOG_DIR). The file only grows.
#include <string>
#include <vector>

namespace tarvelo::query {

// The log file's path.
std::string unknown_log_path();

// Appends one line when `unknown_words` is not empty: the project clock's UTC
// time as "YYYY-MM-DDTHH:MM:SS.ffffff", " | ", the question (line breaks and
// other control characters written as blanks), " | ", the words joined by ",".
// A failure to open or write the file is ignored. Safe across threads.
void log_unknown(const std::string& question, const std::vector<std::string>& unknown_words);

}  // namespace tarvelo::query
