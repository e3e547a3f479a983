#pragma once
// Integration-test harness: runs the real server (and the Tally simulator) as
// child processes on free loopback ports with a temporary database, and
// talks to them over real HTTP.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

namespace tarvelo::itest {

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_port();

// A child process; stopped (SIGTERM, then SIGKILL after 5 s) when destroyed.
class ChildProcess {
 public:
  // Starts `argv` with the current environment plus `env`, standard output
  // and error appended to `output_path`.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& output_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the process has ended (its exit status is then kept for stop()).
  bool running();
  // SIGTERM, wait up to `seconds`, then SIGKILL. Returns the exit status
  // (or -signal). Idempotent.
  int stop(int seconds = 5);
  // SIGKILL at once (a crash or power cut).
  void kill_now();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

// Waits until something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, int timeout_ms = 20000);

// The Tarvelo server on a free port with its own temporary folder.
class Server {
 public:
  // `env` adds to or replaces the defaults (DB_PATH, TARVELO_PORT,
  // TARVELO_LOG_DIR, TARVELO_NO_BROWSER, TARVELO_TALLY_PORTS pointing at an
  // unused port so no stray Tally is found).
  explicit Server(std::map<std::string, std::string> env = {}, bool start_now = true);
  ~Server();

  void start();
  // SIGTERM, then SIGKILL after `seconds`; the exit status (minus the signal when killed).
  int stop(int seconds = 5) { return process_ ? process_->stop(seconds) : 0; }
  void kill_now() {
    if (process_) process_->kill_now();
  }

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::string db_path() const { return (dir_ / "dashboard.db").string(); }
  // Everything the server printed so far.
  std::string output() const;

  // A client for this server (no redirects followed).
  std::unique_ptr<httplib::Client> client() const;

  // Signs in through POST /login and returns the "session_token" value
  // (empty when sign-in failed).
  std::string login(const std::string& username, const std::string& password) const;

  // GET with a session cookie.
  httplib::Result get(const std::string& path, const std::string& token = "") const;
  httplib::Result post_form(const std::string& path, const std::string& body, const std::string& token = "") const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  std::map<std::string, std::string> env_;
  std::unique_ptr<ChildProcess> process_;
};

// The Tally simulator on a free port, started with `args` (after --port).
class Simulator {
 public:
  explicit Simulator(const std::vector<std::string>& args);
  ~Simulator();
  int port() const { return port_; }
  std::string output() const;
  std::unique_ptr<httplib::Client> client() const;
  void stop() { process_->stop(); }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Sends `request` byte for byte to 127.0.0.1:port from the loopback address
// `source` and returns everything the server wrote until it closed the
// connection or `timeout_ms` passed (a request wanting its own framing, such
// as a POST without Content-Length, needs this rather than a client library).
std::string raw_request(int port, const std::string& request, const std::string& source = "127.0.0.1",
                        int timeout_ms = 10000);

// The status code of a raw response ("HTTP/1.1 303 See Other..."), or 0.
int raw_status(const std::string& response);

// A redirect's Location with "+" and %XX decoded, so messages read as text
// (empty when there is no answer or no Location).
std::string location_text(const httplib::Result& result);

// The session cookie value from a response's Set-Cookie header, or empty.
std::string session_cookie_of(const httplib::Result& result);

// A fresh temporary folder under /tmp.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace tarvelo::itest
