/*
 * Starts the server under test and the Tally simulator as child processes with posix_spawn, each
 * in its own temporary folder on a randomly picked loopback port, and talks to them over HTTP.
 * Server builds an environment that points the database, logs and Tally ports into that folder. It
 * then starts the program and waits first for its start line in the captured output and then for
 * its port to accept connections. ChildProcess owns one spawned process and caches its exit status
 * once reaped, so stop and kill_now may be called repeatedly. The free helpers send raw bytes,
 * read status codes, decode Location headers and pull the session cookie out of responses.
 */
#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// This is the spawning process's environment, which is copied into each child's environment.
extern char** environ;

namespace tarvelo::itest {

std::filesystem::path make_temp_dir(const std::string& prefix) {
  // The counter plus the pid keeps names apart within one process and across test processes
  // running at once. For example, the third call with prefix tarvelo-it in pid 4120 gives
  // tarvelo-it-4120-2.
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // A leftover folder of the same name is cleared first, so each caller starts with an empty
  // folder.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

int free_port() {
  // Bind to port 0 and let the kernel choose; pick from a high range first so
  // the ports of the system under test (8050, 9000-9100) are never chosen.
  static std::mt19937 rng(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(time(nullptr)));
  // Up to 200 random ports in the range 20000 to 49999 are tried. A port counts as free when a
  // bind to it succeeds, and the probing socket is closed straight away so the port is unbound
  // again for the caller.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int port = 20000 + static_cast<int>(rng() % 30000);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return port;
  }
  // After 200 failed binds the caller gets an exception instead of a port.
  throw std::runtime_error("no free port");
}

bool wait_for_port(int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Each pass makes a fresh connect and sleeps 50 ms after a failure. The result is true on the
  // first accepted connection and false once the deadline passes.
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& output_path) {
  // Starts from the current environment, then lets entries of `env` add or replace keys. The map
  // keeps one value per name.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    // Entries without '=' are skipped.
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argp point into env_strings and args, so those vectors must outlive the posix_spawn
  // call. Copying argv gives writable char buffers.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output is opened for appending, so a restarted server adds to the same file. Standard error is
  // then duplicated onto it, and standard input reads /dev/null.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // argp[0] is used as a path as given, without a PATH search.
  int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so strerror(rc) names the failure.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (reaped_) return false;
  int status = 0;
  // With WNOHANG, any return other than pid_ counts as still running. Once reaped, the status is
  // cached for stop().
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped_ = true;
  // A normal exit gives its exit code, and death by a signal gives the negative signal number; for
  // example, SIGKILL gives -9.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return false;
}

int ChildProcess::stop(int seconds) {
  // If the process was already reaped, by running() or an earlier stop, or never started, the
  // cached status is returned without sending any signal.
  if (reaped_ || pid_ <= 0) return status_;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // Polls every 20 ms after SIGTERM. Past the deadline the process gets SIGKILL and is waited for
  // without WNOHANG.
  while (true) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return status_;
}

void ChildProcess::kill_now() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
  // The status is recorded as -SIGKILL whatever waitpid reported.
  status_ = -SIGKILL;
}

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// dir_ is set in the initialiser list because db_path() below reads it.
Server::Server(std::map<std::string, std::string> env, bool start_now) : dir_(make_temp_dir("tarvelo-it")) {
  port_ = free_port();
  // A second port that bound freely becomes the only Tally port, given as a one-port range such as
  // 31234-31234.
  int unused = free_port();
  env_ = {{"DB_PATH", db_path()},
          {"TARVELO_PORT", std::to_string(port_)},
          {"TARVELO_LOG_DIR", dir_.string()},
          {"TARVELO_NO_BROWSER", "1"},
          {"TARVELO_TALLY_PORTS", std::to_string(unused) + "-" + std::to_string(unused)},
          {"APPDATA", dir_.string()},
          {"TARVELO_ADMIN_PASSWORD", ""},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
  for (auto& [k, v] : env) env_[k] = v;
  // port_ is read back so that a TARVELO_PORT given by the caller wins. std::stoi throws if that
  // value is not a number.
  port_ = std::stoi(env_["TARVELO_PORT"]);
  if (start_now) start();
}

Server::~Server() {
  if (process_) process_->stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void Server::start() {
  // Calling start again stops the current child first, so the new process reuses the same folder
  // and database.
  if (process_) process_->stop();
  // TARVELO_TEST_PROGRAM in the environment names another build of the
  // server to run (one trusting the tests' release key).
  std::string program = env_.count("TARVELO_TEST_PROGRAM") ? env_["TARVELO_TEST_PROGRAM"] : TARVELO_BIN;
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program}, env_,
                                            (dir_ / "server-output.txt").string());
  // The start hook's line comes after any older server on the port was
  // cleared away, so the port answering afterwards is this server.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls the output file every 20 ms for the start line. If the child has exited, or 30 s pass
  // without the line, this throws with the full output.
  while (output().find("[APP] Database initialized") == std::string::npos) {
    if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("server did not start; output:\n" + output());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the start line, the port is also awaited with wait_for_port's 20 s default.
  if (!wait_for_port(port_)) {
    throw std::runtime_error("server did not start; output:\n" + output());
  }
}

std::string Server::output() const { return read_file(dir_ / "server-output.txt"); }

std::unique_ptr<httplib::Client> Server::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  // The 120 s read timeout allows for slow requests.
  c->set_read_timeout(120, 0);
  c->set_follow_location(false);
  return c;
}

