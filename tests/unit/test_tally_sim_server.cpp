// The simulator's HTTP side, served in-process on a free port: answers over
// real HTTP, fault modes, the control endpoints and large streamed answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tally-sim/generator.hpp"
#include "tally-sim/sim_server.hpp"
#include "tally_sim_support.hpp"

namespace tarvelo::sim {
namespace {

// Built once on first use by the lambda and then shared by every test in this file. Each fixture's
// Simulator is constructed from it, and the large-answer test reads it directly. The second
// company copies the first one's options, including the same today date, then overrides its name,
// voucher count and stock items. The first company's 3000 vouchers a year are what lift its
// year-long voucher answer above the 1 MiB the chunking test requires.
const std::vector<Company>& two_companies() {
  static const std::vector<Company> books = [] {
    GeneratorOptions a;
    a.name = "A & B Traders";
    a.vouchers_per_year = 3000;
    a.today = Date{2025, 6, 10};
    GeneratorOptions b = a;
    b.name = "Kumar Textiles";
    b.vouchers_per_year = 100;
    b.stock_items = 0;
    return std::vector<Company>{generate_company(a), generate_company(b)};
  }();
  return books;
}

// Each test gets a fresh Simulator on a port the OS picks: listen(0) returns that port. The
// simulator is served by a background thread, and TearDown stops it and joins that thread. listen
// runs before the thread starts, so port_ is already set when a test body first posts.
class TallySimServer : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<Simulator>(two_companies());
    port_ = sim_->listen(0);
    // run blocks while serving, and its result is stored in died_. Tests read died_ only after
    // joining this thread.
    thread_ = std::thread([this] { died_ = sim_->run(); });
  }
  void TearDown() override {
    // stop comes first so that run returns; join would otherwise wait on a thread still serving.
    sim_->stop();
    thread_.join();
  }
  // A new client is made for every call, so each request opens its own connection. The read
  // timeout is what turns a hang fault into a failed Result. The 2-second connection timeout makes
  // a dead server fail quickly. The returned Result is false on any transport error.
  httplib::Result post(const std::string& body, int timeout_seconds = 10, const std::string& path = "/") {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(timeout_seconds, 0);
    cli.set_connection_timeout(2, 0);
    return cli.Post(path.c_str(), body, "text/xml; charset=utf-8");
  }
  // Control endpoints are posted with an empty body and a 5-second read timeout.
  httplib::Result control(const std::string& path) { return post("", 5, path); }

  std::unique_ptr<Simulator> sim_;
  std::thread thread_;
  int port_ = 0;
  bool died_ = false;
};

