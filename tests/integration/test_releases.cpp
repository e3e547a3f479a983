// Release serving over real HTTP on a cloud-mode server: uploads and their
// refusals, the version document, roll-outs, downloads and their log.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "../unit/zip_fixture.hpp"
#include "harness.hpp"
#include "releases/signing.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

namespace fs = std::filesystem;
using releases::KeyPair;
using releases::ReleaseFacts;
using releases::SignatureFile;

// A signed release made in the test folder.
struct Release {
  // Raw bytes as `read_bytes` returns them; each test compares these with the file the server
  // stores, byte for byte.
  std::string archive;    // bytes of the ZIP
  std::string signature;  // text of the ".sig" file
};

// Every test shares one server, one downloads folder, one key pair and two sessions, all made once
// in SetUpTestSuite, so each test sees what earlier tests uploaded.
class Releases : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The work folder holds the downloads folder and the scratch ZIP from `make_release`;
    // TearDownTestSuite removes it all.
    work_ = new fs::path(make_temp_dir("tarvelo-releases"));
    fs::create_directories(downloads());
    // The server under test is built trusting the tests' throw-away key.
    std::string public_key = std::string(TEST_RELEASE_KEY);
    // The public key's path is the private key's path with its last four characters swapped for
    // ".pub": a path ending in ".key" becomes one ending in ".pub". The private key path must end
    // in a four-character suffix.
    public_key.replace(public_key.size() - 4, 4, ".pub");
    key_ = new KeyPair{testing::read_bytes(TEST_RELEASE_KEY), testing::read_bytes(public_key)};
    server_ = new Server({{"DISABLE_AUTO_SYNC", "1"},
                          {"TARVELO_DOWNLOADS_DIR", downloads().string()},
                          {"TARVELO_SERVER_URL", "https://updates.example"},
                          {"TARVELO_RELEASE_UPLOAD_MAX_MB", "1"},
                          {"TARVELO_TEST_PROGRAM", TARVELO_TEST_KEY_BIN}});
    // The admin session token is kept on the heap so every test can send it as the `session_token`
    // cookie.
    admin_ = new std::string(server_->login("admin", "quilp905"));
    // The admin form answers 303 when the user is made; `client_` is then a session with the
    // "client" role, used to check 403 refusals.
    auto created = server_->post_form("/admin/users/create", "username=viewer&password=secret12&role=client", *admin_);
    EXPECT_EQ(created->status, 303);
    client_ = new std::string(server_->login("viewer", "secret12"));
  }
  // The server is deleted before its downloads folder is removed, so it is stopped before the
  // files it serves go away.
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*work_);
    delete work_;
    delete key_;
    delete admin_;
    delete client_;
  }

  // `folder_names` lists this folder, so what the server writes into it is what the refusal cases
  // inspect.
  static fs::path downloads() { return *work_ / "downloads"; }

  // A sound archive whose program prints `marker`, signed as `version`.
  static Release make_release(const std::string& version, const std::string& marker = "",
                              std::vector<testing::ZipEntry> entries = {}) {
    // The default archive holds a shell program that prints the version plus `marker`. Two
    // releases with different markers therefore differ in their bytes and hash.
    if (entries.empty()) entries = testing::release_entries("#!/bin/sh\necho " + version + marker + "\n");
    // The scratch ZIP is built outside the downloads folder and deleted after it is read, so
    // building a release never changes `folder_names()`.
    std::string path = (*work_ / "build.zip").string();
    testing::write_zip(path, entries);
    // `measure_file` fills the facts from the built ZIP (its SHA-256 and size, as read back in the
    // version test). The version is set afterwards, and the signature covers all of these facts.
    // Changing any one of them without signing again must therefore fail verification.
    SignatureFile file{releases::measure_file(path), ""};
    file.facts.version = version;
    file.signature = releases::sign_release(file.facts, key_->private_pem);
    // The release keeps the ZIP's bytes and the signature file's text, not paths, because the
    // scratch file is deleted on the next line.
    Release release{testing::read_bytes(path), releases::signature_file_text(file)};
    fs::remove(path);
    return release;
  }

  // Posts a multipart upload. Either part can be left out to test the "both parts" refusal.
  static httplib::Result upload(const std::string& archive, const std::string& signature,
                                const std::string& token, bool with_archive = true, bool with_signature = true) {
    httplib::MultipartFormDataItems items;
    // The part's file name is arbitrary: the first test finds the stored file named after the
    // signed version, not after this name.
    if (with_archive) items.push_back({"archive", archive, "whatever-name.zip", "application/zip"});
    // The signature part's file name climbs out of the folder. The stored ".sig" still lands
    // beside the archive under the version's name.
    if (with_signature) items.push_back({"signature", signature, "../../evil.sig", "application/json"});
    httplib::Headers headers;
    // An empty token sends no cookie at all, so the request arrives without a session.
    if (!token.empty()) headers.emplace("Cookie", "session_token=" + token);
    return server_->client()->Post("/admin/releases/upload", headers, items);
  }

  // Every name in the downloads folder and its ".incoming" folder.
  static std::set<std::string> folder_names() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(downloads())) {
      // Names are kept relative to the downloads folder, so two listings can be compared as sets
      // before and after an upload.
      names.insert(fs::relative(entry.path(), downloads()).string());
    }
    return names;
  }

  // Gives "" instead of throwing when the body is not JSON or has no "error" key. With
  // `allow_exceptions` set to false, a bad body parses to a discarded value, which is not an
  // object.
  static std::string error_of(const httplib::Result& r) {
    auto body = nlohmann::json::parse(r->body, nullptr, false);
    return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
  }

  // Raw pointers set in SetUpTestSuite and deleted in TearDownTestSuite. They are null outside the
  // suite.
  static fs::path* work_;
  static KeyPair* key_;
  static Server* server_;
  static std::string* admin_;
  static std::string* client_;
};
fs::path* Releases::work_ = nullptr;
KeyPair* Releases::key_ = nullptr;
Server* Releases::server_ = nullptr;
std::string* Releases::admin_ = nullptr;
std::string* Releases::client_ = nullptr;

