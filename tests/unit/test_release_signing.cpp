// Release versions, signatures and archive checks.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "releases/archive.hpp"
#include "releases/signing.hpp"
#include "releases/version.hpp"
#include "zip_fixture.hpp"

namespace tarvelo::releases {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;

// Leading zeros and nine-digit parts are accepted. Refused: wrong part counts, empty parts,
// suffixes, letters, path-like text, leading whitespace and a trailing newline. A first part of
// 1000000000 is refused while 999999999 passes, which pins the upper bound of a part.
TEST(ReleaseVersion, ParsesOnlyThreeRunsOfDigits) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"1.1.6", true},          {"0.0.0", true},     {"999999999.1.2", true}, {"01.2.3", true},
      {"1.2", false},           {"1.2.3.4", false},  {"1..2", false},         {"../../x", false},
      {"1.2.0-beta", false},    {"", false},         {"1.2.", false},         {".1.2", false},
      {"1000000000.0.0", false}, {" 1.2.3", false},  {"1.2.3\n", false},      {"a.b.c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << c.text;
  }
  // version_or_zero drops leading zeros from each part, and it yields 0.0.0 for any text
  // parse_version refuses.
  EXPECT_EQ(version_text(version_or_zero("01.002.3")), "1.2.3");
  EXPECT_EQ(version_text(version_or_zero("../../x")), "0.0.0");
}

