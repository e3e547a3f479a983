/*
 * Serves a simulated Tally over HTTP/1.1 on the loopback interface, one connection at a time, on
 * the thread that calls run. serve_connection reads the head and a Content-Length body. It then
 * sends /_sim/ paths to handle_control and other POSTs to handle_tally. handle_tally parses the
 * envelope, asks fault_for whether this request is faulted, and either misbehaves as the FaultSpec
 * says or streams the answer from write_answer. Faults, open flags, sign-ins and counters sit
 * behind mu_ so other threads can change them during run; stopping_ is an atomic that every wait
 * loop checks. listen must be called before run.
 */
#include "tally-sim/sim_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/files.hpp"
#include "platform/net.hpp"

namespace tarvelo::sim {

namespace {

// Caps on request size: a head longer than kMaxHead gets 431, and a Content-Length above kMaxBody
// gets 413, in both cases before any body is read.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// kIoTimeoutMs is passed to accept_within for each connection; kMaxHangMs bounds how long a "hang"
// fault holds a connection (300000 ms, five minutes).
constexpr int kIoTimeoutMs = 10000;
constexpr int kMaxHangMs = 300000;

// Accepts only 1 to 9 decimal digits, so the largest value, 999999999, fits an int and stoi cannot
// go out of range; a sign, a space or empty text throws invalid_argument with a message naming the
// field.
int to_int(std::string_view s, const char* what) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos)
    throw std::invalid_argument(std::string("fault: ") + what + " must be a whole number, got \"" +
                                std::string(s) + "\"");
  return std::stoi(std::string(s));
}

// Sends everything or returns false (the client went away).
bool send_all(int fd, std::string_view data) { return platform::send_all(fd, data.data(), data.size()); }

// Thrown by send_or_throw when a send fails; run catches it and closes without logging, since a
// client that left is not a server error.
struct ClientGone {};

void send_or_throw(int fd, std::string_view data) {
  if (!send_all(fd, data)) throw ClientGone{};
}

// Every response closes its connection, so Content-Length is exact and keep-alive never arises;
// the body is skipped if the head failed to send, and send failures here are not reported.
void send_response(int fd, int status, const char* reason, const char* content_type, std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + content_type +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (send_all(fd, head)) send_all(fd, body);
}

void send_xml(int fd, std::string_view body) { send_response(fd, 200, "OK", "text/xml; charset=utf-8", body); }

void reset_connection(int fd) { platform::reset_on_close(fd); }

// '+' becomes a space and "%XX" with two hex digits becomes that byte; any other '%' is copied as
// it is.
std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits the text after the first '?' on '&'. Pairs without '=' are dropped, keys and values are
// url-decoded, and a repeated key keeps its last value, e.g. "?kind=all&mode=hang&x" gives {kind:
// all, mode: hang}.
std::map<std::string, std::string> query_params(std::string_view target) {
  std::map<std::string, std::string> out;
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos) out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// ASCII-lowercases a copy; used on header lines so names match in whatever case the client sent
// them.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Waits for the client to close (or the server to stop), at most `ms`.
void wait_for_client_close(int fd, const std::atomic<bool>& stopping, int ms) {
  // Polls in 200 ms steps so stop() is noticed. Bytes the client sends are read and discarded, and
  // it returns early on a poll error, end of stream or reset.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[512];
  while (!stopping && std::chrono::steady_clock::now() < end) {
    int r = platform::wait_readable(fd, 200);
    if (r < 0) return;
    if (r > 0) {
      long n = platform::receive_some(fd, buf, sizeof buf);
      if (n <= 0) return;  // closed or reset by the client
    }
  }
}

void pause_ms(int ms, const std::atomic<bool>& stopping) {
  // Sleeps in slices of at most 50 ms so stopping_ can cut a delay short; the extra 1 ms keeps the
  // last slice from rounding to a zero sleep, e.g. 0.7 ms left casts to 0 and sleeps 1 ms.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(50),
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             end - std::chrono::steady_clock::now()) + std::chrono::milliseconds(1)));
}

}  // namespace

