#pragma once
// A tiny stand-in for Tally's HTTP interface inside unit tests: an httplib
// server on 127.0.0.1 that hands every request to a function and answers with
// its text (or HTTP 500 when the function returns nothing).
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace tarvelo::testing {

// The parts of a request envelope that a fake answer depends on.
struct TallyRequest {
  std::string id;
  std::string company;  // XML-escaped as sent
  std::string from;
  std::string to;
  std::string child_of;  // XML-escaped as sent
  std::string body;
};

inline std::string element_text(const std::string& body, const std::string& open, const std::string& close) {
  size_t start = body.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  size_t end = body.find(close, start);
  return end == std::string::npos ? "" : body.substr(start, end - start);
}

inline TallyRequest read_request(const std::string& body) {
  TallyRequest r;
  r.id = element_text(body, "<ID>", "</ID>");
  r.company = element_text(body, "<SVCURRENTCOMPANY>", "</SVCURRENTCOMPANY>");
  r.from = element_text(body, "<SVFROMDATE TYPE=\"Date\">", "</SVFROMDATE>");
  r.to = element_text(body, "<SVTODATE TYPE=\"Date\">", "</SVTODATE>");
  r.child_of = element_text(body, "<CHILDOF>", "</CHILDOF>");
  r.body = body;
  return r;
}

class FakeTally {
 public:
  using Answer = std::function<std::optional<std::string>(const TallyRequest&)>;

  explicit FakeTally(Answer answer) : answer_(std::move(answer)) {
    server_.Post("/", [this](const httplib::Request& request, httplib::Response& response) {
      TallyRequest r = read_request(request.body);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
      }
      std::optional<std::string> text = answer_(r);
      if (!text) {
        response.status = 500;
        response.set_content("internal error", "text/plain");
        return;
      }
      response.set_content(*text, "text/xml; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeTally() {
    released_ = true;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::vector<TallyRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t count(const std::string& id) const {
    size_t n = 0;
    for (const TallyRequest& r : requests()) n += r.id == id ? 1 : 0;
    return n;
  }

  // For answers that hang: waits until the fake is destroyed or `limit` passes.
  void hang(std::chrono::milliseconds limit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!released_ && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  Answer answer_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TallyRequest> requests_;
  std::atomic<bool> released_{false};
};

}  // namespace tarvelo::testing
