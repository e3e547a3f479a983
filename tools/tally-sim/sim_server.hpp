#pragma once
// The simulated Tally's HTTP server.
//
// Like Tally it serves one request at a time on one thread: a POST of a
// request envelope to any path gets the XML answer (written in pieces with
// chunked transfer encoding when it is large), a GET gets Tally's "server is
// running" line. Every connection is closed after its answer. It listens on
// 127.0.0.1 only.
//
// Faults can be switched on per request kind (tally_xml.hpp's kind names, or
// "all"): see FaultSpec. Paths under "/_sim/" are the tests' control
// endpoints (never faulted, never counted):
//   POST /_sim/fault?kind=K&mode=M[&after=N][&count=N]   (mode=off clears K)
//   POST /_sim/faults/clear
//   POST /_sim/close?company=NAME   POST /_sim/open?company=NAME
//   POST /_sim/alter?company=NAME   enters one more voucher (alter_books):
//        the books change and so do the company's alter IDs
//   GET  /_sim/stats                POST /_sim/stats/reset
//   POST /_sim/load  (form: company, and user + password when both are given)
//        opens a company as typing its name into Tally does: 200, 404 for an
//        unknown company, 403 when the company has a sign-in and it differs
//
// run() serves on the calling thread; set_fault, set_open, stats and stop
// are safe to call from other threads meanwhile.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally-sim/books.hpp"
#include "tally-sim/tally_xml.hpp"

namespace tarvelo::sim {

struct FaultSpec {
  enum class Mode {
    delay,        // answer normally after delay_ms
    hang,         // never answer; hold the connection until the client gives up
    reset,        // read the request, then reset the connection (RST)
    http500,      // status 500
    no_envelope,  // status 200 with a body that has no ENVELOPE
    bad_utf8,     // the normal answer with invalid UTF-8 bytes in it
    truncate,     // announce the whole answer, send half of it, close
    die,          // reset the connection and stop serving (Tally exits)
  };
  Mode mode = Mode::reset;
  int delay_ms = 0;
  // The first `after` requests of the kind are answered normally.
  int after = 0;
  // Then `count` requests get the fault (-1: every one after that).
  int count = -1;
};

// Reads "MODE[,after=N][,count=N]" where MODE is delay:MS, hang, reset,
// http500, no-envelope, bad-utf8, truncate or die. Throws
// std::invalid_argument with a clear message on anything else.
FaultSpec parse_fault(std::string_view text);

// Reads "KIND=MODE..." as given to --fault; KIND is a request kind name or "all".
std::pair<std::string, FaultSpec> parse_fault_option(std::string_view text);

class Simulator {
 public:
  explicit Simulator(std::vector<Company> companies);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port.
  // Throws std::runtime_error when the port cannot be bound.
  int listen(int port);
  int port() const { return port_; }

  // Serves until stop() or a "die" fault. Returns true when it ended by a "die".
  bool run();
  void stop() { stopping_ = true; }

  // `kind` is a request kind name or "all"; throws std::invalid_argument otherwise.
  void set_fault(const std::string& kind, const FaultSpec& fault);
  void clear_fault(const std::string& kind);
  void clear_faults();
  // Opens or closes a company; false when there is no company of that name.
  bool set_open(const std::string& company, bool open);
  // Requires `user` and `password` for /_sim/load of the company.
  void set_sign_in(const std::string& company, const std::string& user, const std::string& password);
  // A file Tally keeps open while the company is open (its "Company.1800").
  void set_company_file(const std::string& company, const std::string& path);
  // {"total": n, "faulted": n, "requests": {kind: n, ...}, "companies": [{"name", "open"}]}
  nlohmann::json stats() const;
  void reset_stats();

  const std::vector<Company>& companies() const { return companies_; }
  void set_verbose(bool v) { verbose_ = v; }

 private:
  struct ActiveFault {
    FaultSpec spec;
    int seen = 0;
  };
  void serve_connection(int fd);
  void handle_control(int fd, const std::string& method, const std::string& target, const std::string& body);
  int load_company(const std::map<std::string, std::string>& form);
  void handle_tally(int fd, const std::string& body);
  std::optional<FaultSpec> fault_for(RequestKind kind);
  std::vector<const Company*> open_companies() const;

  std::vector<Company> companies_;
  std::vector<char> open_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  bool died_ = false;
  bool verbose_ = false;

  mutable std::mutex mu_;  // guards open_, faults_ and the counters
  std::map<std::string, ActiveFault> faults_;
  std::map<std::string, std::pair<std::string, std::string>> sign_ins_;
  std::map<std::string, std::string> company_files_;
  std::vector<int> held_files_;
  std::map<std::string, long> counts_;
  long total_ = 0;
  long faulted_ = 0;
};

}  // namespace tarvelo::sim
