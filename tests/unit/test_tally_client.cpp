// The Tally client: envelopes, chunks, open-company detection and discovery.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally/xml_client.hpp"

namespace tarvelo::tally {
namespace {

namespace fs = std::filesystem;

// Checks the exact envelope. &, < and > in the company and CHILDOF text are escaped, while double
// quotes are left as they are. A from/to pair adds the two typed date static variables.
TEST(Envelope, CompanyRequestWithPeriodAndChildOf) {
  CollectionRequest request = collection_request("PrevLedgers", "Ledger", {"Name", "ClosingBalance"});
  request.company = "A & B <Traders> \"Ltd\"";
  request.child_of = "Sales & Service";
  request.from_date = "1-Apr-2024";
  request.to_date = "31-Mar-2025";
  EXPECT_EQ(build_request(request),
            "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
            "<ID>PrevLedgers</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
            "<SVCURRENTCOMPANY>A &amp; B &lt;Traders&gt; \"Ltd\"</SVCURRENTCOMPANY>"
            "<SVFROMDATE TYPE=\"Date\">1-Apr-2024</SVFROMDATE><SVTODATE TYPE=\"Date\">31-Mar-2025</SVTODATE>"
            "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"PrevLedgers\"><TYPE>Ledger</TYPE>"
            "<CHILDOF>Sales &amp; Service</CHILDOF><NATIVEMETHOD>Name</NATIVEMETHOD>"
            "<NATIVEMETHOD>ClosingBalance</NATIVEMETHOD></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(Envelope, UpperCaseHeaderInitializeAndFetch) {
  CollectionRequest request = collection_request("CompanyFY", "Company", {"Name", "StartingFrom", "BooksCloseDate"});
  request.company = "Acme";
  request.fetch = {"A", "B"};
  // upper_case_header puts the request words in capitals, and initialize adds ISINITIALIZE="Yes".
  // The fetch fields are joined with commas after the native methods.
  request.upper_case_header = true;
  request.initialize = true;
  const std::string xml = build_request(request);
  EXPECT_NE(xml.find("<TALLYREQUEST>EXPORT</TALLYREQUEST><TYPE>COLLECTION</TYPE><ID>CompanyFY</ID>"), std::string::npos);
  EXPECT_NE(xml.find("<COLLECTION NAME=\"CompanyFY\" ISINITIALIZE=\"Yes\"><TYPE>Company</TYPE>"), std::string::npos);
  EXPECT_NE(xml.find("<NATIVEMETHOD>Name</NATIVEMETHOD><NATIVEMETHOD>StartingFrom</NATIVEMETHOD>"
                     "<NATIVEMETHOD>BooksCloseDate</NATIVEMETHOD><FETCH>A,B</FETCH></COLLECTION>"),
            std::string::npos);
  // Without dates or child_of, those elements are left out entirely.
  EXPECT_EQ(xml.find("SVFROMDATE"), std::string::npos);
  EXPECT_EQ(xml.find("CHILDOF"), std::string::npos);
}

TEST(Envelope, ProbeHasNoCompany) {
  // With no company set there is no SVCURRENTCOMPANY, and the whole envelope is on one line.
  const std::string xml = build_request(collection_request("C", "Company", {"Name"}));
  EXPECT_EQ(xml.find("SVCURRENTCOMPANY"), std::string::npos);
  EXPECT_EQ(xml.find('\n'), std::string::npos);
}

TEST(Chunks, MonthChunks) {
  // April to March gives twelve chunks, each running from the 1st to the month's last day and
  // labelled "Mon YYYY".
  auto year = _month_chunks("1-Apr-2025", "31-Mar-2026");
  ASSERT_EQ(year.size(), 12u);
  EXPECT_EQ(year.front(), (Chunk{"1-Apr-2025", "30-Apr-2025", "Apr 2025"}));
  EXPECT_EQ(year.back(), (Chunk{"1-Mar-2026", "31-Mar-2026", "Mar 2026"}));

  // The month end follows leap years: 29 Feb in 2024 and 28 Feb in 2025.
  auto leap = _month_chunks("1-Feb-2024", "29-Feb-2024");
  ASSERT_EQ(leap.size(), 1u);
  EXPECT_EQ(leap[0], (Chunk{"1-Feb-2024", "29-Feb-2024", "Feb 2024"}));
  EXPECT_EQ(_month_chunks("1-Feb-2025", "28-Feb-2025")[0].to, "28-Feb-2025");

  // A last bound before the first runs into the 25-chunk cap.
  auto capped = _month_chunks("1-Apr-2025", "31-Mar-2025");
  // Counting 25 months from Apr 2025, that is Apr 2025 plus 24 months, ends at Apr 2027.
  ASSERT_EQ(capped.size(), 25u);
  EXPECT_EQ(capped.back().label, "Apr 2027");

  // Days are ignored: a period inside months is widened to whole months.
  auto widened = _month_chunks("15-Jun-2025", "3-Aug-2025");
  ASSERT_EQ(widened.size(), 3u);
  EXPECT_EQ(widened[0].from, "1-Jun-2025");
  EXPECT_EQ(widened[2].to, "31-Aug-2025");

  // Unknown months: April for the first bound, March for the last.
  auto unknown = _month_chunks("1-apr-2025", "31-XYZ-2026");
  // The defaults, April 2025 to March 2026, make a full year of 12 chunks.
  ASSERT_EQ(unknown.size(), 12u);
  EXPECT_EQ(unknown[0].label, "Apr 2025");
  EXPECT_EQ(unknown[11].label, "Mar 2026");
}

TEST(Chunks, QuarterChunks) {
  // The four three-month quarters follow from the start date alone.
  auto q = _quarter_chunks("1-Apr-2025", "ignored");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0], (Chunk{"1-Apr-2025", "30-Jun-2025", "Q1 (Apr-Jun 2025)"}));
  EXPECT_EQ(q[1], (Chunk{"1-Jul-2025", "30-Sep-2025", "Q2 (Jul-Sep 2025)"}));
  EXPECT_EQ(q[2], (Chunk{"1-Oct-2025", "31-Dec-2025", "Q3 (Oct-Dec 2025)"}));
  EXPECT_EQ(q[3], (Chunk{"1-Jan-2026", "31-Mar-2026", "Q4 (Jan-Mar 2026)"}));
}

// Makes UTF-16LE bytes from ASCII by following each byte with a zero byte. This is right only for
// ASCII input.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(OpenCompanies, NameFromCompanyFileHead) {
  // Short runs are skipped; leading zeros, then "p"s, then blanks are removed.
  std::string head = utf16le("ab") + std::string("\x01\x00", 2) + utf16le("000ppp  Acme & Sons  ") +
                     std::string("\x02\x00", 2) + utf16le("Second run");
  // "ab" is skipped as too short, and the \x01 code unit ends it. The next run loses "000", "ppp"
  // and the outer blanks, which leaves "Acme & Sons". The later run is not used.
  EXPECT_EQ(_company_name_from_file_head(head), "Acme & Sons");
  // A lone surrogate is dropped, joining the characters around it.
  std::string joined = utf16le("Ac") + std::string("\x00\xD8", 2) + utf16le("me Ltd");
  EXPECT_EQ(_company_name_from_file_head(joined), "Acme Ltd");
  EXPECT_EQ(_company_name_from_file_head(utf16le("abcd")), "");
  // Stripping the zeros and p's leaves nothing, so there is no name.
  EXPECT_EQ(_company_name_from_file_head(utf16le("00000ppp")), "");
}

