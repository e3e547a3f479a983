#pragma once
// The bodies of the fuzz targets, shared by the libFuzzer programs (built by
// `make fuzz` with clang) and by the unit tests, which replay every input kept
// under tests/fuzz/regressions/<target>/ through the same function.
//
// Each target feeds one input to a family of readers of hostile text and
// checks what must hold for any input; a broken rule aborts. Errors that the
// readers document (a refused parameter, a bad date) are expected outcomes.
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::fuzz {

// Tally answers: the voucher, ledger, group, closing, master, company-list,
// financial-year and stock (items, categories, godowns, movements) readers,
// and the XML text decoder.
void tally_answers(std::string_view input);

// Amount, quantity and rate texts from Tally, the dates of requests and of
// the store, and the Indian amount formatters over whatever those read.
void numbers_and_dates(std::string_view input);

// A request as the request frame sees it: query string, form body and Cookie
// header (separated by a 0 byte) parsed the way the server parses them, then
// every parameter, cookie and period reader of the frame.
void request_frame(std::string_view input);

// Bytes a client sends on one connection (request lines, headers, bodies
// plain, chunked or multipart, pipelined requests), served by the guarded
// server through a router with a small public form, a signed-in route and a
// page: no route sees more than its limit, and nothing reaches a signed-in
// route's body before the sign-in check.
void connection(std::string_view input);

struct Target {
  const char* name;
  void (*run)(std::string_view input);
};

// Every target, by the name of its folder of kept inputs.
const std::vector<Target>& targets();

}  // namespace tarvelo::fuzz