// Parts compare as numbers, not as text, so 1.1.10 beats 1.1.9 and 1.2.0 is older than 1.10.0.
// Text that does not parse, on either side, acts as 0.0.0. That is why "abc" is not newer than
// 0.0.1, 0.0.1 is newer than "abc", and 1.0.0 is newer than the out-of-range 1000000000.0.0.
TEST(ReleaseVersion, ComparesNumberByNumber) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.1.10", "1.1.9", true},  {"1.1.9", "1.1.10", false}, {"1.1.6", "1.1.6", false},
      {"2.0.0", "1.99.99", true}, {"1.2.0", "1.10.0", false}, {"abc", "0.0.1", false},
      {"0.0.1", "abc", true},     {"1..2", "0.0.0", false},   {"1.0.0", "1000000000.0.0", true},
      {"10.0.0", "9.9.9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

// Fixture that gives each test its own empty scratch folder under the system temp directory and
// deletes it after the test.
class ReleaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique to each test and run. The remove_all
    // before create_directories clears anything an earlier crashed run left at the same path.
    dir_ = fs::temp_directory_path() / ("tarvelo-release-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Joins a file name onto the scratch folder and returns it as a string for the release
  // functions.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(ReleaseFiles, SignatureHoldsOnlyForTheSignedFactsAndKey) {
  KeyPair key = generate_key_pair();
  KeyPair other = generate_key_pair();
  testing::write_zip(path("a.zip"), testing::release_entries());
  // measure_file fills in the file's size and its SHA-256 digest as hex. The version is set
  // afterwards, and the cases below show the signature covers it as well.
  ReleaseFacts facts = measure_file(path("a.zip"));
  facts.version = "1.2.3";
  EXPECT_EQ(facts.size, fs::file_size(path("a.zip")));
  // The digest is held as 64 hex characters, two per byte of a 32-byte SHA-256.
  EXPECT_EQ(facts.sha256.size(), 64u);
  std::string signature = sign_release(facts, key.private_pem);

  ReleaseFacts changed_byte = facts;
  // Writes '1' when the digit was already '0' and '0' otherwise, so the digest changes whatever it
  // held.
  changed_byte.sha256[10] = changed_byte.sha256[10] == '0' ? '1' : '0';
  ReleaseFacts other_version = facts;
  other_version.version = "1.2.4";
  ReleaseFacts other_size = facts;
  other_size.size += 1;
  struct Case {
    const char* what;
    ReleaseFacts facts;
    std::string signature;
    std::string public_key;
    std::optional<std::string> problem;
  };
  // Any altered fact, or the wrong public key, gives the same mismatch message. A 44-character
  // truncation and a string of non-Base64 characters are refused for their form before any check.
  // An empty key is refused as not an Ed25519 key. Only the untouched case returns nullopt.
  const Case cases[] = {
      {"good", facts, signature, key.public_pem, std::nullopt},
      {"a byte changed", changed_byte, signature, key.public_pem, "signature does not match"},
      {"other version", other_version, signature, key.public_pem, "signature does not match"},
      {"other size", other_size, signature, key.public_pem, "signature does not match"},
      {"other key", facts, signature, other.public_pem, "signature does not match"},
      {"short Base64", facts, signature.substr(0, 44), key.public_pem, "signature is not 64 bytes of Base64"},
      {"not Base64", facts, std::string(88, '!'), key.public_pem, "signature is not 64 bytes of Base64"},
      {"no key", facts, signature, "", "release key is not an Ed25519 public key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signature_problem(c.facts, c.signature, c.public_key), c.problem) << c.what;
  }
  // sign_release needs the private PEM, and handing it the public one throws SigningError.
  EXPECT_THROW(sign_release(facts, key.public_pem), SigningError);
}

TEST_F(ReleaseFiles, SignatureFileRoundTripsAndRefusesMalformedOnes) {
  KeyPair key = generate_key_pair();
  // The facts are version, hex digest and size, in that order. The signature starts empty and is
  // filled in by sign_release on the next line.
  SignatureFile file{{"1.1.10", std::string(64, 'a'), 12345}, ""};
  file.signature = sign_release(file.facts, key.private_pem);
  // The text form must carry every fact and the signature unchanged, and the parsed facts must
  // still verify under the same key.
  SignatureFile back = parse_signature_file(signature_file_text(file));
  EXPECT_EQ(back.facts.version, "1.1.10");
  EXPECT_EQ(back.facts.size, 12345u);
  EXPECT_EQ(back.signature, file.signature);
  EXPECT_FALSE(signature_problem(back.facts, back.signature, key.public_pem).has_value());

  // Both strings come already quoted as JSON values, so each malformed text below can differ from
  // a valid file in one field.
  const std::string sig = "\"" + file.signature + "\"";
  const std::string hex = "\"" + std::string(64, 'a') + "\"";
  // In order: text that is not JSON, a JSON array, no version field, a path-like version, a short
  // uppercase digest, a size given as a string, a negative size, a fractional size, a signature
  // too short to be 64 bytes, and a numeric version. Each one must throw SigningError.
  const std::string malformed[] = {
      "not json",
      "[]",
      "{\"sha256\":" + hex + ",\"size\":1,\"signature\":" + sig + "}",
      "{\"version\":\"../x\",\"sha256\":" + hex + ",\"size\":1,\"signature\":" + sig + "}",
      "{\"version\":\"1.2.3\",\"sha256\":\"ABC\",\"size\":1,\"signature\":" + sig + "}",
      "{\"version\":\"1.2.3\",\"sha256\":" + hex + ",\"size\":\"1\",\"signature\":" + sig + "}",
      "{\"version\":\"1.2.3\",\"sha256\":" + hex + ",\"size\":-1,\"signature\":" + sig + "}",
      "{\"version\":\"1.2.3\",\"sha256\":" + hex + ",\"size\":1.5,\"signature\":" + sig + "}",
      "{\"version\":\"1.2.3\",\"sha256\":" + hex + ",\"size\":1,\"signature\":\"QUJD\"}",
      "{\"version\":1,\"sha256\":" + hex + ",\"size\":1,\"signature\":" + sig + "}",
  };
  for (const std::string& text : malformed) {
    EXPECT_THROW(parse_signature_file(text), SigningError) << text;
  }
}

TEST_F(ReleaseFiles, ArchiveChecksRefuseUnsafeOrDamagedArchivesAndWriteNothing) {
  // Appends one entry to the standard release entries, so each case differs from the sound archive
  // by one entry.
  auto with = [](ZipEntry extra) {
    auto entries = testing::release_entries();
    entries.push_back(extra);
    return entries;
  };
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* problem;  // part of the reason; empty for a sound archive
  };
  // The optional third ZipEntry field is a Unix mode: 0120777 marks a symbolic link and 0100755 an
  // executable regular file. The last three cases show the program must be an entry named exactly
  // tarvelo at the top level, next to an _internal/ folder.
  const std::vector<Case> cases = {
      {"sound", testing::release_entries(), ""},
      {"absolute", with({"/etc/cron.d/x", "x"}), "unsafe entry name"},
      {"drive letter", with({"C:evil.txt", "x"}), "unsafe entry name"},
      {"backslash", with({"_internal\\..\\x", "x"}), "unsafe entry name"},
      {"dot-dot", with({"_internal/../../x", "x"}), "unsafe entry name"},
      {"dot-dot alone", with({"..", "x"}), "unsafe entry name"},
      {"symbolic link", with({"_internal/link", "/etc/passwd", 0120777}), "symbolic link entry"},
      {"no program", {{"_internal/a.txt", "a"}, {"Tarvelo.exe.txt", "x"}}, "no program 'tarvelo'"},
      {"program in a folder", {{"x/tarvelo", "a"}, {"_internal/a.txt", "a"}}, "no program 'tarvelo'"},
      {"no _internal", {{"tarvelo", "a", 0100755}}, "no '_internal/' folder"},
  };
  for (const Case& c : cases) {
    testing::write_zip(path("c.zip"), c.entries);
    auto problem = archive_problem(path("c.zip"));
    // For the sound archive only the absence of a problem is checked.
    // ExtractKeepsTheExecuteBitAndNeverSetId extracts the same entries.
    if (std::string(c.problem).empty()) {
      EXPECT_FALSE(problem.has_value()) << c.what << ": " << problem.value_or("");
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << c.what;
    // A substring match lets the reason carry extra detail, such as the offending entry name.
    EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
    // extract_archive must refuse every archive that archive_problem refuses, and it must not even
    // create the output folder.
    EXPECT_THROW(extract_archive(path("c.zip"), path("out")), std::runtime_error) << c.what;
    EXPECT_FALSE(fs::exists(path("out"))) << c.what;
  }

  // The program text is passed in so damage_stored_bytes can find those bytes inside the stored
  // data and alter them. The archive still opens, but that entry no longer matches its stored
  // checksum.
  testing::write_zip(path("crc.zip"), testing::release_entries("#!/bin/sh\necho a damaged program\n"));
  testing::damage_stored_bytes(path("crc.zip"), "a damaged program");
  auto problem = archive_problem(path("crc.zip"));
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("entry 'tarvelo' fails its integrity check"), std::string::npos) << *problem;
  EXPECT_THROW(extract_archive(path("crc.zip"), path("out")), std::runtime_error);
  EXPECT_FALSE(fs::exists(path("out")));

  // A file that is not a ZIP at all gets a reason back instead of an exception.
  testing::write_bytes(path("junk.zip"), "this is no archive");
  ASSERT_TRUE(archive_problem(path("junk.zip")).has_value());
  EXPECT_NE(archive_problem(path("junk.zip"))->find("not a readable ZIP archive"), std::string::npos);
}

// A Windows build ships Tarvelo.exe instead of tarvelo. kAnyPlatform accepts it, while
// kThisPlatform refuses it on the host these tests run on.
TEST_F(ReleaseFiles, WindowsProgramCountsOnlyForTheServer) {
  testing::write_zip(path("w.zip"), {{"Tarvelo.exe", "MZ"}, {"_internal/a.dll", "x"}});
  EXPECT_FALSE(archive_problem(path("w.zip"), ProgramName::kAnyPlatform).has_value());
  EXPECT_TRUE(archive_problem(path("w.zip"), ProgramName::kThisPlatform).has_value());
}

TEST_F(ReleaseFiles, ExtractKeepsTheExecuteBitAndNeverSetId) {
  auto entries = testing::release_entries();
  // Mode 0106755 asks for set-uid and set-gid on an executable file.
  entries.push_back({"_internal/helper", "#!/bin/sh\n", 0106755});  // set-uid and set-gid asked for
  testing::write_zip(path("x.zip"), entries);
  extract_archive(path("x.zip"), path("out"));
  EXPECT_EQ(testing::read_bytes(path("out/tarvelo")), "#!/bin/sh\necho tarvelo\n");
  EXPECT_EQ(testing::read_bytes(path("out/_internal/templates/page.html")), "<p>page</p>");
  // Reads an extracted file's permission, set-id and sticky bits (mask 07777). The stat result is
  // not checked, so a missing file reads as mode 0.
  auto mode = [&](const std::string& name) {
    struct stat info {};
    ::stat(path(name).c_str(), &info);
    return info.st_mode & 07777;
  };
  // The execute bit survives and the set-id bits are dropped, so 0106755 comes out as 0755.
  // Entries given no mode get 0644.
  EXPECT_EQ(mode("out/tarvelo"), 0755u);
  EXPECT_EQ(mode("out/_internal/helper"), 0755u);
  EXPECT_EQ(mode("out/_internal/static/app.css"), 0644u);
  EXPECT_THROW(extract_archive(path("x.zip"), path("out")), std::exception);  // never into an existing folder
}

}  // namespace
}  // namespace tarvelo::releases