// Splits the mode from its options at the first comma, e.g. "delay:250,after=3,count=2" gives
// delay_ms 250, after 3, count 2. Options may come in any order, a repeated one overwrites the
// earlier one, and an empty option between two commas throws.
FaultSpec parse_fault(std::string_view text) {
  FaultSpec f;
  std::string_view mode = text.substr(0, text.find(','));
  std::string_view options = mode.size() < text.size() ? text.substr(mode.size() + 1) : std::string_view{};
  if (mode.substr(0, 6) == "delay:") {
    f.mode = FaultSpec::Mode::delay;
    f.delay_ms = to_int(mode.substr(6), "delay");
  } else if (mode == "hang") {
    f.mode = FaultSpec::Mode::hang;
  } else if (mode == "reset") {
    f.mode = FaultSpec::Mode::reset;
  } else if (mode == "http500") {
    f.mode = FaultSpec::Mode::http500;
  } else if (mode == "no-envelope") {
    f.mode = FaultSpec::Mode::no_envelope;
  } else if (mode == "bad-utf8") {
    f.mode = FaultSpec::Mode::bad_utf8;
  } else if (mode == "truncate") {
    f.mode = FaultSpec::Mode::truncate;
  } else if (mode == "die") {
    f.mode = FaultSpec::Mode::die;
  } else {
    throw std::invalid_argument("fault: unknown mode \"" + std::string(mode) +
                                "\" (delay:MS, hang, reset, http500, no-envelope, bad-utf8, truncate, die)");
  }
  while (!options.empty()) {
    std::string_view opt = options.substr(0, options.find(','));
    options = opt.size() < options.size() ? options.substr(opt.size() + 1) : std::string_view{};
    if (opt.substr(0, 6) == "after=") f.after = to_int(opt.substr(6), "after");
    else if (opt.substr(0, 6) == "count=") f.count = to_int(opt.substr(6), "count");
    else throw std::invalid_argument("fault: unknown option \"" + std::string(opt) + "\" (after=N, count=N)");
  }
  return f;
}

// Splits only at the first '=', so the mode keeps its own, e.g. "vouchers=hang,after=2" gives kind
// "vouchers" with a hang fault after 2; the kind must be "all" or a name kind_from_name knows.
std::pair<std::string, FaultSpec> parse_fault_option(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) throw std::invalid_argument("fault: expected KIND=MODE, got \"" + std::string(text) + "\"");
  std::string kind(text.substr(0, eq));
  if (kind != "all" && !kind_from_name(kind)) throw std::invalid_argument("fault: unknown request kind \"" + kind + "\"");
  return {kind, parse_fault(text.substr(eq + 1))};
}

// Every company starts open; open_ holds one flag per company, parallel to companies_ by index.
Simulator::Simulator(std::vector<Company> companies)
    : companies_(std::move(companies)), open_(companies_.size(), 1) {}

// run closes and clears listen_fd_ itself, so this closes only a socket that was listened on but
// never served.
Simulator::~Simulator() {
  if (listen_fd_ >= 0) platform::close_socket(listen_fd_);
}

// Must come before run, which throws otherwise; a requested port 0 reports the port actually
// bound, as recorded in port_.
int Simulator::listen(int port) {
  listen_fd_ = platform::listen_loopback(port, port_);
  return port_;
}

// Each connection is fully served and closed before the next accept, so handlers never run at the
// same time as each other.
bool Simulator::run() {
  if (listen_fd_ < 0) throw std::runtime_error("Simulator::run before listen");
  while (!stopping_) {
    // A negative fd means nothing was accepted; the loop goes round to recheck stopping_.
    int fd = platform::accept_within(listen_fd_, 200, kIoTimeoutMs);
    if (fd < 0) continue;
    try {
      serve_connection(fd);
    } catch (const ClientGone&) {
    } catch (const std::exception& e) {
      // A parse or answer error ends only this connection; the server keeps serving.
      std::fprintf(stderr, "[TALLY-SIM] request failed: %s\n", e.what());
    }
    platform::close_socket(fd);
  }
  platform::close_socket(listen_fd_);
  listen_fd_ = -1;
  // died_ is set only by a "die" fault, which tells the caller the simulated Tally exited rather
  // than being stopped.
  return died_;
}