TEST_F(Releases, UploadsAreRefusedUnlessWholeSoundAndNew) {
  // The first upload must succeed, so that the later "existing version" case has a version to
  // collide with.
  Release good = make_release("2.0.0");
  auto r = upload(good.archive, good.signature, *admin_);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/admin/releases");
  // The stored names come from the signed version, here "Tarvelo-update-v2.0.0.zip" and the same
  // name with ".sig" added.
  EXPECT_EQ(testing::read_bytes((downloads() / "Tarvelo-update-v2.0.0.zip").string()), good.archive);
  EXPECT_EQ(testing::read_bytes((downloads() / "Tarvelo-update-v2.0.0.zip.sig").string()), good.signature);
  EXPECT_NE(server_->output().find("[RELEASES] Uploaded v2.0.0 (0.0 MB) by admin"), std::string::npos);
  // Every refused upload below must leave exactly this set of names, including anything in
  // ".incoming".
  const std::set<std::string> before = folder_names();

  Release other = make_release("2.0.1");
  // A second build of 2.0.1 whose signature text is then edited, so the other cases keep an intact
  // 2.0.1 signature.
  Release short_version = make_release("2.0.1");
  std::string bad_version = short_version.signature;
  // The first "2.0.1" in the signature text becomes "2.0". The expected error is the version
  // format, not the signature.
  bad_version.replace(bad_version.find("2.0.1"), 5, "2.0");
  // The only entry sits under "_internal", so no program is at the top of the archive.
  Release no_program = make_release("2.0.2", "", {{"_internal/a.txt", "a"}});
  Release with_link = make_release("2.0.3", "", [] {
    auto entries = testing::release_entries();
    // The mode 0120777 marks this entry as a Unix symbolic link, pointing outside the archive.
    entries.push_back({"_internal/link", "/etc/passwd", 0120777});
    return entries;
  }());
  std::string damaged = other.archive;
  // The lowest bit of the middle byte is flipped. The size stays the same and only the hash
  // differs, which yields the SHA-256 error rather than a size error.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
  // This is 2 MiB plus 10 bytes, over the server's 1 MB limit, so the request must get 413.
  std::string big(2 * 1024 * 1024 + 10, 'x');
  // Signatures that do not verify under the key the server is built with.
  const KeyPair stranger = releases::generate_key_pair();
  SignatureFile foreign = releases::parse_signature_file(other.signature);
  // The same facts, signed with a fresh key the server does not trust.
  foreign.signature = releases::sign_release(foreign.facts, stranger.private_pem);
  SignatureFile swapped = releases::parse_signature_file(other.signature);
  // The facts of 2.0.1 with the valid signature of 2.0.0, made with the trusted key but over other
  // facts.
  swapped.signature = releases::parse_signature_file(good.signature).signature;
  SignatureFile relabelled = releases::parse_signature_file(other.signature);
  // The version is changed after signing, so the signature no longer covers the facts.
  relabelled.facts.version = "2.0.9";
  const std::string not_verified = "The signature does not verify under the release key: signature does not match";
  struct Case {
    const char* what;
    std::string archive;
    std::string signature;
    std::string token;
    int status;
    // The last two fields decide which parts `upload` sends; both default to true.
    std::string error;  // expected JSON error; empty: not checked
    bool with_archive = true;
    bool with_signature = true;
  };
  // Expected outcomes: no session gets a 303 redirect, a client gets 403, a malformed part gets
  // 400, a complete and valid upload of an existing version gets 409, and a body over the limit
  // gets 413. The "other size" case (one byte appended) only pins the status.
  const std::vector<Case> cases = {
      {"nobody", other.archive, other.signature, "", 303, ""},
      {"a client", other.archive, other.signature, *client_, 403, ""},
      {"no signature part", other.archive, "", *admin_, 400, "Both parts are required: 'archive' and 'signature'", true, false},
      {"no archive part", "", other.signature, *admin_, 400, "Both parts are required: 'archive' and 'signature'", false, true},
      {"signature not JSON", other.archive, "{oops", *admin_, 400, "Malformed signature file: signature file is not a JSON object"},
      {"version 2.0", short_version.archive, bad_version, *admin_, 400, "invalid version format"},
      {"bytes changed", damaged, other.signature, *admin_, 400, "Archive SHA-256 differs from the signature file's"},
      {"other size", other.archive + "x", other.signature, *admin_, 400, ""},
      {"no program", no_program.archive, no_program.signature, *admin_, 400, "Archive failed its checks: no program 'tarvelo' or 'Tarvelo.exe' at the top"},
      {"symbolic link", with_link.archive, with_link.signature, *admin_, 400, "Archive failed its checks: symbolic link entry '_internal/link'"},
      {"existing version", good.archive, good.signature, *admin_, 409, "Version 2.0.0 already exists"},
      {"another key", other.archive, releases::signature_file_text(foreign), *admin_, 400, not_verified},
      {"swapped signature", other.archive, releases::signature_file_text(swapped), *admin_, 400, not_verified},
      {"relabelled version", other.archive, releases::signature_file_text(relabelled), *admin_, 400, not_verified},
      {"over the limit", big, other.signature, *admin_, 413, "Upload larger than 1 MB"},
  };
  // The folder is checked after each case, so a refusal that left a partial file behind, even in
  // ".incoming", fails at the case that caused it.
  for (const Case& c : cases) {
    auto result = upload(c.archive, c.signature, c.token, c.with_archive, c.with_signature);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(result), c.error) << c.what;
    }
    EXPECT_EQ(folder_names(), before) << c.what;
  }
  // A URL-encoded form, not multipart, is refused with its own message.
  auto plain = server_->post_form("/admin/releases/upload", "archive=x&signature=y", *admin_);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_EQ(error_of(plain), "Expected a multipart form with the parts 'archive' and 'signature'");
  // A client gets 403 whatever the body's form.
  EXPECT_EQ(server_->post_form("/admin/releases/upload", "archive=x", *client_)->status, 403);
  EXPECT_EQ(folder_names(), before);
}

