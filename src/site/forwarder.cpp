/*
 * Runs one background thread that sends rows of the feedback_outbox table to the cloud deployment
 * over HTTP. start_forwarder launches run, which first makes every pending entry due and then
 * loops. In each pass, next_due picks the oldest due entry, forward_one posts its payload through
 * post_json, and record writes the outcome back: delivered, rescheduled by retry_delay, or given
 * up. Between sends the thread sleeps in wait_until on the shared Forwarder, which wake_forwarder
 * and stop_forwarder signal through the same mutex and flags. installation_id keeps a random
 * identifier in the data folder for callers that build forward payloads.
 */
#include "site/forwarder.hpp"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "site/site_settings.hpp"
#include "store/db.hpp"

namespace tarvelo::site {
namespace {

// A little longer than the cloud's 5-second per-machine limit, so consecutive forwards from this
// installation are not answered with 429.
constexpr std::chrono::seconds kMinimumGap{6};
constexpr std::chrono::seconds kFirstRetry{30};
constexpr std::chrono::seconds kLongestRetry{30 * 60};
constexpr long kTimeoutSeconds = 10;

// The mutex guards stopping and woken. The condition variable is notified for a new entry or a
// stop, and thread is the single sender.
struct Forwarder {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool woken = false;
  std::thread thread;
};

// A function-local static, built once even when first reached from several threads. start, stop
// and wake all share it.
Forwarder& forwarder() {
  static Forwarder f;
  return f;
}

struct Answer {
  long status = 0;  // 0: no answer
  std::string error;
};

// The cloud's answer body is not needed. Reporting every byte as handled lets the transfer finish
// without keeping or printing the body.
size_t keep_nothing(char*, size_t size, size_t count, void*) { return size * count; }

// Returns status 0 and an error text when no HTTP answer came, such as a failed handle, a failed
// connection or a time-out. Any HTTP status, even 500, counts as an answer here and is judged by
// the caller.
Answer post_json(const std::string& url, const std::string& body) {
  static std::once_flag once;
  // curl_global_init must run once per process before handles are made, so it is guarded by
  // call_once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Answer answer;
  CURL* curl = curl_easy_init();
  if (!curl) {
    answer.error = "cannot create an HTTP handle";
    return answer;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty "Expect:" header stops curl from waiting for a 100-continue before sending the body.
  headers = curl_slist_append(headers, "Expect:");
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Limits the transfer, and any redirect, to HTTP and HTTPS whatever the configured URL holds.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tarvelo-Client");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // Needed in a multithreaded process so that curl's time-outs do not rely on signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep_nothing);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  } else {
    // curl's detailed error text is preferred; the generic text for the code is used only when the
    // buffer stayed empty.
    answer.error = error[0] ? error : curl_easy_strerror(code);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// Status 0 (no answer), 429 and every 5xx are retried. Any other non-2xx status, such as 400 or
// 404, is final.
bool worth_retrying(const Answer& answer) {
  return answer.status == 0 || answer.status == 429 || answer.status >= 500;
}

// The next entry due at `now`, or null.
store::json next_due(clock::time_point now) {
  auto db = store::get_db();
  // Ties on next_try_at go to the lower id, the entry inserted earlier. next_try_at is compared
  // with local_iso(now) as stored text.
  return store::query_one(db,
                          "SELECT id, ticket_id, payload, attempts FROM feedback_outbox WHERE status = 'pending' "
                          "AND next_try_at <= ? ORDER BY next_try_at, id LIMIT 1",
                          local_iso(now));
}

// When the earliest pending entry falls due; nothing when none is pending.
std::optional<clock::time_point> earliest_pending() {
  auto db = store::get_db();
  store::json row =
      store::query_one(db, "SELECT MIN(next_try_at) AS t FROM feedback_outbox WHERE status = 'pending'");
  // With nothing pending, wait_until falls back to its 10-minute cap. A time that cannot be parsed
  // counts as now, so the thread checks again at once instead of sleeping.
  if (row.is_null() || !row["t"].is_string()) return std::nullopt;
  auto when = parse_local_iso(row["t"].get<std::string>());
  return when ? when : std::optional<clock::time_point>(clock::now());
}

// Attempts come from the stored count plus one, so the third failure stores attempts 3 and waits
// retry_delay(3), which is 120 s. The error text is "HTTP 503" when an answer came, and curl's
// text otherwise.
void record(const store::json& entry, const Answer& answer) {
  auto db = store::get_db();
  int64_t id = entry["id"].get<int64_t>();
  int attempts = static_cast<int>(entry["attempts"].get<int64_t>()) + 1;
  std::string error = answer.status ? "HTTP " + std::to_string(answer.status) : answer.error;
  if (answer.status >= 200 && answer.status < 300) {
    store::execute(db, "UPDATE feedback_outbox SET status = 'delivered', attempts = ?, last_error = NULL WHERE id = ?",
                   attempts, id);
  } else if (worth_retrying(answer)) {
    store::execute(db, "UPDATE feedback_outbox SET attempts = ?, last_error = ?, next_try_at = ? WHERE id = ?",
                   attempts, error, local_iso(clock::now() + retry_delay(attempts)), id);
  } else {
    store::execute(db, "UPDATE feedback_outbox SET status = 'given_up', attempts = ?, last_error = ? WHERE id = ?",
                   attempts, error, id);
  }
}

void forward_one(const store::json& entry) {
  Answer answer = post_json(cloud_service_url() + "/api/public-feedback", entry["payload"].get<std::string>());
  if (answer.status) {
    log::linef("[FEEDBACK] Forwarded to cloud: HTTP {}", answer.status);
  } else {
    log::linef("[FEEDBACK] Cloud forward failed (non-fatal): {}", answer.error);
  }
  // Logs only final refusals: an answer that is neither 2xx nor worth retrying, such as 400.
  if (answer.status && !worth_retrying(answer) && (answer.status < 200 || answer.status >= 300)) {
    log::linef("[FEEDBACK] Cloud refused {}: HTTP {}; not forwarded", entry["ticket_id"].is_string()
                                                                          ? entry["ticket_id"].get<std::string>()
                                                                          : std::string("a ticket"),
               answer.status);
  }
  // The outcome is written after logging; a database error here reaches run's handler, and the
  // entry stays pending.
  record(entry, answer);
}

// Waits until `until`, a wake-up or the stop; false when stopping.
bool wait_until(Forwarder& f, std::optional<clock::time_point> until, bool wake_ends_wait) {
  std::unique_lock lock(f.mutex);
  auto done = [&] { return f.stopping || (wake_ends_wait && f.woken); };
  // The project clock may be moved by tests; wait in real time for the span.
  // Compared before subtracting: a stored time and now may lie further apart
  // than a duration holds.
  const auto now = clock::now();
  // Capped at 10 minutes, so even with nothing pending the thread checks the table again at least
  // that often.
  std::chrono::system_clock::duration span = std::chrono::minutes(10);
  // A time already due gives a zero span: no waiting at all, only the clearing of woken below.
  if (until && *until <= now) {
    span = span.zero();
  } else if (until && *until < now + span) {
    span = *until - now;
  }
  if (span > std::chrono::system_clock::duration::zero()) {
    // The predicate is checked under the lock before sleeping, so a wake or stop set just before
    // this call is not missed.
    f.wake.wait_for(lock, span, done);
  }
  if (wake_ends_wait) f.woken = false;
  return !f.stopping;
}

void run(Forwarder& f) {
  try {
    auto db = store::get_db();
    // Every start makes all pending entries due at once, so a back-off does not outlast a restart.
    // A failure here is only logged.
    store::execute(db, "UPDATE feedback_outbox SET next_try_at = ? WHERE status = 'pending'", local_iso_now());
  } catch (const std::exception& e) {
    log::linef("[FEEDBACK] Cloud-forward setup failed (non-fatal): {}", e.what());
  }
  std::optional<clock::time_point> last_sent;
  while (true) {
    {
      std::lock_guard lock(f.mutex);
      if (f.stopping) return;
    }
    try {
      store::json entry = next_due(clock::now());
      if (entry.is_null()) {
        if (!wait_until(f, earliest_pending(), true)) return;
        continue;
      }
      // Another entry is due, but the last send started less than 6 seconds ago, so the thread
      // waits out the rest of the gap.
      if (last_sent && clock::now() - *last_sent < kMinimumGap) {
        if (!wait_until(f, *last_sent + kMinimumGap, false)) return;
        continue;
      }
      // Set before sending, so the gap counts from the start of each attempt, failures included.
      last_sent = clock::now();
      forward_one(entry);
    } catch (const std::exception& e) {
      log::linef("[FEEDBACK] Cloud-forward setup failed (non-fatal): {}", e.what());
      // After a database or other error, the thread pauses 30 s, which only a stop can cut short,
      // before trying again.
      if (!wait_until(f, clock::now() + kFirstRetry, false)) return;
    }
  }
}

}  // namespace

// Doubles from 30 s once per failure after the first: failures 1, 2, 3 give 30, 60 and 120 s. At 7
// the loop reaches 1920 s, which min cuts to 1800. Zero or negative failures give 30 s.
std::chrono::seconds retry_delay(int failures) {
  std::chrono::seconds delay = kFirstRetry;
  for (int i = 1; i < failures && delay < kLongestRetry; ++i) delay *= 2;
  return std::min(delay, kLongestRetry);
}

// Does nothing while a thread is unjoined. After stop_forwarder has joined it, a later call starts
// a new thread with stopping cleared.
void start_forwarder() {
  Forwarder& f = forwarder();
  std::lock_guard lock(f.mutex);
  if (f.thread.joinable()) return;
  f.stopping = false;
  f.thread = std::thread([&f] { run(f); });
}

// Sets the flag under the lock, then notifies, so a sleeping thread wakes. The join can wait for
// an in-flight send to finish or time out.
void stop_forwarder() {
  Forwarder& f = forwarder();
  {
    std::lock_guard lock(f.mutex);
    f.stopping = true;
  }
  f.wake.notify_all();
  if (f.thread.joinable()) f.thread.join();
}

void wake_forwarder() {
  Forwarder& f = forwarder();
  {
    std::lock_guard lock(f.mutex);
    f.woken = true;
  }
  f.wake.notify_all();
}

// The mutex makes concurrent first calls share one generated id instead of racing to write two. A
// file whose first word is not exactly 32 lowercase hex digits is replaced by a new id.
std::string installation_id() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::filesystem::path path = std::filesystem::path(config().DATA_DIR) / "installation_id";
  {
    std::ifstream in(path);
    std::string id;
    if (in >> id && id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return id;
  }
  unsigned char raw[16];
  // A failure here throws to the caller; forward_keys catches it and skips forwarding.
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random bytes for the installation id");
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (unsigned char c : raw) {
    id.push_back(digits[c >> 4]);
    id.push_back(digits[c & 15]);
  }
  std::filesystem::create_directories(path.parent_path());
  // Written to a temporary file, restricted to mode 0600, and then renamed, so a reader finds
  // either no file or a complete id.
  std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << id << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  platform::set_path_mode(temporary, 0600);
  std::filesystem::rename(temporary, path);
  return id;
}

}  // namespace tarvelo::site
