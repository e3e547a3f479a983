// The Tally simulator as a program: its command line gives the same books as
// the generator in-process, it serves books files, applies --fault, and works
// when started through a link named tally.exe.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "harness.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/tally_xml.hpp"

namespace tarvelo::itest {
namespace {

// Sends one request body to the root path and returns the reply body. If the connection fails or
// no reply arrives within the 30-second read timeout, it returns an empty string and sets *status
// to -1.
std::string post(int port, const std::string& body, int* status = nullptr) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(30, 0);
  auto res = cli.Post("/", body, "text/xml; charset=utf-8");
  if (status) *status = res ? res->status : -1;
  return res ? res->body : "";
}

// Reads the whole file as text. A file that cannot be opened gives an empty string, so the failure
// messages that append it still print.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TallySimProgram, CommandLineBooksEqualTheGeneratorsInProcess) {
  // Both in-process companies below are built from one option set that differs only in name,
  // mirroring these flags, so the program's answers must equal theirs.
  Simulator sim({"--company", "A & B Traders", "--company", "Kumar Textiles", "--seed", "5", "--ledgers", "70",
                 "--vouchers-per-year", "300", "--stock-items", "10", "--today", "2025-06-15"});
  sim::GeneratorOptions o;
  o.seed = 5;
  o.ledgers = 70;
  o.vouchers_per_year = 300;
  o.stock_items = 10;
  o.today = Date{2025, 6, 15};
  o.name = "A & B Traders";
  sim::Company a = sim::generate_company(o);
  o.name = "Kumar Textiles";
  sim::Company k = sim::generate_company(o);
  std::vector<const sim::Company*> open = {&a, &k};

  EXPECT_NE(sim.output().find("[TALLY-SIM] Serving 2 companies on 127.0.0.1:" + std::to_string(sim.port())),
            std::string::npos)
      << sim.output();
  const std::string requests[] = {
      sim::make_request("CL"),
      sim::make_request("LM", "A & B Traders", {}, {}, "Sundry Debtors"),
      sim::make_request("V", "Kumar Textiles", Date{2025, 4, 1}, Date{2025, 4, 30}),
      sim::make_request("GroupBal", "A & B Traders", Date{2024, 4, 1}, Date{2025, 3, 31}),
  };
  // Each HTTP reply must equal, byte for byte, the in-process answer to the same request text,
  // with the two companies given in the order of the --company flags. The request is printed on a
  // mismatch.
  for (const auto& r : requests) EXPECT_EQ(post(sim.port(), r), sim::answer_text(open, r)) << r;
}

TEST(TallySimProgram, RunsThroughATallyExeLinkWithFaultsFromTheCommandLine) {
  auto dir = make_temp_dir("tally-exe");
  // The link points at the absolute binary path, so it still resolves from inside the temporary
  // directory.
  std::filesystem::create_symlink(std::filesystem::absolute(TALLY_SIM_BIN), dir / "tally.exe");
  int port = free_port();
  // One voucher request succeeds under this fault spec; later voucher requests get HTTP 500. The
  // company request below does not count toward it, as the 200 on the first voucher request shows.
  ChildProcess proc({(dir / "tally.exe").string(), "--port", std::to_string(port), "--sample", "--today",
                     "2025-06-15", "--fault", "vouchers=http500,after=1"},
                    {{"ASAN_OPTIONS", "detect_leaks=0"}}, (dir / "out.txt").string());
  ASSERT_TRUE(wait_for_port(port)) << read_text(dir / "out.txt");
  // The kernel names the process after the link it was started through.
  EXPECT_EQ(read_text("/proc/" + std::to_string(proc.pid()) + "/comm"), "tally.exe\n");

  EXPECT_NE(post(port, sim::make_request("C")).find("<COMPANY NAME=\"Sharma Traders Pvt Ltd\""), std::string::npos);
  int first = 0, second = 0;
  std::string april = sim::make_request("V", "Sharma Traders Pvt Ltd", Date{2025, 4, 1}, Date{2025, 4, 30});
  EXPECT_NE(post(port, april, &first).find("<VOUCHER "), std::string::npos);
  post(port, april, &second);
  EXPECT_EQ(first, 200);
  EXPECT_EQ(second, 500);
  EXPECT_EQ(proc.stop(), 0);
  std::filesystem::remove_all(dir);
}

TEST(TallySimProgram, ServesABooksFileAndRefusesABadOne) {
  auto dir = make_temp_dir("tally-books");
  std::ofstream(dir / "books.json") << R"({"companies": [{
    "name": "Tiny & Co", "today": "2025-05-10",
    "ledgers": [{"name": "Cash", "parent": "Cash-in-Hand", "opening": -5000},
                {"name": "Capital", "parent": "Capital Account", "opening": 5000},
                {"name": "Rent", "parent": "Indirect Expenses"}],
    "vouchers": [{"date": "2025-04-05", "type": "Payment", "number": "1",
                  "lines": [{"ledger": "Rent", "amount": -1200.5}, {"ledger": "Cash", "amount": 1200.5}]}]}]})";
  Simulator sim({"--books", (dir / "books.json").string()});
  std::string lm = post(sim.port(), sim::make_request("LM", "Tiny & Co", {}, {}, "Cash-in-Hand"));
  // Cash opens at -5,000.00 (debit), and the Payment credits it 1,200.50. It therefore closes at
  // -5000 + 1200.5 = -3,799.50, printed with thousands separators and two decimals.
  EXPECT_NE(lm.find("<OPENINGBALANCE TYPE=\"Amount\">-5,000.00</OPENINGBALANCE>"), std::string::npos) << lm;
  EXPECT_NE(lm.find("<CLOSINGBALANCE TYPE=\"Amount\">-3,799.50</CLOSINGBALANCE>"), std::string::npos) << lm;

  // This ledger's parent names a group that does not exist, which must make the program refuse to
  // start.
  std::ofstream(dir / "bad.json") << R"({"companies": [{"name": "X", "ledgers": [{"name": "Y", "parent": "Nowhere"}]}]})";
  int port = free_port();
  ChildProcess bad({TALLY_SIM_BIN, "--port", std::to_string(port), "--books", (dir / "bad.json").string()},
                   {{"ASAN_OPTIONS", "detect_leaks=0"}}, (dir / "bad-out.txt").string());
  // Waits up to 100 × 50 ms = 5 s for the process to exit on its own. Exit status 1 and the named
  // group in its output show the books were refused.
  for (int i = 0; i < 100 && bad.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bad.stop(), 1);
  EXPECT_NE(read_text(dir / "bad-out.txt").find("unknown group \"Nowhere\""), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvelo::itest