// Builds a fake install: a Tally folder whose tally.ini names the data folder, three company
// folders each with a Company.1800 file, and two of those files held open by this process.
class OpenCompaniesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tarvelo-tally-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Tally");
    fs::create_directories(root_ / "Data" / "10000");
    fs::create_directories(root_ / "Data" / "10001");
    fs::create_directories(root_ / "Data" / "10002");
    // Only the indented "Data=" line points at the real folder. The lowercase key and the later
    // "Data=second" name folders that do not exist, so finding companies shows neither of those
    // was used.
    std::ofstream(root_ / "Tally" / "tally.ini") << "[Tally]\r\n  data=wrong\r\n  Data=" << (root_ / "Data").string()
                                                 << "\r\nData=second\r\n";
    write_company(root_ / "Data" / "10000", "Open One Pvt Ltd");
    write_company(root_ / "Data" / "10001", "Closed Co");
    write_company(root_ / "Data" / "10002", "Open Two & Co");
    // This process stands in for Tally: it holds files of two company folders open.
    held_.emplace_back(root_ / "Data" / "10000" / "Company.1800", std::ios::binary);
    held_.emplace_back(root_ / "Data" / "10002" / "Company.1800", std::ios::binary);
  }
  void TearDown() override {
    held_.clear();
    fs::remove_all(root_);
  }
  static void write_company(const fs::path& folder, const std::string& name) {
    // The file holds the UTF-16LE of "0000p" plus the name, followed by ten zero bytes. The head
    // parser strips the leading 0s and p.
    std::ofstream(folder / "Company.1800", std::ios::binary) << utf16le("0000p" + name) << std::string(10, '\0');
  }
  // Presents this test process as a Tally process whose executable sits in the fake Tally folder,
  // so its open files stand in for Tally's.
  platform::ProcessInfo fake_tally() const {
    platform::ProcessInfo p;
    p.pid = ::getpid();
    p.name = "Tally.exe";
    p.exe = (root_ / "Tally" / "tally.exe").string();
    return p;
  }

  fs::path root_;
  std::vector<std::ifstream> held_;
};