// Reads until the blank line that ends the head; bytes received past it are kept as the start of
// the body.
void Simulator::serve_connection(int fd) {
  std::string data;
  char buf[16384];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each read, so the head can grow up to one buffer (16384 bytes) past kMaxHead
    // before 431 is sent.
    if (data.size() > kMaxHead) {
      send_response(fd, 431, "Request Header Fields Too Large", "text/plain", "request head too large\n");
      return;
    }
    long n = platform::receive_some(fd, buf, sizeof buf);
    // If the client closes or fails before a full head arrives, nothing is answered.
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  std::string body = data.substr(head_end + 4);
  std::size_t sp1 = head.find(' ');
  std::size_t sp2 = head.find(' ', sp1 + 1);
  std::size_t eol = head.find("\r\n");
  // The request line needs two spaces before its first CRLF, e.g. "POST / HTTP/1.1"; a one-line
  // head has eol npos and passes.
  if (sp1 == std::string::npos || sp2 == std::string::npos || sp2 > eol) {
    send_response(fd, 400, "Bad Request", "text/plain", "malformed request line\n");
    return;
  }
  std::string method = head.substr(0, sp1);
  std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  // headers starts at the first CRLF, so every header line, the first included, follows "\r\n" and
  // can be found by a "\r\n"-prefixed search.
  std::string headers = lower(head.substr(eol == std::string::npos ? head.size() : eol));

  std::size_t length = 0;
  if (auto p = headers.find("\r\ncontent-length:"); p != std::string::npos) {
    // 17 is the length of "\r\ncontent-length:"; strtoul skips the spaces after the colon, and a
    // missing or non-numeric value reads as 0.
    length = std::strtoul(headers.c_str() + p + 17, nullptr, 10);
  } else if (headers.find("\r\ntransfer-encoding:") != std::string::npos) {
    send_response(fd, 411, "Length Required", "text/plain", "send the request with Content-Length\n");
    return;
  }
  if (length > kMaxBody) {
    send_response(fd, 413, "Payload Too Large", "text/plain", "request too large\n");
    return;
  }
  // 100 Continue goes out only when the client asked for it and the body has not fully arrived; a
  // failed send abandons the connection through ClientGone.
  if (headers.find("\r\nexpect: 100-continue") != std::string::npos && body.size() < length)
    send_or_throw(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  while (body.size() < length) {
    long n = platform::receive_some(fd, buf, sizeof buf);
    // A client that closes mid-body gets no answer.
    if (n <= 0) return;
    body.append(buf, static_cast<std::size_t>(n));
  }
  // Drops any bytes beyond Content-Length, since only one request is answered per connection.
  body.resize(length);

  // Control paths are matched first, whatever the method, so they are never faulted or counted;
  // any other POST is a Tally request, and any other method gets the running line.
  if (target.rfind("/_sim/", 0) == 0) {
    handle_control(fd, method, target, body);
  } else if (method == "POST") {
    handle_tally(fd, body);
  } else {
    send_xml(fd, "<RESPONSE>TallyPrime Server is Running</RESPONSE>");
  }
}

void Simulator::handle_control(int fd, const std::string& method, const std::string& target,
                               const std::string& body) {
  std::string path = target.substr(0, target.find('?'));
  auto params = query_params(target);
  auto reply = [&](int status, const nlohmann::json& j) {
    // Only the four statuses the branches below use get a proper reason phrase.
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 403 ? "Forbidden" : "Bad Request";
    send_response(fd, status, reason, "application/json", j.dump() + "\n");
  };
  try {
    // Only stats accepts GET. The POST check comes before path matching, so a GET to an unknown
    // path gets 400, not 404.
    if (path == "/_sim/stats" && method == "GET") {
      reply(200, stats());
    } else if (method != "POST") {
      reply(400, {{"error", "use POST for " + path}});
    } else if (path == "/_sim/stats/reset") {
      reset_stats();
      reply(200, {{"ok", true}});
    } else if (path == "/_sim/faults/clear") {
      clear_faults();
      reply(200, {{"ok", true}});
    } else if (path == "/_sim/fault") {
      // A missing kind or mode reads as empty: an empty mode throws in parse_fault and an empty
      // kind in set_fault, and the catches below answer both with 400.
      std::string kind = params["kind"], mode = params["mode"];
      if (mode == "off") {
        clear_fault(kind);
      } else {
        std::string text = mode;
        // Rebuilds the query in the --fault text form so parse_fault checks it the same way, e.g.
        // mode=hang&after=2 becomes "hang,after=2".
        if (params.count("after")) text += ",after=" + params["after"];
        if (params.count("count")) text += ",count=" + params["count"];
        set_fault(kind, parse_fault(text));
      }
      reply(200, {{"ok", true}});
    } else if (path == "/_sim/load") {
      std::string form = body;
      // Form bodies use '+' for spaces; the leading "?" makes query_params treat the whole body as
      // its query string.
      for (char& c : form) if (c == '+') c = ' ';
      auto fields = query_params("?" + form);
      int status = load_company(fields);
      if (status == 200) reply(200, {{"ok", true}});
      else if (status == 403) reply(403, {{"error", "sign-in refused for " + fields["company"]}});
      else reply(404, {{"error", "no company named " + fields["company"]}});
    } else if (path == "/_sim/alter") {
      // Requests are answered on this thread too, so the books never change
      // under an answer being written.
      auto found = std::find_if(companies_.begin(), companies_.end(),
                                [&](const Company& c) { return c.name == params["company"]; });
      if (found == companies_.end()) {
        reply(404, {{"error", "no company named " + params["company"]}});
      } else {
        // alter_books and alter_ids act on the same company, so the reply shows the IDs after the
        // change.
        alter_books(*found);
        const AlterIds ids = alter_ids(*found);
        reply(200, {{"ok", true}, {"alter_ids", {{"masters", ids.masters}, {"vouchers", ids.vouchers}}}});
      }
    } else if (path == "/_sim/close" || path == "/_sim/open") {
      // set_open both checks that the name exists and sets the flag, so close and open share one
      // branch.
      if (!set_open(params["company"], path == "/_sim/open"))
        reply(404, {{"error", "no company named " + params["company"]}});
      else
        reply(200, {{"ok", true}});
    } else {
      reply(404, {{"error", "unknown control path " + path}});
    }
  } catch (const std::invalid_argument& e) {
    // parse_fault and set_fault throw invalid_argument; either kind of error becomes a 400
    // carrying its message.
    reply(400, {{"error", e.what()}});
  } catch (const std::runtime_error& e) {
    reply(400, {{"error", e.what()}});
  }
}

// Counts every Tally request, faulted or not, under mu_. A kind's own fault wins over "all", which
// is used only when the kind has none; the "all" entry's seen counter is shared by every kind it
// catches.
std::optional<FaultSpec> Simulator::fault_for(RequestKind kind) {
  std::lock_guard lock(mu_);
  ++total_;
  ++counts_[kind_name(kind)];
  auto it = faults_.find(kind_name(kind));
  if (it == faults_.end()) it = faults_.find("all");
  if (it == faults_.end()) return std::nullopt;
  ActiveFault& f = it->second;
  int n = ++f.seen;
  // Example: after=2, count=3 faults requests 3, 4 and 5 of the kind and answers 1, 2 and 6 onward
  // normally; count -1 faults every request after the first two.
  if (n <= f.spec.after) return std::nullopt;
  if (f.spec.count >= 0 && n - f.spec.after > f.spec.count) return std::nullopt;
  ++faulted_;
  return f.spec;
}

// Taken under mu_ so open_ is read while no other thread is changing it; the pointers refer into
// companies_.
std::vector<const Company*> Simulator::open_companies() const {
  std::lock_guard lock(mu_);
  std::vector<const Company*> out;
  for (std::size_t i = 0; i < companies_.size(); ++i)
    if (open_[i]) out.push_back(&companies_[i]);
  return out;
}

// The fault is decided after parsing so it can be looked up by request kind; every mode except
// delay ends the request without the normal answer.
void Simulator::handle_tally(int fd, const std::string& body) {
  auto started = std::chrono::steady_clock::now();
  TallyRequest request = parse_request(body);
  std::optional<FaultSpec> fault = fault_for(request.kind);
  using Mode = FaultSpec::Mode;
  if (fault) {
    if (verbose_) std::printf("[TALLY-SIM] %s: fault applied\n", kind_name(request.kind));
    switch (fault->mode) {
      // delay only pauses, then falls through to the normal answer.
      case Mode::delay: pause_ms(fault->delay_ms, stopping_); break;
      // Holds the connection without a reply until the client closes, an error occurs, stop() is
      // called or kMaxHangMs passes.
      case Mode::hang: wait_for_client_close(fd, stopping_, kMaxHangMs); return;
      case Mode::reset: reset_connection(fd); return;
      // Setting stopping_ makes run leave its loop after this connection, and died_ makes run
      // return true.
      case Mode::die:
        reset_connection(fd);
        died_ = true;
        stopping_ = true;
        return;
      case Mode::http500:
        send_response(fd, 500, "Internal Server Error", "text/xml; charset=utf-8", "<RESPONSE>Internal error</RESPONSE>");
        return;
      case Mode::no_envelope:
        send_xml(fd, "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>");
        return;
      case Mode::bad_utf8:
      case Mode::truncate: {
        // Both corrupt modes need the whole answer as one string, so they build it with
        // answer_text instead of streaming.
        std::string text = answer_text(open_companies(), body);
        if (fault->mode == Mode::bad_utf8) {
          std::size_t at = text.find("<ENVELOPE>");
          // The bytes go right after "<ENVELOPE>" (10 characters), or at the very start when there
          // is no envelope; send_xml then counts them in Content-Length.
          text.insert(at == std::string::npos ? 0 : at + 10, "\xC3\x28\xFF\xFE");
          send_xml(fd, text);
        } else {
          std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                             std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n";
          // Content-Length announces the full answer but only half is sent, e.g. 1001 bytes
          // announced and 500 sent through integer division, and then the connection closes.
          if (send_all(fd, head)) send_all(fd, std::string_view(text).substr(0, text.size() / 2));
        }
        return;
      }
    }
  }

  // Small answers go out with a length; large ones in chunks as they are written.
  bool chunked = false;
  std::size_t bytes = 0;
  // The first piece XmlOut hands over commits the reply to chunked encoding. Each piece then goes
  // out as a hex size line, the bytes and a CRLF, e.g. 300 bytes as "12c\r\n".
  auto sink = [&](std::string_view piece) {
    if (!chunked) {
      send_or_throw(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      chunked = true;
    }
    char size[24];
    // 24 bytes hold up to 16 hex digits plus CRLF and the terminator.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    send_or_throw(fd, size);
    send_or_throw(fd, piece);
    send_or_throw(fd, "\r\n");
    bytes += piece.size();
  };
  XmlOut out(sink);
  write_answer(open_companies(), request, out);
  // Whatever XmlOut still holds after write_answer is sent as the last chunk, and then the
  // zero-size chunk ends the body.
  if (chunked) {
    if (!out.buffer().empty()) sink(out.buffer());
    send_or_throw(fd, "0\r\n\r\n");
  } else {
    // If XmlOut never called the sink, the whole answer is still in its buffer and goes out as one
    // response with Content-Length.
    bytes = out.buffer().size();
    send_xml(fd, out.buffer());
  }
  if (verbose_) {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[TALLY-SIM] %s %s: %zu bytes in %.3fs\n", kind_name(request.kind),
                request.company.value_or("").c_str(), bytes, secs);
    std::fflush(stdout);
  }
}

// Validated before locking; replacing a fault resets its seen counter to 0, so after and count
// start over.
void Simulator::set_fault(const std::string& kind, const FaultSpec& fault) {
  if (kind != "all" && !kind_from_name(kind)) throw std::invalid_argument("fault: unknown request kind \"" + kind + "\"");
  std::lock_guard lock(mu_);
  faults_[kind] = ActiveFault{fault, 0};
}

// Not validated: clearing a kind that has no fault does nothing.
void Simulator::clear_fault(const std::string& kind) {
  std::lock_guard lock(mu_);
  faults_.erase(kind);
}

void Simulator::clear_faults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

// Replaces any earlier sign-in for the company; only load_company checks it.
void Simulator::set_sign_in(const std::string& company, const std::string& user, const std::string& password) {
  std::lock_guard lock(mu_);
  sign_ins_[company] = {user, password};
}

void Simulator::set_company_file(const std::string& company, const std::string& path) {
  std::lock_guard lock(mu_);
  company_files_[company] = path;
}

// Returns an HTTP status for handle_control: 404 for a company not in companies_, 403 when a
// sign-in is set and either user or password differs, otherwise 200 after opening it. A missing
// field reads as empty text, and with no sign-in set any credentials pass.
int Simulator::load_company(const std::map<std::string, std::string>& form) {
  auto field = [&](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  std::string company = field("company");
  bool known = false;
  for (const auto& c : companies_) known = known || c.name == company;
  if (!known) return 404;
  {
    std::lock_guard lock(mu_);
    auto it = sign_ins_.find(company);
    if (it != sign_ins_.end() && (field("user") != it->second.first || field("password") != it->second.second)) {
      return 403;
    }
    // Tally holds the open company's files; the process-based discovery looks for them.
    auto file = company_files_.find(company);
    if (file != company_files_.end()) {
      // The descriptor is kept in held_files_ so the file stays open; a failed open is ignored and
      // the load still succeeds.
      int fd = platform::open_file(platform::path_from_utf8(file->second), platform::OpenFor::read);
      if (fd >= 0) held_files_.push_back(fd);
    }
  }
  set_open(company, true);
  return 200;
}

bool Simulator::set_open(const std::string& company, bool open) {
  std::lock_guard lock(mu_);
  bool found = false;
  // Every company with that name is changed, not just the first.
  for (std::size_t i = 0; i < companies_.size(); ++i)
    if (companies_[i].name == company) {
      open_[i] = open;
      found = true;
    }
  return found;
}

nlohmann::json Simulator::stats() const {
  std::lock_guard lock(mu_);
  nlohmann::json requests = nlohmann::json::object();
  // Every kind name appears, with 0 when never seen, so readers always get the same set of keys.
  for (int k = 0; k < kRequestKindCount; ++k) {
    const char* name = kind_name(static_cast<RequestKind>(k));
    auto it = counts_.find(name);
    requests[name] = it == counts_.end() ? 0 : it->second;
  }
  nlohmann::json companies = nlohmann::json::array();
  for (std::size_t i = 0; i < companies_.size(); ++i)
    companies.push_back({{"name", companies_[i].name}, {"open", static_cast<bool>(open_[i])}});
  return {{"total", total_}, {"faulted", faulted_}, {"requests", requests}, {"companies", companies}};
}

// Clears counters only; active faults keep their seen counts, so after/count progress carries on.
void Simulator::reset_stats() {
  std::lock_guard lock(mu_);
  counts_.clear();
  total_ = 0;
  faulted_ = 0;
}

}  // namespace tarvelo::sim
