// Self-update against a stub release server: a good update is staged, and
// every bad input leaves the installation as it was and says why in
// updater.log.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <optional>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "config/config.hpp"
#include "releases/signing.hpp"
#include "updater/updater.hpp"
#include "zip_fixture.hpp"

namespace tarvelo::updater {
namespace {

using nlohmann::json;
using releases::KeyPair;

// A release server whose answers each test sets.
class StubServer {
 public:
  // Sets up two routes, binds to a free loopback port and starts serving on its own thread. It
  // then spins until the server runs, so a test never calls before the port accepts connections.
  StubServer() {
    // Answers with whatever body was last set, or "{}" before any. The lock is needed because
    // handlers run on server threads while the test thread changes the body.
    server_.Get("/api/version", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.set_content(version_body_, "application/json");
    });
    // Serves any name after /files/ that a test registered with set_file or serve_bytes. Unknown
    // names get a bare 404.
    server_.Get(R"(/files/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      // Counted before the lookup, so a 404 or a failed retry counts as a download too.
      ++downloads_;
      // matches[1] is the text captured by (.+), i.e. the name after /files/.
      auto found = files_.find(request.matches[1]);
      if (found == files_.end()) {
        response.status = 404;
        return;
      }
      // The answer runs while mutex_ is held. An answer must therefore not call set_file,
      // set_version_body or downloads, or it would block on the same std::mutex.
      found->second(response);
    });
    // Port 0 is never used: bind_to_any_port returns the port it got, and url() builds on it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence the separate thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come first: it makes listen_after_bind return, and without it join() would wait
  // forever.
  ~StubServer() {
    server_.stop();
    thread_.join();
  }
  // No trailing slash; callers append "/files/<name>" or the updater's own path.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_version_body(const std::string& body) {
    std::lock_guard lock(mutex_);
    version_body_ = body;
  }
  // A second call with the same name replaces the earlier answer, which lets one test serve new
  // bytes under an old name.
  void set_file(const std::string& name, std::function<void(httplib::Response&)> answer) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(answer);
  }
  // The bytes are captured by value, so the caller's string may go out of scope.
  void serve_bytes(const std::string& name, const std::string& bytes) {
    set_file(name, [bytes](httplib::Response& response) { response.set_content(bytes, "application/zip"); });
  }
  // The total across the whole test. Later cases see the sum of all earlier requests.
  int downloads() {
    std::lock_guard lock(mutex_);
    return downloads_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards version_body_, files_ and downloads_, which the server threads and the test thread both
  // touch.
  std::mutex mutex_;
  std::string version_body_ = "{}";
  std::map<std::string, std::function<void(httplib::Response&)>> files_;
  int downloads_ = 0;
};

namespace fs = std::filesystem;

