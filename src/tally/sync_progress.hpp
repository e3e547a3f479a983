#pragma once
// What the syncs are doing right now, for the sync status endpoint.
//
// Every sync pass holds a PassScope while it runs; the fetchers note the
// company and month they are fetching. Several passes may overlap (timer,
// silent sync, "/sync"); the status shows the most recent note. Safe across
// threads.
#include <string>

namespace tarvelo::tally::progress {

// Marks a sync pass as running for its lifetime.
class PassScope {
 public:
  PassScope();
  ~PassScope();
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;
};

// Records what is being fetched now ("Acme Ltd: vouchers Jun 2025 (3/12)").
void note(std::string text);

struct Snapshot {
  bool running = false;   // at least one pass is running
  std::string text;       // the latest note of a running pass; empty otherwise
};
Snapshot snapshot();

}  // namespace tarvelo::tally::progress
