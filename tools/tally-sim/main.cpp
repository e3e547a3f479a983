// tally-sim: a stand-in for TallyPrime's XML-over-HTTP server on machines
// without Tally. Usage: tools/tally-sim/README.md, or `tally-sim --help`.
#include <csignal>
#include <cstdio>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/clock.hpp"
#include "platform/files.hpp"
#include "platform/net.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/sim_server.hpp"

using namespace tarvelo;
using namespace tarvelo::sim;

namespace {

// Points at the running Simulator so on_signal can stop it; each entry point sets it just before
// installing the signal handlers, and it stays null until then.
Simulator* g_simulator = nullptr;

// Polled by run_installation's idle loop when HTTP is off; sig_atomic_t keeps the write from the
// signal handler well defined.
volatile std::sig_atomic_t g_stop_requested = 0;

// Handler for SIGINT and SIGTERM: raises the flag for the idle loop and asks a running simulator
// to stop, which ends run() in either entry point.
void on_signal(int) {
  g_stop_requested = 1;
  if (g_simulator) g_simulator->stop();
}

const char* kUsage =
    "usage: tally-sim [--port N] [--sample] [--company NAME]... [--seed S] [--ledgers N]\n"
    "                 [--vouchers-per-year N] [--stock-items N] [--today YYYY-MM-DD]\n"
    "                 [--books FILE] [--write-books FILE] [--fault KIND=MODE[,after=N][,count=N]]...\n"
    "                 [--verbose]\n"
    "Serves simulated Tally companies on 127.0.0.1:PORT (default 9000). Without --company or\n"
    "--books it serves the sample company. Fault kinds: probe companies company-fy groups\n"
    "ledgers vouchers prev-ledgers masters fy-probe stock-items categories godowns inventory\n"
    "unknown all; modes: delay:MS hang reset http500 no-envelope bad-utf8 truncate die.\n";

// Exit status 2 marks a bad command line, apart from status 1 for failures to load, write or
// listen.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "tally-sim: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

// Accepts only a base-10 whole number in [0, max]: an empty value, trailing text such as "12x", a
// negative number or anything over max ends with usage. Example: "--port 70000" fails because max
// is 65535.
long number_arg(const std::string& option, const std::string& value, long max) {
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || n < 0 || n > max) usage_error(option + " needs a whole number from 0 to " + std::to_string(max));
  return n;
}

}  // namespace

