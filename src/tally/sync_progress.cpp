/*
 * A count of running passes and the latest note share one mutex; the first PassScope sets the
 * starting text, the last to end clears it, and notes made while no pass runs are dropped.
 */
#include "tally/sync_progress.hpp"

#include <mutex>

namespace tarvelo::tally::progress {
namespace {

std::mutex g_mutex;
int g_running = 0;
std::string g_text;

}  // namespace

PassScope::PassScope() {
  std::lock_guard lock(g_mutex);
  if (g_running++ == 0) g_text = "Looking for Tally…";
}

PassScope::~PassScope() {
  std::lock_guard lock(g_mutex);
  if (--g_running == 0) g_text.clear();
}

void note(std::string text) {
  std::lock_guard lock(g_mutex);
  if (g_running > 0) g_text = std::move(text);
}

Snapshot snapshot() {
  std::lock_guard lock(g_mutex);
  return Snapshot{g_running > 0, g_text};
}

}  // namespace tarvelo::tally::progress
