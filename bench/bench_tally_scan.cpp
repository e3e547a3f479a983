// Scanning a large voucher answer: the streaming scanner against a full DOM
// parse of the same answer by pugixml.
//
// The answer (about 50 MB, BENCH_SCAN_MB to change) is shaped like a busy
// month of Tally's voucher export: accounting vouchers with their lines in
// ALLLEDGERENTRIES.LIST, invoices with party and tax lines in
// LEDGERENTRIES.LIST and stock lines whose sales ledger sits in a nested
// ACCOUNTINGALLOCATIONS.LIST, and the many bookkeeping elements Tally writes
// around them. Each side runs five times on the same bytes; the best run
// counts. pugixml parses in place (its fastest mode) from a fresh copy whose
// making is not timed; the scanner also extracts every ledger line, the parse
// only builds the tree. Goal: the scanner at least as fast (ratio >= 1).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "tally/xml_scan.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Indian grouping puts a comma before the last three digits and then before every two. 123456789
// paise gives whole = "1234567"; commas fall where left is 5 and 3, so the result is
// "12,34,567.89". -5050 gives "-50.50", and 0 gives "0.00".
std::string amount_text(long paise) {
  // Tally writes amounts with two decimals and Indian grouping.
  bool negative = paise < 0;
  long abs = negative ? -paise : paise;
  std::string whole = std::to_string(abs / 100);
  std::string grouped;
  int n = static_cast<int>(whole.size());
  for (int i = 0; i < n; ++i) {
    grouped.push_back(whole[i]);
    int left = n - i - 1;
    if (left > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) grouped.push_back(',');
  }
  return fmt::format("{}{}.{:02}", negative ? "-" : "", grouped, abs % 100);
}

// Each call draws four random numbers for the GUID parts, ALTERID and MASTERID. The other
// bookkeeping elements are fixed text.
std::string noise(std::mt19937& rng) {
  return fmt::format(
      "<OLDAUDITENTRYIDS.LIST TYPE=\"Number\"><OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS></OLDAUDITENTRYIDS.LIST>"
      "<GUID>5c6e0b2a-{:08x}-4c7e-9f1a-00000000{:04x}</GUID><ALTERID>{}</ALTERID><MASTERID>{}</MASTERID>"
      "<ISOPTIONAL>No</ISOPTIONAL><USEFOREXCISE>No</USEFOREXCISE><ISDELETED>No</ISDELETED>",
      rng(), rng() % 65536, rng() % 100000, rng() % 100000);
}

// The list name is placed in both the opening and closing tags. The whitespace-only bank and bill
// allocation lists and the empty GSTCLASS add bytes that the scanner must step over.
std::string ledger_entry(const char* list, const std::string& ledger, long paise, bool deemed_positive) {
  return fmt::format(
      "<{0}><OLDAUDITENTRYIDS.LIST TYPE=\"Number\"><OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS></OLDAUDITENTRYIDS.LIST>"
      "<LEDGERNAME>{1}</LEDGERNAME><GSTCLASS/><ISDEEMEDPOSITIVE>{2}</ISDEEMEDPOSITIVE><LEDGERFROMITEM>No"
      "</LEDGERFROMITEM><REMOVEZEROENTRIES>No</REMOVEZEROENTRIES><ISPARTYLEDGER>No</ISPARTYLEDGER>"
      "<AMOUNT>{3}</AMOUNT><BANKALLOCATIONS.LIST>       </BANKALLOCATIONS.LIST><BILLALLOCATIONS.LIST>       "
      "</BILLALLOCATIONS.LIST></{0}>",
      list, ledger, deemed_positive ? "Yes" : "No", amount_text(paise));
}