TEST_F(Releases, VersionDocumentFollowsTheRollOut) {
  // "1.10.0" sorts before "1.2.0" as text but after it as numbers. The page check below relies on
  // this to prove numeric ordering.
  for (const char* version : {"1.2.0", "1.10.0"}) {
    Release release = make_release(version);
    auto r = upload(release.archive, release.signature, *admin_);
    ASSERT_EQ(r->status, 303) << r->body;
  }
  // Written straight into the folder, bypassing the upload checks, with a ".sig" the server cannot
  // verify.
  testing::write_bytes((downloads() / "Tarvelo-update-v1.1.9.zip").string(), "archive signed by a stranger");
  {
    // A ".sig" beside it, signed with a key no client trusts: not "signed" on the page.
    SignatureFile stranger{releases::measure_file((downloads() / "Tarvelo-update-v1.1.9.zip").string()), ""};
    stranger.facts.version = "1.1.9";
    stranger.signature = releases::sign_release(stranger.facts, releases::generate_key_pair().private_pem);
    testing::write_bytes((downloads() / "Tarvelo-update-v1.1.9.zip.sig").string(),
                         releases::signature_file_text(stranger));
  }
  // The unversioned archive that the version document points to while no version has been rolled
  // out.
  testing::write_bytes((downloads() / "Tarvelo-update.zip").string(), "generic archive");

  // Each call fetches and parses the document again, so it reflects the current files.
  auto served = [&] { return nlohmann::json::parse(server_->get("/api/version")->body); };
  // No served-version file yet: the server's own version and the generic archive.
  auto doc = served();
  EXPECT_EQ(doc["version"], "1.1.6");
  EXPECT_EQ(doc["download_url"], "https://updates.example/download/Tarvelo-update.zip");
  EXPECT_EQ(doc["changelog"], "Bug fixes and improvements");
  EXPECT_FALSE(doc.contains("signature"));

  // A rollout writes the version into SERVER_VERSION.txt and logs it under the admin's name.
  auto r = server_->post_form("/admin/releases/rollback", "version=1.10.0", *admin_);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(testing::read_bytes((downloads() / "SERVER_VERSION.txt").string()), "1.10.0");
  EXPECT_NE(server_->output().find("[RELEASES] Rolled out v1.10.0 by admin"), std::string::npos);
  // The changelog is written after the rollout, and the document serves it without the surrounding
  // whitespace: "  Faster sync\n" becomes "Faster sync".
  testing::write_bytes((downloads() / "CHANGELOG.txt").string(), "  Faster sync\n");
  doc = served();
  // Hash, size and signature in the document come from the ".sig" beside the rolled-out ZIP. Its
  // size must also equal the file's real size.
  auto sig = releases::parse_signature_file(
      testing::read_bytes((downloads() / "Tarvelo-update-v1.10.0.zip.sig").string()));
  EXPECT_EQ(doc["version"], "1.10.0");
  EXPECT_EQ(doc["download_url"], "https://updates.example/download/Tarvelo-update-v1.10.0.zip");
  EXPECT_EQ(doc["changelog"], "Faster sync");
  EXPECT_EQ(doc["sha256"], sig.facts.sha256);
  EXPECT_EQ(doc["size"], sig.facts.size);
  EXPECT_EQ(doc["signature"], sig.signature);
  EXPECT_EQ(doc["size"], fs::file_size(downloads() / "Tarvelo-update-v1.10.0.zip"));

  struct Case {
    const char* body;
    std::string token;
    int status;
    std::string error;
  };
  // A version must have three numeric parts: "1.2" and "1.2.0-beta" fail. "..%2F..%2Fx" decodes to
  // "../../x" and fails the format check before any file lookup. "9.9.9" is well formed but has no
  // ZIP, so it gets 404. A client gets 403.
  const Case refusals[] = {
      {"version=1.2", *admin_, 400, "invalid version format"},
      {"version=1.2.0-beta", *admin_, 400, "invalid version format"},
      {"version=..%2F..%2Fx", *admin_, 400, "invalid version format"},
      {"version=9.9.9", *admin_, 404, "ZIP Tarvelo-update-v9.9.9.zip not found in downloads/"},
      {"version=1.2.0", *client_, 403, ""},
  };
  for (const Case& c : refusals) {
    auto result = server_->post_form("/admin/releases/rollback", c.body, c.token);
    EXPECT_EQ(result->status, c.status) << c.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(result), c.error) << c.body;
    }
    // After each refusal the live version must still be 1.10.0.
    EXPECT_EQ(testing::read_bytes((downloads() / "SERVER_VERSION.txt").string()), "1.10.0") << c.body;
  }

  // The page: newest first by number, live and signed marks, the upload form.
  auto page = server_->get("/admin/releases", *admin_);
  ASSERT_EQ(page->status, 200);
  const std::string& html = page->body;
  // Row positions in the HTML give the order: 1.10.0, then 1.2.0, then 1.1.9, and the generic
  // archive last.
  size_t v110 = html.find("data-release=\"1.10.0\"");
  size_t v120 = html.find("data-release=\"1.2.0\"");
  size_t v119 = html.find("data-release=\"1.1.9\"");
  size_t generic = html.find("data-release=\"(generic)\"");
  ASSERT_NE(v110, std::string::npos);
  EXPECT_LT(v110, v120);
  EXPECT_LT(v120, v119);
  EXPECT_LT(v119, generic);
  EXPECT_NE(html.find("1.10.0 <span class=\"badge ok\">LIVE</span>"), std::string::npos);
  // Only 1.1.9's row is searched. Its ".sig" was made with a stranger's key.
  EXPECT_NE(html.substr(v119, generic - v119).find("unsigned"), std::string::npos);
  // The angle brackets keep "unsigned" from matching, since it also contains "signed".
  EXPECT_NE(html.substr(v120, v119 - v120).find(">signed<"), std::string::npos);
  EXPECT_NE(html.find("Roll out v1.2.0 to all installed clients? They will auto-update on next launch."),
            std::string::npos);
  EXPECT_NE(html.find("action=\"/admin/releases/upload\""), std::string::npos);
  EXPECT_EQ(server_->get("/admin/releases", *client_)->status, 403);
  // Without a session the page redirects with 303 rather than refusing.
  EXPECT_EQ(server_->get("/admin/releases")->status, 303);
}