// Run as an installation's Tally: started without options in a folder holding
// "tally.ini" (as a shadow's working folder does). HTTP only when
// "Client Server" is Both or Server, on "ServerPort"; the companies are the
// folders of "Data=" holding books.json (an optional "signin" file of two
// lines, user and password, guards /_sim/load); none is open at start.
int run_installation() {
  // Without tally.ini the stream is failed, the loop reads nothing and the defaults stand: port
  // 9000, no Data folder and HTTP off.
  std::ifstream ini("tally.ini");
  std::string line, client_server, data;
  int port = 9000;
  auto trim = [](std::string t) {
    const char* blanks = " \t\r\n";
    size_t b = t.find_first_not_of(blanks);
    return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(blanks) - b + 1);
  };
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // Each line splits at its first '='; keys are compared after trimming and lowering, so "
  // ServerPort = 9001" sets the port. A later ServerPort line wins, but only the first Data line
  // counts.
  while (std::getline(ini, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = lower(trim(line.substr(0, eq))), value = trim(line.substr(eq + 1));
    if (key == "client server") client_server = lower(value);
    else if (key == "serverport") port = std::atoi(value.c_str());
    else if (key == "data" && data.empty()) data = value;
  }
  std::vector<Company> companies;
  // Settings per loaded company, kept here because the companies are moved into the Simulator
  // before these can be applied.
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> guards;  // name, user, password, file
  std::error_code ec;
  // Filesystem errors land in ec instead of throwing, so a missing or unreadable Data folder just
  // gives no companies.
  if (!data.empty() && std::filesystem::is_directory(data, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(data, ec)) {
      auto books = entry.path() / "books.json";
      if (!std::filesystem::exists(books, ec)) continue;
      // A books.json that fails to load is reported and skipped; the other folders still load.
      try {
        for (auto& company : load_books_file(books.string())) {
          std::string user, password;
          std::ifstream signin(entry.path() / "signin");
          // Each company from one books.json shares that folder's signin; a file with fewer than
          // two lines leaves the company unguarded.
          if (signin && std::getline(signin, user) && std::getline(signin, password)) {
            user = trim(user), password = trim(password);
          } else {
            user.clear(), password.clear();
          }
          guards.emplace_back(company.name, user, password, (entry.path() / "Company.1800").string());
          companies.push_back(std::move(company));
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tally-sim: %s: %s\n", books.string().c_str(), e.what());
      }
    }
  }
  Simulator simulator(std::move(companies));
  for (const auto& [name, user, password, file] : guards) {
    // Every company starts closed; a sign-in is set only when the signin file gave a non-empty
    // user or password.
    simulator.set_open(name, false);
    if (!user.empty() || !password.empty()) simulator.set_sign_in(name, user, password);
    simulator.set_company_file(name, file);
  }
  g_simulator = &simulator;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  platform::ignore_broken_pipes();
  // Any other value, a missing key included, keeps HTTP off: the process idles until SIGINT or
  // SIGTERM and then exits with 0.
  if (client_server != "both" && client_server != "server") {
    std::printf("[TALLY-SIM] HTTP server off (Client Server=%s); %zu companies in %s\n", client_server.c_str(),
                simulator.companies().size(), data.c_str());
    std::fflush(stdout);
    while (!g_stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }
  // A listen failure, such as a port already in use, ends with status 1 before anything is served.
  try {
    simulator.listen(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tally-sim: %s\n", e.what());
    return 1;
  }
  std::printf("[TALLY-SIM] Serving %zu companies on 127.0.0.1:%d (none open)\n", simulator.companies().size(),
              simulator.port());
  std::fflush(stdout);
  simulator.run();
  return 0;
}

int main(int argc, char** argv) {
  try {
    // Runs before today() is read below, so the default --today follows the clock set up from the
    // environment; a bad setting there is a usage error.
    clock::init_from_environment();
  } catch (const std::exception& e) {
    usage_error(e.what());
  }
  int port = 9000;
  bool sample = false, verbose = false;
  std::vector<std::string> company_names;
  std::string books_file, write_books;
  GeneratorOptions gen;
  gen.today = today();
  std::vector<std::pair<std::string, FaultSpec>> faults;

  std::vector<std::string> args = platform::program_arguments(argc, argv);
  // Drops the program name. Only a bare command line in a folder with tally.ini runs as an
  // installation; any option selects command-line mode.
  args.erase(args.begin());
  if (args.empty() && std::filesystem::exists("tally.ini")) return run_installation();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument and advances i, so the loop does not read the value as an option;
    // a missing value is a usage error.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) usage_error(a + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--port") {
      port = static_cast<int>(number_arg(a, value(), 65535));
    } else if (a == "--sample") {
      sample = true;
    } else if (a == "--company") {
      company_names.push_back(value());
      if (company_names.back().empty()) usage_error("--company needs a non-empty name");
    } else if (a == "--seed") {
      gen.seed = static_cast<std::uint64_t>(number_arg(a, value(), 2147483647L));
    } else if (a == "--ledgers") {
      gen.ledgers = static_cast<int>(number_arg(a, value(), 1000000));
    } else if (a == "--vouchers-per-year") {
      gen.vouchers_per_year = static_cast<int>(number_arg(a, value(), 10000000));
    } else if (a == "--stock-items") {
      gen.stock_items = static_cast<int>(number_arg(a, value(), 1000000));
    } else if (a == "--today") {
      auto d = Date::parse(value());
      if (!d) usage_error("--today needs a date YYYY-MM-DD");
      gen.today = *d;
    } else if (a == "--books") {
      books_file = value();
    } else if (a == "--write-books") {
      write_books = value();
    } else if (a == "--fault") {
      try {
        faults.push_back(parse_fault_option(value()));
      } catch (const std::invalid_argument& e) {
        usage_error(e.what());
      }
    } else if (a == "--verbose") {
      verbose = true;
    } else {
      usage_error("unknown option " + a);
    }
  }

  // Companies are gathered in order: the --books file, then the sample, then one generated company
  // per --company, each with the shared options but its own name.
  std::vector<Company> companies;
  try {
    if (!books_file.empty()) companies = load_books_file(books_file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tally-sim: %s\n", e.what());
    return 1;
  }
  // The sample is added for --sample, or when neither --books nor --company gave a company, so a
  // books file holding no companies still serves the sample.
  if (sample || (companies.empty() && company_names.empty()))
    companies.push_back(generate_company(sample_options(gen.today)));
  for (const auto& name : company_names) {
    GeneratorOptions o = gen;
    o.name = name;
    companies.push_back(generate_company(o));
  }
  // Pairwise check across all sources: for example, --sample with --company "Sharma Traders Pvt
  // Ltd" repeats the sample's name and ends with usage.
  for (std::size_t i = 0; i < companies.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (companies[i].name == companies[k].name) usage_error("two companies named \"" + companies[i].name + "\"");

  // Writes the books and exits without serving, so --port, --fault and --verbose have no effect;
  // the stream is checked after writing, catching a failed open as well as a failed write.
  if (!write_books.empty()) {
    std::ofstream out(write_books);
    out << books_to_json(companies).dump(1) << "\n";
    if (!out) {
      std::fprintf(stderr, "tally-sim: cannot write %s\n", write_books.c_str());
      return 1;
    }
    std::printf("[TALLY-SIM] Wrote %zu companies to %s\n", companies.size(), write_books.c_str());
    return 0;
  }

  Simulator simulator(std::move(companies));
  simulator.set_verbose(verbose);
  // Faults are set before listening, so they apply from the first request.
  for (const auto& [kind, spec] : faults) simulator.set_fault(kind, spec);
  try {
    simulator.listen(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tally-sim: %s\n", e.what());
    return 1;
  }
  // Handlers are installed only after listen succeeds; a signal during generation or loading keeps
  // its default action.
  g_simulator = &simulator;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  platform::ignore_broken_pipes();
  std::printf("[TALLY-SIM] Serving %zu companies on 127.0.0.1:%d\n", simulator.companies().size(), simulator.port());
  std::fflush(stdout);
  // run() reports whether a die fault ended it; either way the exit status is 0.
  bool died = simulator.run();
  std::printf(died ? "[TALLY-SIM] Stopped by a die fault\n" : "[TALLY-SIM] Stopped\n");
  return 0;
}