TEST_F(TallySimServer, AnswersTheProbeAndCountsRequestsByKind) {
  // A "C" probe is answered with the company list. It is expected to contain the second company's
  // name.
  auto res = post(make_request("C"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<ENVELOPE>"), std::string::npos);
  EXPECT_NE(res->body.find("<COMPANY NAME=\"Kumar Textiles\""), std::string::npos);
  // Group requests for two different companies are counted under the same "groups" kind.
  ASSERT_TRUE(post(make_request("GroupBal", "Kumar Textiles")));
  ASSERT_TRUE(post(make_request("GroupBal", "A & B Traders")));

  httplib::Client cli("127.0.0.1", port_);
  auto running = cli.Get("/");
  ASSERT_TRUE(running);
  EXPECT_NE(running->body.find("TallyPrime Server is Running"), std::string::npos);
  // The expected total of 3 (one probe plus two group requests) shows that the GET on the root
  // path is not counted.
  auto stats = cli.Get("/_sim/stats");
  ASSERT_TRUE(stats);
  auto j = nlohmann::json::parse(stats->body);
  EXPECT_EQ(j["requests"]["probe"], 1);
  EXPECT_EQ(j["requests"]["groups"], 2);
  EXPECT_EQ(j["total"], 3);
}

// For each mode, a fault is set on the groups kind and a group request is posted. The
// client-visible outcome is checked, and then a probe must still get a normal envelope.
TEST_F(TallySimServer, FaultModesBreakOnlyTheirKind) {
  const std::string groups = make_request("GroupBal", "A & B Traders");
  struct Case {
    const char* mode;
    // What the client sees: no response at all, or a status and whether the
    // body has an envelope and is valid UTF-8.
    bool transport_error;
    int status;
    bool envelope;
    bool utf8;
  };
  // For reset and truncate the client gets no usable response, so the Result is false. Their
  // status, envelope and utf8 fields are never read.
  const Case cases[] = {
      {"http500", false, 500, false, true},
      {"no-envelope", false, 200, false, true},
      {"bad-utf8", false, 200, true, false},
      {"reset", true, 0, false, false},
      {"truncate", true, 0, false, false},
  };
  for (const auto& k : cases) {
    sim_->set_fault("groups", parse_fault(k.mode));
    auto res = post(groups);
    if (k.transport_error) {
      // k.mode is streamed into each assertion so that a failure names the mode that broke.
      EXPECT_FALSE(res) << k.mode;
    } else {
      ASSERT_TRUE(res) << k.mode;
      EXPECT_EQ(res->status, k.status) << k.mode;
      EXPECT_EQ(res->body.find("<ENVELOPE>") != std::string::npos, k.envelope) << k.mode;
      EXPECT_EQ(tarvelo::testing::valid_utf8(res->body), k.utf8) << k.mode;
    }
    // Other kinds are untouched.
    auto probe = post(make_request("C"));
    ASSERT_TRUE(probe) << k.mode;
    EXPECT_NE(probe->body.find("<ENVELOPE>"), std::string::npos) << k.mode;
  }
  // After clear_faults the same group request succeeds again with 200.
  sim_->clear_faults();
  auto ok = post(groups);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

// With after=2 and count=1, the first two matching requests pass, the third fails, and the fault
// is then spent. Posting April through July therefore yields 200, 200, 500, 200.
TEST_F(TallySimServer, AfterAndCountPickWhichRequestsFail) {
  // The third voucher request fails, the others succeed: Tally dying in the
  // middle of a month-by-month fetch and coming back.
  auto set = control("/_sim/fault?kind=vouchers&mode=http500&after=2&count=1");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200);
  std::vector<int> statuses;
  for (int month = 4; month <= 7; ++month) {
    auto res = post(make_request("V", "A & B Traders", Date{2025, month, 1}, Date{2025, month, 28}));
    // -1 records a transport failure so that it still shows up in the vector comparison.
    statuses.push_back(res ? res->status : -1);
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 500, 200}));
  // An unknown mode is refused with 400.
  auto bad = control("/_sim/fault?kind=vouchers&mode=explode");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  auto j = nlohmann::json::parse(httplib::Client("127.0.0.1", port_).Get("/_sim/stats")->body);
  // The faulted count of 1 is June's failed request alone; the refused setup adds nothing to it.
  EXPECT_EQ(j["faulted"], 1);
}

TEST_F(TallySimServer, DelayAndHangHoldTheAnswerAndTheServerRecovers) {
  // delay:300 holds the answer for at least 300 ms and still returns 200.
  sim_->set_fault("companies", parse_fault("delay:300"));
  auto t0 = std::chrono::steady_clock::now();
  auto res = post(make_request("CL"));
  ASSERT_TRUE(res);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_EQ(res->status, 200);

  // With count=1 only one request hangs. The 1-second read timeout makes that post fail.
  sim_->set_fault("companies", parse_fault("hang,count=1"));
  EXPECT_FALSE(post(make_request("CL"), 1));
  // Once the client gave up, the next request is served.
  auto after = post(make_request("CL"), 5);
  ASSERT_TRUE(after);
  EXPECT_NE(after->body.find("<ENVELOPE>"), std::string::npos);
}

