// How fast the Tally simulator makes books and answers: generating a company
// with about a million voucher lines, its balances, and writing a year's
// voucher answer (the largest answer a sync can ask for). The reference is a
// plain copy of the same answer's bytes, measured in the same run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tally-sim/generator.hpp"
#include "tally-sim/tally_xml.hpp"

using namespace tarvelo;
using namespace tarvelo::sim;

namespace {

template <typename F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  GeneratorOptions o;
  o.name = "Large Books Pvt Ltd";
  o.seed = 3;
  o.ledgers = 2000;
  o.vouchers_per_year = 110000;
  o.stock_items = 500;
  o.today = Date{2026, 3, 31};  // a whole current year

  Company c;
  double gen = seconds([&] { c = generate_company(o); });
  std::size_t lines = 0;
  for (const auto& v : c.vouchers) lines += voucher_lines(v).size();
  std::printf("generate: %zu vouchers, %zu voucher lines, %zu ledgers in %.2fs (%.0f lines/s)\n", c.vouchers.size(),
              lines, c.ledgers.size(), gen, static_cast<double>(lines) / gen);

  BalanceSheet b;
  double bal = seconds([&] { b = compute_balances(c, {Date{2025, 4, 1}, Date{2026, 3, 31}}); });
  std::printf("balances for a year: %.3fs\n", bal);

  std::string request = make_request("V", c.name, Date{2025, 4, 1}, Date{2026, 3, 31});
  std::string answer;
  double write = seconds([&] { answer = answer_text({&c}, request); });
  double mb = static_cast<double>(answer.size()) / (1024.0 * 1024.0);
  std::string copy;
  double ref = seconds([&] {
    copy.resize(answer.size());
    std::memcpy(copy.data(), answer.data(), answer.size());
  });
  std::printf("year voucher answer: %.1f MB in %.2fs (%.0f MB/s); plain copy %.4fs; ratio %.0fx\n", mb, write,
              mb / write, ref, write / (ref > 0 ? ref : 1e-9));

  std::string month = make_request("V", c.name, Date{2025, 4, 1}, Date{2025, 4, 30});
  std::size_t month_bytes = 0;
  double m = seconds([&] { month_bytes = answer_text({&c}, month).size(); });
  std::printf("month voucher answer: %.1f MB in %.3fs\n", static_cast<double>(month_bytes) / (1024.0 * 1024.0), m);
  return copy.size() == answer.size() ? 0 : 1;
}