std::string raw_request(int port, const std::string& request, const std::string& source, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  // SO_RCVTIMEO bounds each recv, and the deadline below bounds the whole read. For example, 1500
  // ms gives 1 s and 500000 µs.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect from " + source);
  }
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE. A failed send only
    // stops sending, and the answer is still read.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    response.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return response;
}

int raw_status(const std::string& response) {
  // This needs the "HTTP/1." prefix and at least 12 bytes, with the status in bytes 9 to 11;
  // "HTTP/1.1 303 See Other" gives 303.
  if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
  return std::atoi(response.substr(9, 3).c_str());
}

std::string location_text(const httplib::Result& result) {
  std::string raw = result ? result->get_header_value("Location") : "";
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      out.push_back(' ');
    } else if (raw[i] == '%' && i + 2 < raw.size()) {
      out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

std::string session_cookie_of(const httplib::Result& result) {
  if (!result) return "";
  for (const auto& [name, value] : result->headers) {
    if (name != "Set-Cookie") continue;
    const std::string prefix = "session_token=";
    if (value.rfind(prefix, 0) != 0) continue;
    // The value runs to the first ';'. With no ';', npos minus the prefix length still reaches the
    // end of the string.
    return value.substr(prefix.size(), value.find(';') - prefix.size());
  }
  return "";
}

std::string Server::login(const std::string& username, const std::string& password) const {
  // Both fields are query-encoded, so values holding '&', '=' or spaces reach the form intact.
  auto result = post_form("/login", "username=" + httplib::detail::encode_query_param(username) +
                                        "&password=" + httplib::detail::encode_query_param(password));
  return session_cookie_of(result);
}

httplib::Result Server::get(const std::string& path, const std::string& token) const {
  httplib::Headers headers;
  // An empty token sends no Cookie header at all.
  if (!token.empty()) headers.emplace("Cookie", "session_token=" + token);
  return client()->Get(path, headers);
}

httplib::Result Server::post_form(const std::string& path, const std::string& body, const std::string& token) const {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Cookie", "session_token=" + token);
  return client()->Post(path, headers, body, "application/x-www-form-urlencoded");
}

Simulator::Simulator(const std::vector<std::string>& args) : dir_(make_temp_dir("tally-sim-it")) {
  port_ = free_port();
  // TALLY_SIM_BIN always gets --port first, and the caller's args follow.
  std::vector<std::string> argv = {TALLY_SIM_BIN, "--port", std::to_string(port_)};
  argv.insert(argv.end(), args.begin(), args.end());
  process_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{{"ASAN_OPTIONS", "detect_leaks=0"}},
                                            (dir_ / "sim-output.txt").string());
  // The simulator is awaited only through its port, not through a line in its output.
  if (!wait_for_port(port_)) throw std::runtime_error("simulator did not start; output:\n" + output());
}

Simulator::~Simulator() {
  // stop is idempotent, so an earlier stop() by the test does no harm here.
  process_->stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Simulator::output() const { return read_file(dir_ / "sim-output.txt"); }

std::unique_ptr<httplib::Client> Simulator::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_read_timeout(60, 0);
  return c;
}

}  // namespace tarvelo::itest