TEST_F(TallySimServer, DieStopsServing) {
  // The kind "all" covers every request kind. after=1 lets the first request through, and the
  // second request makes the server die.
  sim_->set_fault("all", parse_fault("die,after=1"));
  ASSERT_TRUE(post(make_request("C")));
  EXPECT_FALSE(post(make_request("CL")));
  // run has returned by itself after dying, so joining here cannot block. died_ is then safe to
  // read.
  thread_.join();
  EXPECT_TRUE(died_);
  EXPECT_FALSE(post(make_request("C"), 1));
  // The joined thread is replaced with an empty one so that TearDown has a joinable thread to
  // join.
  thread_ = std::thread([] {});  // TearDown joins
}

TEST_F(TallySimServer, ClosedCompaniesLeaveTheListAndRefuseRequests) {
  // The company name is URL-encoded: %20 is a space and %26 is the ampersand.
  auto closed = control("/_sim/close?company=A%20%26%20B%20Traders");
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->status, 200);
  auto list = post(make_request("CL"));
  ASSERT_TRUE(list);
  // The list body XML-escapes the ampersand, so the escaped form is what is searched for.
  EXPECT_EQ(list->body.find("A &amp; B Traders"), std::string::npos);
  EXPECT_NE(list->body.find("Kumar Textiles"), std::string::npos);
  auto refused = post(make_request("GroupBal", "A & B Traders"));
  ASSERT_TRUE(refused);
  // A closed company still gets a response, but its body carries a LINEERROR instead of books.
  EXPECT_NE(refused->body.find("<LINEERROR>"), std::string::npos);

  ASSERT_EQ(control("/_sim/open?company=A%20%26%20B%20Traders")->status, 200);
  EXPECT_NE(post(make_request("CL"))->body.find("A &amp; B Traders"), std::string::npos);
  // Closing a company the simulator does not have is answered with 404.
  EXPECT_EQ(control("/_sim/close?company=Nobody")->status, 404);
}

// A year-long voucher request for the first company is checked byte for byte against the
// answer_text computed in-process over both companies. The size assertion is made first, so a
// shrunken answer cannot pass without ever being chunked. The 30-second read timeout allows for
// the size of the answer.
TEST_F(TallySimServer, LargeAnswersArriveWholeInPieces) {
  const Company& c = two_companies()[0];
  const std::string request = make_request("V", c.name, Date{2024, 4, 1}, Date{2025, 3, 31});
  std::string expected = answer_text({&two_companies()[0], &two_companies()[1]}, request);
  ASSERT_GT(expected.size(), 1024u * 1024u) << "the answer should be large enough to be chunked";
  auto res = post(request, 30);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(res->body.size(), expected.size());
  // EXPECT_TRUE around == avoids googletest printing both multi-megabyte strings if they differ.
  EXPECT_TRUE(res->body == expected);
}

// parse_fault_option reads "kind=mode" followed by optional after and count settings, and count is
// -1 when absent. parse_fault reads the mode part alone; a delay takes its milliseconds after a
// colon.
TEST(TallySimFaults, ParsesFaultOptionsAndRefusesNonsense) {
  auto [kind, f] = parse_fault_option("vouchers=reset,after=4");
  EXPECT_EQ(kind, "vouchers");
  EXPECT_EQ(f.mode, FaultSpec::Mode::reset);
  EXPECT_EQ(f.after, 4);
  EXPECT_EQ(f.count, -1);
  auto d = parse_fault("delay:1500,count=2");
  EXPECT_EQ(d.mode, FaultSpec::Mode::delay);
  EXPECT_EQ(d.delay_ms, 1500);
  EXPECT_EQ(d.count, 2);
  // Each string must throw invalid_argument: one lacks a mode, one names an unknown kind, one an
  // unknown mode, one a non-numeric delay, one a negative after, and one an unknown option key.
  for (const char* bad : {"vouchers", "nosuchkind=reset", "vouchers=explode", "vouchers=delay:soon",
                          "vouchers=reset,after=-1", "vouchers=reset,later=2"})
    EXPECT_THROW(parse_fault_option(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace tarvelo::sim
