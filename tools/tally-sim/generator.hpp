#pragma once
// Deterministic books for the Tally simulator.
//
// The same options always give the same books (byte for byte in every
// answer): the random stream is seeded from the seed and the company's name,
// so two companies generated with one seed still differ. The books cover two
// financial years: the previous one in full and the current one from 1 April
// up to `today`, with vouchers spread evenly over the days at the rate of
// `vouchers_per_year`. Every voucher balances (its lines sum to 0), stock
// never goes below zero, and all balances are derived from the vouchers
// (books.hpp), so closings always agree with openings plus lines.
//
// The company is a going trading concern run to a plan drawn from the seed:
// gross margin about 20-32% and net margin 3-11% in both years, sales growing
// 2-16% on the same days of the previous year, stock of 55-85 days of cost
// of sales bought back as it runs low, debtors paying within weeks (one in
// eight months late), creditors paid within weeks, two current accounts kept
// in credit and an overdraft account drawn on when they run low, GST at 5,
// 12 and 18%, and salaries, rent and freight as the biggest cost heads.
// Sales are sized to follow the plan and expenses build up as shares of the
// planned sales, so the margins hold over any part of a year and for small
// books too.
//
// The books use Tally's standard groups plus one user group ("Office
// Expenses" under "Indirect Expenses"), GST ledgers (CGST/SGST within the
// state, IGST across states), voucher types Sales, Purchase, Payment,
// Receipt, Journal and Contra, and a few names that need escaping or are not
// ASCII ("Gupta & Sons", "Mehta Agencies <Old A/c>", "Sharma's Kitchen",
// "\"Shree\" Balaji Stores", Devanagari names).
#include <cstdint>
#include <string>

#include "tally-sim/books.hpp"

namespace tarvelo::sim {

struct GeneratorOptions {
  std::string name = "Sharma Traders Pvt Ltd";
  std::uint64_t seed = 1;
  // Total ledgers; the 42 fixed ledgers (banks and the overdraft, GST, sales,
  // expenses, ...)
  // come first and parties (60% debtors) fill the rest. There are always at
  // least 4 debtors and 3 creditors (the names that need escaping), so any
  // value below 49 gives 49 ledgers.
  int ledgers = 60;
  int vouchers_per_year = 1200;
  int stock_items = 25;  // 0 gives a company without inventory
  Date today = Date{2025, 6, 15};
};

Company generate_company(const GeneratorOptions& options);

// The sample company of `tally-sim --sample`: "Sharma Traders Pvt Ltd",
// 80 ledgers, 1,500 vouchers a year, 30 stock items, seed 2025.
GeneratorOptions sample_options(Date today);

}  // namespace tarvelo::sim