TEST_F(OpenCompaniesFixture, FindsCompaniesWhoseFoldersTheProcessHoldsOpen) {
  // Only folders 10000 and 10002 have files open here, so "Closed Co" is left out. The names are
  // sorted so the check does not depend on folder order.
  auto names = _detect_open_companies(fake_tally());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Open One Pvt Ltd", "Open Two & Co"}));
}

TEST_F(OpenCompaniesFixture, NothingWithoutIniOrDataFolder) {
  platform::ProcessInfo p = fake_tally();
  // An executable in a folder with no tally.ini finds nothing.
  p.exe = (root_ / "Elsewhere" / "tally.exe").string();
  EXPECT_TRUE(_detect_open_companies(p).empty());
  // A tally.ini that points at a missing data folder finds nothing.
  std::ofstream(root_ / "Tally" / "tally.ini") << "Data=" << (root_ / "Missing").string() << "\n";
  EXPECT_TRUE(_detect_open_companies(fake_tally()).empty());
  // An empty executable path finds nothing.
  p.exe.clear();
  EXPECT_TRUE(_detect_open_companies(p).empty());
}

TEST_F(OpenCompaniesFixture, DiscoveryFromProcessList) {
  auto process = [](int pid, const char* name, const char* exe) {
    platform::ProcessInfo p;
    p.pid = pid;
    p.name = name;
    p.exe = exe;
    return p;
  };
  platform::ProcessInfo listening = process(4242, "tally.exe", "/x/TallyPrime/tally.exe");
  platform::ProcessInfo other = process(4343, "TALLY.EXE", "/y/tally.exe");
  platform::ProcessInfo not_tally = process(4444, "tallyx.exe", "");
  // Each entry pairs a pid with a port; 4242 listens on 9000 twice.
  const std::vector<platform::ListeningSocket> sockets = {
      {4242, 9001}, {4242, 9000}, {4242, 9000}, {4343, 9101}, {4444, 9002}};
  Discovery found = _discover_from_processes({listening, other, not_tally, fake_tally()}, sockets, 9000, 9100);
  // 4242's 9001, 9000 and 9000 become the sorted, deduplicated {9000, 9001}. 4343's 9101 lies
  // outside 9000..9100, and 4444's "tallyx.exe" does not count.
  EXPECT_EQ(found.ports, (std::vector<int>{9000, 9001}));
  // 4343 listens outside the range and has no readable install: no companies.
  // The fake Tally serves no HTTP and holds two companies open.
  ASSERT_EQ(found.unreachable.size(), 2u);
  for (const UnreachableCompany& u : found.unreachable) {
    EXPECT_EQ(u.pid, ::getpid());
    EXPECT_EQ(u.tally_instance, "Tally");
    EXPECT_EQ(u.exe, (root_ / "Tally" / "tally.exe").string());
  }
}

// A full path as the first command-line argument is preferred to the resolved executable, which
// keeps the folder a link was started from. A bare "tally.exe" is not a path, so the executable is
// used.
TEST(Discovery, StartedThroughALinkKeepsTheLinkFolder) {
  platform::ProcessInfo p;
  p.pid = 1;
  p.name = "tally.exe";
  p.exe = "/build/tally-sim";
  p.cmdline = {"/opt/Tally1/tally.exe", "--port", "9000"};
  EXPECT_EQ(_executable_path(p), "/opt/Tally1/tally.exe");
  p.cmdline = {"tally.exe"};
  EXPECT_EQ(_executable_path(p), "/build/tally-sim");
}

TEST(Transport, RefusesNonLocalHostsAndClosedPorts) {
  // Only local hosts are accepted: a TEST-NET address and a public host name both throw
  // TallyError.
  EXPECT_THROW(_post_xml(9, "<x/>", 1, "192.0.2.1"), TallyError);
  EXPECT_THROW(_post_xml(9, "<x/>", 1, "example.com"), TallyError);
  // Port 1 on localhost is expected to be closed, so it is not taken for a Tally port.
  EXPECT_FALSE(_is_tally_port(1, "localhost"));
}

}  // namespace
}  // namespace tarvelo::tally