// The fixed seed makes the same bytes on every run of a given build. Vouchers are added until the
// target size is passed, so the answer overshoots by at most one voucher. Party names carry &amp;
// so the answer stays well-formed XML for pugixml.
std::string make_answer(size_t target_bytes) {
  std::mt19937 rng(7);
  const char* parties[] = {"Gupta &amp; Sons", "Sharma Traders", "R.K. Enterprises", "Mehta Brothers", "Jain &amp; Co"};
  const char* items[] = {"LED Bulb 9W", "Copper Wire 1.5mm", "MCB 32A", "Switch Board 8M", "PVC Pipe 1in"};
  std::string x = "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC></DESC><DATA>"
                  "<COLLECTION>\r\n";
  int number = 0;
  while (x.size() < target_bytes) {
    ++number;
    // Numbers 1, 2, 3, 4 become Payment, Receipt, Sales invoice and Receipt: every third voucher
    // is an invoice, and the rest alternate by parity. The day runs 2 to 28 and then 1, all in
    // June 2025.
    const int day = 1 + number % 28;
    const std::string date = fmt::format("202506{:02}", day);
    const std::string party = parties[rng() % 5];
    // The base runs from 10,000 to 5,009,999 paise, that is 100.00 to 50,099.99.
    const long base = 10000 + static_cast<long>(rng() % 5000000);
    if (number % 3 == 0) {
      // Invoice with stock lines.
      const int stock_lines = 1 + static_cast<int>(rng() % 4);
      long total = 0;
      std::string inventory;
      for (int i = 0; i < stock_lines; ++i) {
        // Integer division can leave the total a few paise below base. With base 100,000 and 3
        // lines, each line is 33,333 and the total is 99,999; the tax is 17,999 and the party line
        // is -117,998 ("-1,179.98"). Together with the three sales allocations the voucher sums to
        // zero.
        const long amount = base / stock_lines;
        total += amount;
        inventory += fmt::format(
            "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>{}</STOCKITEMNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
            "<RATE>1,250.00/Nos</RATE><AMOUNT>{}</AMOUNT><ACTUALQTY> 10 Nos</ACTUALQTY><BILLEDQTY> 10 Nos</BILLEDQTY>"
            "<BATCHALLOCATIONS.LIST><GODOWNNAME>Main Location</GODOWNNAME><BATCHNAME>Primary Batch</BATCHNAME>"
            "<AMOUNT>{}</AMOUNT><ACTUALQTY> 10 Nos</ACTUALQTY></BATCHALLOCATIONS.LIST>"
            "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales - Local</LEDGERNAME><ISDEEMEDPOSITIVE>No"
            "</ISDEEMEDPOSITIVE><AMOUNT>{}</AMOUNT></ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>",
            items[rng() % 5], amount_text(amount), amount_text(amount), amount_text(amount));
      }
      const long tax = total * 18 / 100;
      x += fmt::format("<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER REMOTEID=\"r-{0}\" VCHKEY=\"k-{0}\" "
                       "VCHTYPE=\"Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">",
                       number);
      x += noise(rng);
      x += fmt::format("<DATE TYPE=\"Date\">{}</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>"
                       "SI/25-26/{:05}</VOUCHERNUMBER><PARTYLEDGERNAME>{}</PARTYLEDGERNAME><NARRATION>Being goods "
                       "sold</NARRATION>",
                       date, number, party);
      x += ledger_entry("LEDGERENTRIES.LIST", party, -(total + tax), true);
      x += ledger_entry("LEDGERENTRIES.LIST", "Output IGST 18%", tax, false);
      // Numbers divisible by both 3 and 7 (every 21st) get a zero "0.00" Round Off line.
      if (number % 7 == 0) x += ledger_entry("LEDGERENTRIES.LIST", "Round Off", 0, false);
      x += inventory;
    } else {
      const char* type = number % 2 == 0 ? "Receipt" : "Payment";
      x += fmt::format("<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER REMOTEID=\"r-{0}\" VCHKEY=\"k-{0}\" "
                       "VCHTYPE=\"{1}\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">",
                       number, type);
      x += noise(rng);
      x += fmt::format("<DATE TYPE=\"Date\">{}</DATE><VOUCHERTYPENAME>{}</VOUCHERTYPENAME><VOUCHERNUMBER>{}"
                       "</VOUCHERNUMBER><PARTYLEDGERNAME>{}</PARTYLEDGERNAME>",
                       date, type, number, party);
      x += ledger_entry("ALLLEDGERENTRIES.LIST", party, base, false);
      x += ledger_entry("ALLLEDGERENTRIES.LIST", "HDFC Bank", -base, true);
    }
    x += "</VOUCHER></TALLYMESSAGE>\r\n";
  }
  x += "</COLLECTION></DATA></BODY></ENVELOPE>\r\n";
  return x;
}

// Each run returns only its own timed seconds, so setup inside the run (copying, freeing) is left
// out. The smallest of the runs is kept.
template <typename F>
double best_seconds(int runs, F&& run) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) best = std::min(best, run());
  return best;
}

}  // namespace

int main() {
  const char* mb_env = std::getenv("BENCH_SCAN_MB");
  // The size is given in megabytes; the default 50 becomes 52,428,800 bytes.
  const size_t target = static_cast<size_t>(mb_env ? std::atof(mb_env) : 50.0) * 1024 * 1024;
  const std::string answer = make_answer(target);
  const double mb = static_cast<double>(answer.size()) / (1024.0 * 1024.0);

  size_t lines = 0;
  const double scan = best_seconds(5, [&] {
    // A new vector each run keeps lines from earlier runs from piling up, so its growth is part of
    // the timed work.
    std::vector<tarvelo::tally::VoucherLine> out;
    auto start = Clock::now();
    tarvelo::tally::scan_vouchers(answer, out);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    lines = out.size();
    return s;
  });

  size_t nodes = 0;
  const double parse = best_seconds(5, [&] {
    // Parsing in place overwrites the buffer, so each run needs its own copy, made before the
    // clock starts. The document and the copy are freed after the time is taken, so teardown is
    // not counted.
    std::vector<char> copy(answer.begin(), answer.end());
    pugi::xml_document doc;
    auto start = Clock::now();
    pugi::xml_parse_result ok = doc.load_buffer_inplace(copy.data(), copy.size());
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      fmt::print("pugixml failed: {}\n", ok.description());
      std::exit(1);
    }
    // The count of direct children of COLLECTION is printed beside count_vouchers, as a check that
    // both sides saw the same messages.
    nodes = static_cast<size_t>(std::distance(doc.child("ENVELOPE").child("BODY").child("DATA").child("COLLECTION").begin(),
                                              doc.child("ENVELOPE").child("BODY").child("DATA").child("COLLECTION").end()));
    return s;
  });

  fmt::print("Voucher answer: {:.1f} MB, {} vouchers, {} ledger lines found by the scanner ({} messages in the DOM)\n",
             mb, tarvelo::tally::count_vouchers(answer), lines, nodes);
  fmt::print("scanner (extracts lines)   : {:8.1f} MB/s  ({:.3f} s, best of 5)\n", mb / scan, scan);
  fmt::print("pugixml DOM parse in place : {:8.1f} MB/s  ({:.3f} s, best of 5)\n", mb / parse, parse);
  // Above 1 means the scanner was faster. For example, parse 0.40 s against scan 0.25 s gives
  // 1.60.
  fmt::print("ratio scanner / pugixml    : {:8.2f}  (goal >= 1)\n", parse / scan);
  return 0;
}
