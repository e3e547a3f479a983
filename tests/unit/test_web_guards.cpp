// The request guards in front of every route: which Host names this server
// answers to, and how many connections one address may hold.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "web/guarded_server.hpp"
#include "web/host_names.hpp"

namespace tarvelo::web {
namespace {

TEST(HostNames, TheHostPartOfAHeader) {
  struct Case {
    const char* header;
    std::optional<std::string> host;
  } cases[] = {
      {"localhost", "localhost"},
      {"LocalHost:8050", "localhost"},
      {" tarvelo.example. ", "tarvelo.example"},
      {"127.0.0.1:8050", "127.0.0.1"},
      {"[::1]:8050", "::1"},
      {"[::1]", "::1"},
      {"[fe80::1%25eth0]", "fe80::1%25eth0"},
      {"", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"localhost:http", std::nullopt},
      {"localhost:", std::nullopt},
      {"local host", std::nullopt},
      {"evil.example/x", std::nullopt},
      {"::1", std::nullopt},  // an IPv6 address must come in brackets
  };
  for (const Case& c : cases) EXPECT_EQ(host_name_of(c.header), c.host) << c.header;
}

TEST(HostNames, LoopbackByAddressAndServedNamesOnly) {
  const std::vector<std::string> served = {"ca-office", "192.168.1.20", "reports.firm.example"};
  struct Case {
    const char* name;
    bool served;
  } cases[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"ca-office", true},
      {"192.168.1.20", true},
      {"reports.firm.example", true},
      {"127.0.0.1.nip.io", false},  // a domain that merely starts like loopback
      {"localhost.example", false},
      {"192.168.1.21", false},
      {"firm.example", false},
      {"attacker.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_this_server(c.name, served), c.served) << c.name;
}

TEST(HostNames, TheMachinesOwnNamesAreServed) {
  std::vector<std::string> names = served_host_names();
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_TRUE(host_allowed(name.find(':') == std::string::npos ? name : "[" + name + "]", true)) << name;
  }
  EXPECT_TRUE(host_allowed("", false));  // no Host at all (HTTP/1.0)
  EXPECT_FALSE(host_allowed("", true));
  EXPECT_FALSE(host_allowed("attacker.example", true));
}

TEST(ConnectionCounts, EachAddressUpToTheCeiling) {
  ConnectionCounts counts(2);
  EXPECT_TRUE(counts.try_open("10.0.0.1"));
  EXPECT_TRUE(counts.try_open("10.0.0.1"));
  EXPECT_FALSE(counts.try_open("10.0.0.1"));
  EXPECT_TRUE(counts.try_open("10.0.0.2"));  // another address is untouched
  EXPECT_EQ(counts.open_count("10.0.0.1"), 2u);
  counts.close("10.0.0.1");
  EXPECT_TRUE(counts.try_open("10.0.0.1"));
  counts.close("10.0.0.2");
  EXPECT_EQ(counts.open_count("10.0.0.2"), 0u);
  counts.close("10.0.0.9");  // never opened: nothing changes
  EXPECT_EQ(counts.open_count("10.0.0.9"), 0u);
}

}  // namespace
}  // namespace tarvelo::web
