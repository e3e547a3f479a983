#pragma once
// Forwarding of feedback tickets from an installation to the cloud
// deployment, so that none is lost when the cloud or the network is down.
//
// A ticket to forward enters the `feedback_outbox` table in the ticket's own
// transaction (store_ticket). One forwarder thread per process sends the due
// entries, oldest first, as JSON to {CLOUD_SERVICE_URL}/api/public-feedback
// (User-Agent "Tarvelo-Client", 10-second time-out), at least 6 seconds apart
// (the cloud answers a second ticket from one installation within 5 seconds
// with 429):
//   - 2xx: delivered, never sent again;
//   - no answer, a time-out, 429 or 5xx: tried again 30 s later, the wait
//     doubling with each failure up to 30 minutes;
//   - any other answer: given up and printed.
// Every start makes all pending entries due at once. A cloud deployment never
// starts the forwarder.
#include <chrono>
#include <string>

namespace tarvelo::site {

// Starts the forwarder thread (once; later calls do nothing).
void start_forwarder();
// Stops and joins it; safe to call when it never started.
void stop_forwarder();
// Tells the forwarder a new entry is waiting.
void wake_forwarder();

// The installation's identifier: 32 random hexadecimal digits made on first
// use and kept in "installation_id" in the data folder (never a hardware or
// operating-system identifier).
std::string installation_id();

// The wait before the next try after `failures` failed tries (1, 2, ...):
// 30 s, 60 s, 120 s, ... at most 30 minutes.
std::chrono::seconds retry_delay(int failures);

}  // namespace tarvelo::site