// Each test gets a fresh install folder holding version 1.0.0 and a "current" link to it. The
// fallback folder is not created. The log goes to data/updater.log, and retry backoff is set to
// zero so failing downloads do not wait.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and tests apart. remove_all below clears
    // anything a crashed run left behind.
    dir_ = fs::temp_directory_path() /
           ("tarvelo-updater-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "install/versions/1.0.0/_internal");
    testing::write_bytes((dir_ / "install/versions/1.0.0/tarvelo").string(), "#!/bin/sh\n");
    fs::permissions(dir_ / "install/versions/1.0.0/tarvelo", fs::perms::owner_all);
    // A relative target. Tests compare read_symlink against exactly "versions/1.0.0".
    fs::create_directory_symlink("versions/1.0.0", dir_ / "install/current");
    layout_ = Layout{dir_ / "install", dir_ / "fallback", "1.0.0"};
    // Only DATA_DIR changes, so updater.log lands in dir_/data, where log_text reads it.
    Config c = load_config();
    c.DATA_DIR = (dir_ / "data").string();
    set_config(c);
    ::setenv("TARVELO_UPDATE_BACKOFF_SECONDS", "0", 1);
    log::set_quiet(true);
  }
  void TearDown() override {
    log::set_quiet(false);
    ::unsetenv("TARVELO_UPDATE_BACKOFF_SECONDS");
    fs::remove_all(dir_);
  }

  // A signed version document for `archive` published as `version`.
  json signed_document(const std::string& version, const std::string& archive, const KeyPair& key,
                       const std::string& file = "update.zip") {
    // measure_file takes a path, so the archive bytes go through a scratch file that is deleted
    // right after.
    std::string path = (dir_ / "measure.zip").string();
    testing::write_bytes(path, archive);
    releases::ReleaseFacts facts = releases::measure_file(path);
    fs::remove(path);
    // The version is put into the facts before signing, so the signature covers it. "other
    // version" relies on this: editing the version after signing must fail the check.
    facts.version = version;
    return json{{"version", version},
                {"download_url", stub_.url() + "/files/" + file},
                {"changelog", "Faster sync"},
                {"sha256", facts.sha256},
                {"size", facts.size},
                {"signature", releases::sign_release(facts, key.private_pem)}};
  }

  // Returns the archive's bytes rather than a file. The stub serves bytes, and signed_document
  // measures bytes.
  std::string make_archive(std::vector<testing::ZipEntry> entries = testing::release_entries()) {
    std::string path = (dir_ / "build.zip").string();
    testing::write_zip(path, entries);
    std::string bytes = testing::read_bytes(path);
    fs::remove(path);
    return bytes;
  }

  // Only key_'s public half is trusted, so documents signed with any other key pair are refused.
  void run_cycle() { run_update_cycle(layout_, stub_.url(), key_.public_pem); }

  // Every path under the installation and the fallback, with link targets.
  std::vector<std::string> snapshot() {
    std::vector<std::string> paths;
    for (const fs::path& root : {dir_ / "install", dir_ / "fallback"}) {
      // With an error code, a root that does not exist yields an end iterator instead of throwing.
      // A missing fallback folder then adds nothing.
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string line = fs::relative(it->path(), dir_).string();
        if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
        // Lock files are left out, since they may appear or stay behind without changing the
        // installation.
        if (line.find("_update.lock") == std::string::npos) paths.push_back(line);
      }
    }
    // Sorted, so comparing two snapshots does not depend on directory iteration order.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::string log_text() { return testing::read_bytes((dir_ / "data/updater.log").string()); }

  fs::path dir_;
  Layout layout_;
  // Constructed before SetUp runs, so url() is already valid when the documents are built.
  StubServer stub_;
  KeyPair key_ = releases::generate_key_pair();
};

