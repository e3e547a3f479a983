// Shadow Tally instances: the copied tally.ini, the password scramble and the
// detection of installations.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "tally/shadows.hpp"

namespace tarvelo::tally {
namespace {

// Each case turns an installation's ini text into the shadow's text for port 9100 and folder dir.
// Client Server, ServerPort and ShowDashboardOnCompanyLoad are forced to Both, 9100 and No. A
// missing key is appended as a line break, the pair, then another line break, so "Data=/opt/Data"
// with no final newline gains "\nClient Server=Both\n", then "\nServerPort=9100\n", then the
// third. TDL lines become empty, User TDL becomes No, Config and Export Path take dir, and lines
// such as Data pass through unchanged.
TEST(ShadowConfig, RewritesOnlyTheKeysOfAShadow) {
  const std::string dir = "/data/Tarvelo/Shadows/shadow_9100";
  // name labels a failing case; installation is the input text and shadow the exact expected
  // output.
  struct Case {
    const char* name;
    std::string installation;
    std::string shadow;
  } cases[] = {
      {"missing keys are appended, each after a line break",
       "[Tally]\nData=/opt/Data",
       "[Tally]\nData=/opt/Data\nClient Server=Both\n\nServerPort=9100\n\nShowDashboardOnCompanyLoad=No\n"},
      {"present keys are rewritten in place, any case, blanks around =",
       "client server = None\nSERVERPORT=9000\nShowDashboardOnCompanyLoad = Yes\n",
       "Client Server=Both\nServerPort=9100\nShowDashboardOnCompanyLoad=No\n"},
      {"TDL lines empty, User TDL off, folders point at the shadow",
       "Client Server=Server\nServerPort=9000\nShowDashboardOnCompanyLoad=No\nTDL=C:\\tdl\\a.tdl\nUser TDL = Yes\n"
       "Config = C:\\Tally\nExport Path=C:\\Exports\nData=C:\\Data\n",
       "Client Server=Both\nServerPort=9100\nShowDashboardOnCompanyLoad=No\n\nUser TDL=No\nConfig=" + dir +
           "\nExport Path=" + dir + "\nData=C:\\Data\n"},
      {"a TDL line with a blank before = is not the TDL key",
       "Client Server=Both\nServerPort=1\nShowDashboardOnCompanyLoad=No\nTDL =x\n",
       "Client Server=Both\nServerPort=9100\nShowDashboardOnCompanyLoad=No\nTDL =x\n"},
      {"Windows line ends stay; undecodable bytes are dropped",
       "Client Server=None\r\nServerPort=9000\r\nShowDashboardOnCompanyLoad=No\r\nName=Caf\xe9 \xc3\xa9\r\n",
       "Client Server=Both\r\nServerPort=9100\r\nShowDashboardOnCompanyLoad=No\r\nName=Caf \xc3\xa9\r\n"},
  };
  // Keys are matched in different ways: "client server = None" is rewritten despite its case and
  // blanks, but "TDL =x" is left as it is. Line ends are kept as found, CRLF included. A lone byte
  // that is no valid UTF-8 is removed, while the valid two-byte sequence after it stays.
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to any failure inside this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shadow_ini_text(c.installation, 9100, dir), c.shadow);
  }
}

// "Data = /blank-before" is passed over because of the blank before =. "  DATA= /srv/tally data  "
// counts despite its leading blanks and upper case; its value is trimmed at both ends but keeps
// the inner blank, and the later "Data=/other" is never reached.
TEST(ShadowConfig, DataFolderIsTheFirstDataLine) {
  EXPECT_EQ(ini_data_folder("[Tally]\nData = /blank-before\n  DATA= /srv/tally data  \nData=/other\n"),
            "/srv/tally data");
  // Text with no Data line gives no folder at all, not an empty string.
  EXPECT_EQ(ini_data_folder("Config=/x\n"), std::nullopt);
}

TEST(PasswordScramble, ReadsBackOnTheSameKeyOnly) {
  // Worked independently: UTF-8 bytes XOR SHA-256("machine-key"), in Base64.
  EXPECT_EQ(scramble_with_key("पासवर्ड ok", "machine-key"), "502JilZBootbtBKgz+vnV5oYjf152k0I");
  // The 100-byte password is longer than the 32 bytes of a SHA-256 digest, so the round trip also
  // covers passwords longer than the key. The empty password must come back empty.
  for (const std::string& password : std::vector<std::string>{"", "secret", "पासवर्ड ok", std::string(100, 'x')}) {
    EXPECT_EQ(unscramble_with_key(scramble_with_key(password, "machine-key"), "machine-key"), password);
    // encrypt_password and decrypt_password take no key argument; only their round trip on this
    // machine is checked.
    EXPECT_EQ(decrypt_password(encrypt_password(password)), password);
  }
  // Another machine's key gives bytes that are no UTF-8 text, or not the password.
  auto other = unscramble_with_key(scramble_with_key("पासवर्ड ok", "machine-key"), "another-machine");
  // The result may be nullopt or some other text, so the test only requires that it is not the
  // password.
  EXPECT_NE(other, std::optional<std::string>("पासवर्ड ok"));
  // Input that is no Base64 is reported as nullopt rather than thrown.
  EXPECT_EQ(unscramble_with_key("not base64!", "machine-key"), std::nullopt);
}

TEST(ShadowDetection, FindsInstallationsByFolderNameWithTheirDataFolder) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs from sharing a folder.
  fs::path root = fs::temp_directory_path() / ("tarvelo-tally-roots-" + std::to_string(platform::current_pid()));
  // Clears whatever an earlier run with the same id left behind.
  fs::remove_all(root);
  // make creates one candidate folder. It adds a tally.exe file when exe is set, and a tally.ini
  // only when ini is non-empty.
  auto make = [&](const std::string& folder, bool exe, const std::string& ini) {
    fs::create_directories(root / folder);
    if (exe) std::ofstream(root / folder / "tally.exe") << "#!/bin/sh\n";
    if (!ini.empty()) std::ofstream(root / folder / "tally.ini") << ini;
  };
  make("TallyPrime", true, "[Tally]\nData=/srv/data\n");
  make("TallyPrime Edit Log", true, "");
  make("TallyPrime 4.1", false, "Data=/x\n");
  make("TallyPrimeServer", true, "Data=/y\n");
  make("Other", true, "Data=/z\n");
  // On Windows the root begins with a drive letter and its colon: the list is split as PATH is.
  platform::set_environment("TARVELO_TALLY_ROOTS",
                            platform::path_to_utf8(root.parent_path() / "nonexistent") + platform::kFolderListSeparator +
                                platform::path_to_utf8(root));
  // The missing root listed first is passed over without an error.
  auto found = ShadowInstanceManager::get_instance().detect_tally_installations();
  // The variable is unset before the assertions, so a failed ASSERT_EQ, which returns at once,
  // cannot leave it set for later tests.
  platform::unset_environment("TARVELO_TALLY_ROOTS");
  // Three of the five folders are left out: the one without tally.exe, and the two whose names
  // differ even though they have an exe and an ini. The folder without tally.ini is still found.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "TallyPrime");
  EXPECT_EQ(found[0].exe_path, (root / "TallyPrime" / "tally.exe").string());
  // data_path is the Data value read from that folder's tally.ini.
  EXPECT_EQ(found[0].data_path, std::optional<std::string>("/srv/data"));
  EXPECT_EQ(found[1].name, "TallyPrime Edit Log");
  // A missing tally.ini means no data folder, not a failed detection.
  EXPECT_EQ(found[1].data_path, std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarvelo::tally