TEST_F(Releases, DownloadsStreamTheFileAndLogEveryRequest) {
  // 300 KiB whose values cycle and include NUL bytes, so any truncation or text conversion changes
  // the body.
  std::string bytes(300 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  // The name has a space, requested below as "%20".
  testing::write_bytes((downloads() / "Tarvelo Setup.exe").string(), bytes);
  fs::create_directories(downloads() / ".incoming");
  testing::write_bytes((downloads() / ".incoming" / "secret.zip").string(), "half an upload");
  // A symbolic link in the folder points outside it, and the refused list must not serve it.
  fs::create_symlink("/etc/hostname", downloads() / "link.txt");

  auto client = server_->client();
  // A 700-character agent, which the log keeps only to its first 500 characters.
  std::string agent(700, 'a');
  auto r = client->Get("/download/Tarvelo%20Setup.exe", {{"User-Agent", agent}, {"Referer", "https://x.example/"},
                                                        {"X-Forwarded-For", " 203.0.113.9 , 10.0.0.1"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, bytes);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Tarvelo Setup.exe\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(r->get_header_value("Pragma"), "no-cache");
  EXPECT_EQ(r->get_header_value("Expires"), "0");

  // Traversal, a parent name, a backslash, the ".incoming" folder and a file inside it, a missing
  // file and a link. Each gets the same 404 and message, so the refusals do not tell these cases
  // apart.
  const char* refused[] = {"/download/..%2F..%2Fetc%2Fpasswd", "/download/..", "/download/a%5Cb",
                           "/download/.incoming%2Fsecret.zip", "/download/.incoming", "/download/missing.zip",
                           "/download/link.txt"};
  for (const char* path : refused) {
    auto result = client->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(error_of(result), "File not found") << path;
  }

  // The download log is read straight from the server's database file.
  auto db = store::open_db(server_->db_path());
  SQLite::Statement ok(db, "SELECT ip_address, user_agent, referrer, status FROM downloads WHERE filename = ?");
  ok.bind(1, "Tarvelo Setup.exe");
  ASSERT_TRUE(ok.executeStep());
  EXPECT_EQ(ok.getColumn(0).getString(), "203.0.113.9");
  EXPECT_EQ(ok.getColumn(1).getString(), std::string(500, 'a'));
  EXPECT_EQ(ok.getColumn(2).getString(), "https://x.example/");
  EXPECT_EQ(ok.getColumn(3).getString(), "ok");
  // Refused requests are logged too, in request order, under their decoded names:
  // "..%2F..%2Fetc%2Fpasswd" becomes "../../etc/passwd" and "a%5Cb" becomes "a\b".
  SQLite::Statement missing(db, "SELECT filename FROM downloads WHERE status = 'not_found' ORDER BY id");
  std::vector<std::string> names;
  while (missing.executeStep()) names.push_back(missing.getColumn(0).getString());
  EXPECT_EQ(names, (std::vector<std::string>{"../../etc/passwd", "..", "a\\b", ".incoming/secret.zip", ".incoming",
                                             "missing.zip", "link.txt"}));
}

}  // namespace
}  // namespace tarvelo::itest