// Three cycles: the first stages 1.2.0, the second serves it again, the third serves 1.2.1, which
// must replace the staged copy.
TEST_F(Updater, SignedNewerVersionIsStagedOnceAndANewerOneReplacesIt) {
  std::string archive = make_archive();
  stub_.serve_bytes("update.zip", archive);
  stub_.set_version_body(signed_document("1.2.0", archive, key_).dump());
  run_cycle();
  // "(0.0 MB)" holds because the default release archive is far below 0.05 MB.
  testing::expect_in_order(log_text(), {"New version available: v1.2.0 (current v1.0.0). Changelog: Faster sync",
                               "Download attempt 1/3: " + stub_.url() + "/files/update.zip",
                               "Download complete: " + (dir_ / "install/_update.zip").string() + " (0.0 MB)",
                               "Extracted update to " + (dir_ / "install/_update_staging").string(),
                               "Update v1.2.0 staged and ready. Restart to apply."});
  EXPECT_EQ(testing::read_bytes((dir_ / "install/_update_pending.txt").string()), "1.2.0");
  EXPECT_TRUE(fs::exists(dir_ / "install/_update_staging/tarvelo"));
  EXPECT_TRUE(fs::is_directory(dir_ / "install/_update_staging/_internal"));
  // The downloaded zip is gone once it has been extracted into the staging folder.
  EXPECT_FALSE(fs::exists(dir_ / "install/_update.zip"));
  auto script = fs::status(dir_ / "install/_apply_update.sh");
  // The apply script must be executable by its owner, or the restart could not run it.
  EXPECT_NE(script.permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(get_pending_update_version(layout_), "1.2.0");
  // Staging alone never moves the current link; only the apply script does that.
  EXPECT_EQ(fs::read_symlink(dir_ / "install/current"), "versions/1.0.0");

  run_cycle();  // the same version again: nothing is downloaded twice
  // Still one request: a version already staged is not fetched again.
  EXPECT_EQ(stub_.downloads(), 1);

  std::string newer = make_archive(testing::release_entries("#!/bin/sh\necho newer\n"));
  stub_.serve_bytes("newer.zip", newer);
  stub_.set_version_body(signed_document("1.2.1", newer, key_, "newer.zip").dump());
  run_cycle();
  EXPECT_EQ(stub_.downloads(), 2);
  EXPECT_EQ(get_pending_update_version(layout_), "1.2.1");
  EXPECT_EQ(testing::read_bytes((dir_ / "install/_update_staging/tarvelo").string()), "#!/bin/sh\necho newer\n");
  // The apply script is rewritten for the newer version, not left naming 1.2.0.
  EXPECT_NE(testing::read_bytes((dir_ / "install/_apply_update.sh").string()).find("VERSION='1.2.1'"),
            std::string::npos);
}

// After the apply script rolled a version back, the restored program does not
// stage that version again (and so offers no restart) until a newer one is served.
TEST_F(Updater, ARolledBackVersionIsNotStagedAgainUntilANewerOneIsServed) {
  // One archive is served under every version. Only the version in the signed document changes
  // from case to case.
  std::string archive = make_archive();
  stub_.serve_bytes("update.zip", archive);
  testing::write_bytes((dir_ / "install/_update_rolled_back.txt").string(), "1.2.0\n");
  EXPECT_EQ(rolled_back_version(layout_), "1.2.0");
  struct Case {
    const char* served;
    int downloads;
    std::optional<std::string> pending;
  } cases[] = {{"1.2.0", 0, std::nullopt}, {"1.1.9", 0, std::nullopt}, {"1.2.1", 1, "1.2.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served);
    stub_.set_version_body(signed_document(c.served, archive, key_).dump());
    run_cycle();
    EXPECT_EQ(stub_.downloads(), c.downloads);
    EXPECT_EQ(get_pending_update_version(layout_), c.pending);
  }
  EXPECT_NE(log_text().find("Update v1.2.0 was rolled back before; waiting for a newer version"), std::string::npos);
}

TEST_F(Updater, BadInputLeavesTheInstallationAsItWas) {
  const std::string good = make_archive();
  KeyPair other_key = releases::generate_key_pair();
  // Appends one extra entry to an otherwise valid release.
  auto unsafe = [&](testing::ZipEntry extra) {
    auto entries = testing::release_entries();
    entries.push_back(extra);
    return make_archive(entries);
  };
  std::string damaged_path = (dir_ / "damaged.zip").string();
  testing::write_zip(damaged_path, testing::release_entries("#!/bin/sh\necho damaged program\n"));
  // The stored bytes are altered after the archive is written. The signature is made over the
  // damaged file, so only the entry's integrity check can catch it.
  testing::damage_stored_bytes(damaged_path, "damaged program");
  const std::string damaged = testing::read_bytes(damaged_path);
  // Each archive is made once: a second build could differ in its time stamps.
  const std::string dot_dot = unsafe({"../../evil", "x"});
  // The file-type bits of 0120777 mark the entry as a symbolic link pointing outside the install
  // folder.
  const std::string link = unsafe({"_internal/l", "/etc", 0120777});
  const std::string no_program = make_archive({{"_internal/a", "a"}});

  struct Case {
    const char* what;
    std::function<std::string()> document;     // the /api/version body
    std::function<void()> files;               // what /files/ serves
    const char* log;                           // the line that says why
  };
  auto serve_good = [&] { stub_.serve_bytes("update.zip", good); };
  // Wraps a fixed document in a function. The copy is captured by value, so later edits to the
  // original do not reach it.
  auto doc = [&](json d) { return [d] { return d.dump(); }; };
  json good_doc = signed_document("1.2.0", good, key_);
  // Lacks sha256, size and signature altogether.
  json unsigned_doc = {{"version", "1.2.0"}, {"download_url", stub_.url() + "/files/update.zip"}};
  json other_key_doc = signed_document("1.2.0", good, other_key);
  json other_version_doc = good_doc;
  other_version_doc["version"] = "1.3.0";
  json wrong_digest_doc = good_doc;
  // A correctly shaped digest that is not the archive's, while the signature still matches the
  // original facts.
  wrong_digest_doc["sha256"] = std::string(64, '0');
  json short_size_doc = good_doc;
  // The signed size is 10 bytes short, so the served archive is longer than signed. Every attempt
  // fails, down to the give-up line.
  short_size_doc["size"] = good_doc["size"].get<uint64_t>() - 10;
  json file_url_doc = good_doc;
  file_url_doc["download_url"] = "file:///etc/passwd";
  json redirect_doc = good_doc;
  redirect_doc["download_url"] = stub_.url() + "/files/redirect";
  json error_doc = good_doc;
  error_doc["download_url"] = stub_.url() + "/files/missing.zip";
  json truncated_doc = good_doc;
  truncated_doc["download_url"] = stub_.url() + "/files/truncated";

  // Malformed versions such as "../../x", "1..2" or one with a ten-digit part are never treated as
  // newer, and end as "Up to date".
  const std::vector<Case> cases = {
      {"not JSON", [] { return std::string("<html>oops</html>"); }, serve_good, "Version check failed: "},
      {"wrong types", doc({{"version", 5}}), serve_good, "Version check failed: 'version' is not text"},
      {"size as text", doc(json{{"version", "1.2.0"}, {"sha256", "ab"}, {"size", "12"}, {"signature", "x"}}),
       serve_good, "Version check failed: 'sha256', 'size' or 'signature' has the wrong type"},
      {"path version", doc({{"version", "../../x"}}), serve_good, "Up to date (v1.0.0)"},
      {"empty run", doc({{"version", "1..2"}}), serve_good, "Up to date (v1.0.0)"},
      {"ten digits", doc({{"version", "1.2.3333333333"}}), serve_good, "Up to date (v1.0.0)"},
      {"unsigned", doc(unsigned_doc), serve_good, "Update v1.2.0 is not signed — ignored"},
      {"other key", doc(other_key_doc), serve_good, "Authenticity check failed: signature does not match"},
      {"other version", doc(other_version_doc), serve_good, "Authenticity check failed: signature does not match"},
      {"other digest", doc(wrong_digest_doc), serve_good,
       "Authenticity check failed: SHA-256 differs from the signed digest"},
      {"longer than signed", doc(short_size_doc), serve_good, "Giving up on download after 3 attempts"},
      {"HTTP error", doc(error_doc), serve_good, "Giving up on download after 3 attempts"},
      {"file URL", doc(file_url_doc), serve_good, "Giving up on download after 3 attempts"},
      {"redirect to a file URL", doc(redirect_doc),
       [&] {
         // The stub answers with a redirect whose target is a file URL.
         stub_.set_file("redirect", [](httplib::Response& r) { r.set_redirect("file:///etc/passwd"); });
       },
       "Giving up on download after 3 attempts"},
      {"truncated", doc(truncated_doc),
       [&] {
         // Announces the full length but sends only the first half. For a 1000-byte archive: the
         // first call writes bytes 0 to 499, and the next call at offset 500 returns false, ending
         // the connection 500 bytes short.
         stub_.set_file("truncated", [&](httplib::Response& r) {
           std::string half = good.substr(0, good.size() / 2);
           r.set_content_provider(good.size(), "application/zip", [half](size_t offset, size_t, httplib::DataSink& sink) {
             if (offset >= half.size()) return false;  // the connection ends early
             return sink.write(half.data() + offset, half.size() - offset);
           });
         });
       },
       "Giving up on download after 3 attempts"},
      {"unsafe entry", doc(signed_document("1.2.0", dot_dot, key_)), [&] { stub_.serve_bytes("update.zip", dot_dot); },
       "Authenticity check failed: unsafe entry name '../../evil'"},
      {"symbolic link", doc(signed_document("1.2.0", link, key_)), [&] { stub_.serve_bytes("update.zip", link); },
       "Authenticity check failed: symbolic link entry '_internal/l'"},
      {"bad CRC", doc(signed_document("1.2.0", damaged, key_)), [&] { stub_.serve_bytes("update.zip", damaged); },
       "Authenticity check failed: entry 'tarvelo' fails its integrity check"},
      {"no program", doc(signed_document("1.2.0", no_program, key_)),
       [&] { stub_.serve_bytes("update.zip", no_program); }, "Authenticity check failed: no program 'tarvelo' at the top"},
  };
  // Taken once. Every case must leave exactly this tree, including files left by earlier cases.
  const auto before = snapshot();
  for (const Case& c : cases) {
    // Removed first, so the search below only sees this case's lines.
    fs::remove(dir_ / "data/updater.log");
    // Files are registered before the document, so the updater never sees a URL whose answer is
    // not set yet.
    c.files();
    stub_.set_version_body(c.document());
    run_cycle();
    std::string log = log_text();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.what << "\nlog:\n" << log;
    EXPECT_EQ(log.find("staged and ready"), std::string::npos) << c.what;
    // Failures may write only to the log under data, which is outside both snapshot roots.
    EXPECT_EQ(snapshot(), before) << c.what;
  }
}

TEST_F(Updater, FullDiskWhileDownloadingOrUnpackingStagesNothing) {
  // RLIMIT_FSIZE makes any write past the limit fail as a full disk would.
  ::signal(SIGXFSZ, SIG_IGN);
  // Two megabytes of zeros shrink to a few kilobytes in the archive but need the full size when
  // unpacked.
  std::string program(2 * 1024 * 1024, '\0');  // compresses to a few kilobytes
  std::string archive_path = (dir_ / "big.zip").string();
  {
    int error = 0;
    zip_t* z = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(z, "tarvelo", zip_source_buffer(z, program.data(), program.size(), 0), 0);
    zip_dir_add(z, "_internal", 0);
    // Incompressible bytes, so the archive is large enough to cut short.
    static std::string noise;
    // Static because zip_source_buffer is given 0 for freeing, so the buffer must still exist when
    // zip_close writes it.
    noise.resize(64 * 1024);
    // A fixed seed makes the same noise, and so the same archive size, every run.
    std::mt19937 random(42);
    for (char& c : noise) c = static_cast<char>(random());
    zip_file_add(z, "_internal/noise", zip_source_buffer(z, noise.data(), noise.size(), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  std::string archive = testing::read_bytes(archive_path);
  fs::remove(archive_path);
  // Keeps the archive under the 200 KB limit of the second case, so that case's download can
  // finish.
  ASSERT_LT(archive.size(), 100u * 1024);
  stub_.serve_bytes("update.zip", archive);
  stub_.set_version_body(signed_document("1.2.0", archive, key_).dump());
  const auto before = snapshot();

  struct Case {
    rlim_t limit;
    const char* log;
  };
  // Half the archive's size fails every download attempt partway. 200 KB lets the download through
  // but stops the 2 MB program while unpacking.
  const Case cases[] = {{archive.size() / 2, "Download attempt 3 failed: cannot write the download"},
                        {200 * 1024, "Apply failed: cannot write"}};
  for (const Case& c : cases) {
    fs::remove(dir_ / "data/updater.log");
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit changes, so restoring the saved limit afterwards always succeeds.
    rlimit limited = old;
    limited.rlim_cur = c.limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    run_cycle();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::string log = log_text();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // Neither a cut-short download nor a cut-short unpack may leave anything staged or partial
    // behind.
    EXPECT_EQ(snapshot(), before) << log;
  }
}

TEST_F(Updater, StaleMarkersAreClearedAndOnlyNewerOnesCount) {
  struct Case {
    const char* marker;
    bool with_script;
    std::optional<std::string> pending;
    const char* log;
  };
  // An empty log text always matches, so the first case checks nothing in the log. The other cases
  // clear unknown or non-newer markers, or a marker with no script.
  const Case cases[] = {
      {"1.2.0", true, "1.2.0", ""},
      {"unknown", true, std::nullopt, "Marker points to unknown but we're already on 1.0.0 — clearing"},
      {"1.0.0", true, std::nullopt, "Marker points to 1.0.0 but we're already on 1.0.0 — clearing"},
      {"1.2.0", false, std::nullopt, "(script missing) — removing"},
  };
  for (const Case& c : cases) {
    fs::create_directories(dir_ / "fallback");
    testing::write_bytes((dir_ / "fallback/_update_pending.txt").string(), c.marker);
    if (c.with_script) testing::write_bytes((dir_ / "fallback/_apply_update.sh").string(), "#!/bin/sh\n");
    EXPECT_EQ(get_pending_update_version(layout_), c.pending) << c.marker;
    // The marker stays on disk exactly when a pending version is reported.
    EXPECT_EQ(fs::exists(dir_ / "fallback/_update_pending.txt"), c.pending.has_value()) << c.marker;
    EXPECT_NE(log_text().find(c.log), std::string::npos) << c.marker;
    // Cleared between cases so no marker or script carries over.
    fs::remove_all(dir_ / "fallback");
  }
}

TEST_F(Updater, ReadOnlyInstallFolderStagesInTheFallback) {
  std::string archive = make_archive();
  stub_.serve_bytes("update.zip", archive);
  stub_.set_version_body(signed_document("1.2.0", archive, key_).dump());
  // Read and enter only. The real permissions come back after the cycle, so TearDown can delete
  // the folder.
  fs::permissions(dir_ / "install", fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes into read-only folders: a folder where the probe file would go fails it too.
  fs::create_directory(dir_ / "install" / (".writetest_" + std::to_string(::getpid())));
  run_cycle();
  // Removed before restoring permissions: while the folder is read-only the entry cannot be
  // deleted.
  fs::remove(dir_ / "install" / (".writetest_" + std::to_string(::getpid())));
  fs::permissions(dir_ / "install", fs::perms::owner_all);
  EXPECT_EQ(testing::read_bytes((dir_ / "fallback/_update_pending.txt").string()), "1.2.0");
  EXPECT_EQ(get_pending_update_version(layout_), "1.2.0");
  // The script staged in the fallback is told it is working from there.
  EXPECT_NE(testing::read_bytes((dir_ / "fallback/_apply_update.sh").string()).find("FROM_FALLBACK=1"),
            std::string::npos);
}

TEST_F(Updater, StartUpCleanupKeepsTheCurrentAndPreviousVersions) {
  // Together with 1.0.0 from SetUp, four version folders exist. current and previous will name
  // 1.2.0 and 1.1.0.
  for (const char* version : {"0.9.0", "1.1.0", "1.2.0"}) fs::create_directories(dir_ / "install/versions" / version);
  fs::create_directories(dir_ / "install/versions/1.3.0.partial");
  fs::create_directories(dir_ / "install/_update_staging.partial");
  // Staging without a pending marker beside it counts as leftover and must be removed.
  fs::create_directories(dir_ / "install/_update_staging");  // no marker beside it
  testing::write_bytes((dir_ / "install/_update.zip").string(), "half");
  fs::remove(dir_ / "install/current");
  fs::create_directory_symlink("versions/1.2.0", dir_ / "install/current");
  fs::create_directory_symlink("versions/1.1.0", dir_ / "install/previous");
  cleanup_installation(layout_);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_ / "install")) left.push_back(entry.path().filename());
  for (const auto& entry : fs::directory_iterator(dir_ / "install/versions")) {
    left.push_back("versions/" + entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // Removed: 0.9.0, the old 1.0.0, the partial version, both staging folders and the half-written
  // zip.
  EXPECT_EQ(left, (std::vector<std::string>{"current", "previous", "versions", "versions/1.1.0", "versions/1.2.0"}));
  EXPECT_NE(log_text().find("Cleaned up " + (dir_ / "install/versions/0.9.0").string()), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::updater
