/*
 * HTTP routes of the release server: public downloads and the version document, the admin releases
 * page, rolling out a version and uploading a signed archive. Download and version answers come
 * from the downloads folder as it stands. Rolling out only rewrites the served-version file. An
 * upload checks the admin and the declared size before any body is read, then streams the archive
 * into ".incoming/", hashing it on the way. It then checks the signature file, size, hash,
 * release-key signature and archive contents. Only after all of these pass does it rename the
 * signature and then the archive into place under a mutex.
 */
#include "releases/routes.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "config/build_settings.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "releases/archive.hpp"
#include "releases/downloads_folder.hpp"
#include "releases/signing.hpp"
#include "releases/version.hpp"
#include "store/db.hpp"
#include "web/frame.hpp"
#include "web/render.hpp"
#include "web/client_ip.hpp"
#include "web/download.hpp"
#include "web/guarded_server.hpp"
#include "web/server_setup.hpp"

namespace tarvelo::releases {

using web::json;
using web::Request;
using web::Response;

namespace {

namespace fs = std::filesystem;

constexpr const char* kUploadPath = "/admin/releases/upload";
// The signature part is held in memory, so it is capped; a larger one is refused as malformed.
constexpr size_t kMaxSignatureFile = 64 * 1024;
// Room for the signature part, the field headers and the boundaries of the form.
constexpr uint64_t kFormSlack = 256 * 1024;
// User-Agent and Referer are cut to this many characters before they are logged.
constexpr size_t kMaxHeaderText = 500;

// Read on every call. The value must be a whole number of megabytes of at most six digits, so
// "512" gives 536870912 bytes and the product cannot overflow.
uint64_t upload_limit_bytes() {
  const char* text = std::getenv("TARVELO_RELEASE_UPLOAD_MAX_MB");
  uint64_t megabytes = 256;
  if (text != nullptr && *text != '\0') {
    std::string value(text);
    // The length test comes first, so stoull never sees a value too large for it.
    if (value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos && std::stoull(value) > 0) {
      megabytes = std::stoull(value);
    } else {
      // Zero, signs, letters or longer values keep the default of 256.
      log::linef("[RELEASES] TARVELO_RELEASE_UPLOAD_MAX_MB must be a whole number of megabytes, got '{}'; using 256",
                 value);
    }
  }
  return megabytes * 1024 * 1024;
}

std::string first_chars(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(0, count);
}

// One row per download request; a failure to write it never stops the download.
void log_download(const Request& request, const std::string& filename, const char* status) {
  try {
    // Any database failure throws into the catch below, so the download itself goes on.
    auto db = store::get_db();
    SQLite::Statement insert(db,
                             "INSERT INTO downloads (filename, ip_address, user_agent, referrer, status) "
                             "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, filename);
    if (auto ip = web::get_client_ip(request)) {
      insert.bind(2, *ip);
    } else {
      insert.bind(2);
    }
    insert.bind(3, first_chars(request.get_header_value("User-Agent"), kMaxHeaderText));
    insert.bind(4, first_chars(request.get_header_value("Referer"), kMaxHeaderText));
    insert.bind(5, status);
    insert.exec();
  } catch (const std::exception& e) {
    log::linef("[RELEASES] Download of '{}' not logged: {}", filename, e.what());
  }
}

void download(const Request& request, Response& response) {
  // The capture is the whole rest of the path after "/download/".
  const std::string name = request.matches[1];
  fs::path path = fs::path(downloads_dir()) / name;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link in the folder counts as not found, as
  // does a name with a slash, a leading dot or "..".
  bool found = is_plain_file_name(name) && fs::is_regular_file(fs::symlink_status(path, ec));
  // Every request is logged, found or not, with the name as requested.
  log_download(request, name, found ? "ok" : "not_found");
  if (!found) return web::send_json(response, json{{"error", "File not found"}}, 404);
  uintmax_t size = fs::file_size(path, ec);
  // The lambda below holds this stream through the shared_ptr, so the file stays open for as long
  // as the server keeps asking for pieces.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*file) return web::send_json(response, json{{"error", "File not found"}}, 404);
  response.set_header("Content-Disposition", web::attachment_disposition(name));
  // These three headers together ask clients and proxies not to keep a copy, so a release replaced
  // under the same name is fetched afresh.
  response.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
  response.set_header("Pragma", "no-cache");
  response.set_header("Expires", "0");
  // Streamed in pieces: a release archive is never held whole in memory.
  response.set_content_provider(
      static_cast<size_t>(size), "application/octet-stream",
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[65536];
        // The server passes an offset on each call, so the stream seeks before every read. Each
        // call sends at most 64 KiB, and a read that yields nothing returns false to end the
        // response.
        file->seekg(static_cast<std::streamoff>(offset));
        size_t want = std::min(length, sizeof buffer);
        file->read(buffer, static_cast<std::streamsize>(want));
        std::streamsize got = file->gcount();
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<size_t>(got));
      });
}

void version(const Request&, Response& response) { web::send_json(response, version_document()); }

json zip_rows(const std::string& served) {
  json rows = json::array();
  for (const AvailableZip& zip : _list_available_zips()) {
    bool generic = zip.version == "(generic)";
    // Rolling out is offered only for a versioned archive that is not already live.
    rows.push_back(json{{"version", zip.version},
                        {"filename", zip.filename},
                        {"size_mb", fmt::format("{:.1f}", zip.size_mb)},
                        {"is_live", zip.version == served},
                        {"is_signed", zip.is_signed},
                        {"can_roll_out", !generic && zip.version != served},
                        {"confirm", "Roll out v" + zip.version +
                                        " to all installed clients? They will auto-update on next launch."}});
  }
  return rows;
}

void releases_page(const Request& request, Response& response) {
  json user = web::_require_admin(request, response);
  if (user.is_null()) return;
  auto companies = auth::get_filtered_companies(user);
  std::string served = read_served_version();
  web::render_page(response, "admin/releases.html",
                   web::_ctx(request, user, companies,
                             {{"page_title", "Releases"},
                              {"company", companies.empty() ? json(nullptr) : companies.front()},
                              {"served_version", served},
                              {"server_version", config().APP_VERSION},
                              {"zips", zip_rows(served)},
                              {"upload_max_mb", upload_limit_bytes() / (1024 * 1024)}}));
}

void roll_out(const Request& request, Response& response) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return;
  std::string version = web::required_param(request, "version");
  // Only a string parse_version accepts reaches archive_name and the file lookup below.
  if (!parse_version(version)) return web::send_json(response, json{{"error", "invalid version format"}}, 400);
  std::string name = archive_name(version);
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(downloads_dir()) / name, ec)) {
    return web::send_json(response, json{{"error", "ZIP " + name + " not found in downloads/"}}, 404);
  }
  // Installed copies see the change through /api/version, which reads this file on every request.
  write_served_version(version);
  log::linef("[RELEASES] Rolled out v{} by {}", version, admin["username"].get<std::string>());
  // 303 makes the browser follow with a GET of the releases page.
  web::redirect(response, "/admin/releases", 303);
}

// --- Upload -----------------------------------------------------------------

std::string random_hex() {
  // 12 random bytes become 24 lowercase hex digits; each byte is split into its high and low
  // nibble, so 0xa7 gives "a7".
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source failed");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

// A file being received into ".incoming/": written as it arrives, hashed on
// the way, removed unless it was renamed into place.
class IncomingFile {
 public:
  explicit IncomingFile(fs::path path) : path_(std::move(path)) {
    fd_ = platform::open_file(path_, platform::OpenFor::write_new);
    // Construction throws when the file cannot be created, so every object starts with an open
    // descriptor.
    if (fd_ < 0) throw std::runtime_error("cannot create " + path_.string() + ": " + std::strerror(errno));
  }
  ~IncomingFile() {
    if (fd_ >= 0) platform::close_file(fd_);
    // Unless rename_to succeeded the file is deleted, so every early return of an upload removes
    // its ".incoming" files.
    if (!kept_) platform::remove_file(path_);
  }
  IncomingFile(const IncomingFile&) = delete;
  IncomingFile& operator=(const IncomingFile&) = delete;

  // False on a write failure (a full disk); the error is kept.
  bool write(const char* data, size_t size) {
    // Hash and size count the bytes before the write is tried; after a failure the caller stops
    // feeding this file.
    hash_.update(data, size);
    size_ += size;
    if (!platform::write_all(fd_, data, size)) {
      error_ = std::strerror(errno);
      return false;
    }
    return true;
  }
  void finish() {
    if (!platform::flush_to_disk(fd_) || !platform::close_file(fd_)) {
      // The descriptor is marked closed on both paths so the destructor does not close it again.
      fd_ = -1;
      throw std::runtime_error("cannot flush " + path_.string() + ": " + std::strerror(errno));
    }
    fd_ = -1;
    sha256_ = hash_.hex_digest();
  }
  void rename_to(const fs::path& target) {
    if (!platform::rename_replacing(path_, target)) {
      throw std::runtime_error("cannot move " + target.filename().string() + " in: " + std::strerror(errno));
    }
    // Set only after a successful rename, so a failed move still deletes the temporary file.
    kept_ = true;
  }
  const fs::path& path() const { return path_; }
  uint64_t size() const { return size_; }
  const std::string& sha256() const { return sha256_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  int fd_ = -1;
  Sha256 hash_;
  uint64_t size_ = 0;
  std::string sha256_;
  std::string error_;
  bool kept_ = false;
};

// What the form brought, read part by part.
struct UploadParts {
  std::unique_ptr<IncomingFile> archive;
  std::string signature;
  bool has_signature = false;
  bool too_large = false;
  bool signature_too_large = false;
  std::string write_error;
};

// Reads the whole body (so the client always gets its answer), keeping only
// the two file parts and stopping to store the archive past the limit.
bool receive_parts(const httplib::ContentReader& reader, const fs::path& incoming, uint64_t limit,
                   UploadParts& parts) {
  // Which part the incoming bytes belong to; the header callback sets it and the data callback
  // reads it.
  enum class Part { kOther, kArchive, kSignature } current = Part::kOther;
  return reader(
      [&](const httplib::MultipartFormData& field) {
        current = Part::kOther;
        // Only the first archive part and the first signature part are kept. A repeated part, or
        // an archive part after the limit was passed, counts as other and its bytes are dropped.
        if (field.name == "archive" && !parts.archive && !parts.too_large) {
          // A random name keeps concurrent uploads apart, and the leading-dot folder keeps it out
          // of downloads.
          parts.archive = std::make_unique<IncomingFile>(incoming / ("upload-" + random_hex() + ".zip"));
          current = Part::kArchive;
        } else if (field.name == "signature" && !parts.has_signature) {
          parts.has_signature = true;
          current = Part::kSignature;
        }
        return true;
      },
      [&](const char* data, size_t size) {
        if (current == Part::kArchive && !parts.too_large && parts.write_error.empty()) {
          // With the default limit of 268435456 bytes, a chunk that would bring the stored size to
          // 268435457 sets too_large.
          if (parts.archive->size() + size > limit) {
            parts.too_large = true;
            parts.archive.reset();  // the partial file goes at once
          } else if (!parts.archive->write(data, size)) {
            parts.write_error = parts.archive->error();
          }
        } else if (current == Part::kSignature) {
          if (parts.signature.size() + size > kMaxSignatureFile) {
            parts.signature_too_large = true;
          } else {
            parts.signature.append(data, size);
          }
        }
        // Always true, so the whole body is read and the client gets its answer.
        return true;
      });
}

// A refusal before the body is read: the body stays unread and the
// connection closes after the answer.
void leave_body_unread(Response& response) { web::close_connection_after(response); }

void refuse(Response& response, int status, const std::string& error) {
  web::send_json(response, json{{"error", error}}, status);
}

// The existence check and both renames share this lock, so two uploads of one version cannot both
// pass the check.
std::mutex g_publish_mutex;  // the existence check and the renames of one upload

void upload(const Request& request, Response& response, const httplib::ContentReader& reader) {
  json admin = web::_require_admin(request, response);
  if (admin.is_null()) return leave_body_unread(response);
  const uint64_t limit = upload_limit_bytes();
  std::string declared = request.get_header_value("Content-Length");
  // The length cap keeps stoull in range. At the default limit, a declared body above 268697600
  // bytes (256 MiB plus the slack) is refused before any byte is read.
  if (!declared.empty() && declared.size() < 20 &&
      declared.find_first_not_of("0123456789") == std::string::npos && std::stoull(declared) > limit + kFormSlack) {
    leave_body_unread(response);
    return refuse(response, 413, "Upload larger than " + std::to_string(limit / (1024 * 1024)) + " MB");
  }
  if (!request.is_multipart_form_data()) {
    leave_body_unread(response);
    return refuse(response, 400, "Expected a multipart form with the parts 'archive' and 'signature'");
  }
  fs::path folder(downloads_dir());
  fs::path incoming = folder / ".incoming";
  fs::create_directories(incoming);

  UploadParts parts;
  bool complete = receive_parts(reader, incoming, limit, parts);
  // A too-large or unwritable archive is reported first, even when the body was also cut short.
  if (parts.too_large) {
    return refuse(response, 413, "Upload larger than " + std::to_string(limit / (1024 * 1024)) + " MB");
  }
  if (!parts.write_error.empty()) return refuse(response, 500, "Cannot store the upload: " + parts.write_error);
  if (!complete) return refuse(response, 400, "The upload was cut short");
  if (!parts.archive || !parts.has_signature) {
    return refuse(response, 400, "Both parts are required: 'archive' and 'signature'");
  }
  if (parts.signature_too_large) return refuse(response, 400, "Malformed signature file: too large");
  // Flushing and closing computes the archive's digest, which the comparisons below need.
  parts.archive->finish();

  // The lenient parse gives a bad version its own message. Invalid JSON parses to a discarded
  // value that is not an object, which leaves the error to parse_signature_file.
  json document = json::parse(parts.signature, nullptr, false);
  if (document.is_object() && document.contains("version") && document["version"].is_string() &&
      !parse_version(document["version"].get<std::string>())) {
    return refuse(response, 400, "invalid version format");
  }
  SignatureFile signature;
  try {
    signature = parse_signature_file(parts.signature);
  } catch (const SigningError& e) {
    return refuse(response, 400, std::string("Malformed signature file: ") + e.what());
  }
  // The size and hash of the received bytes must match the signed facts before the costlier key
  // verification.
  if (parts.archive->size() != signature.facts.size) {
    return refuse(response, 400, "Archive size " + std::to_string(parts.archive->size()) +
                                     " differs from the signed size " + std::to_string(signature.facts.size));
  }
  if (parts.archive->sha256() != signature.facts.sha256) {
    return refuse(response, 400, "Archive SHA-256 differs from the signature file's");
  }
  // Every client trusts only the key this server is built with: an archive
  // signed otherwise would be refused by all of them, silently.
  if (auto problem = signature_problem(signature.facts, signature.signature, build::release_public_key_pem())) {
    return refuse(response, 400, "The signature does not verify under the release key: " + *problem);
  }
  // Any platform's program is accepted, since the server publishes archives for every platform.
  if (auto problem = archive_problem(parts.archive->path().string(), ProgramName::kAnyPlatform)) {
    return refuse(response, 400, "Archive failed its checks: " + *problem);
  }

  const std::string version = signature.facts.version;
  const fs::path archive_path = folder / archive_name(version);
  const fs::path signature_path = folder / (archive_name(version) + ".sig");
  // The signature goes through its own temporary file, written and flushed before the lock is
  // taken.
  IncomingFile signature_file(incoming / ("upload-" + random_hex() + ".sig"));
  if (!signature_file.write(parts.signature.data(), parts.signature.size())) {
    return refuse(response, 500, "Cannot store the upload: " + signature_file.error());
  }
  signature_file.finish();
  {
    std::lock_guard lock(g_publish_mutex);
    std::error_code ec;
    // An existing file of either name refuses the upload, so nothing is overwritten; both
    // temporary files are removed as the handler returns.
    if (fs::exists(archive_path, ec) || fs::exists(signature_path, ec)) {
      return refuse(response, 409, "Version " + version + " already exists");
    }
    // The signature goes in first, so the archive never stands unsigned.
    signature_file.rename_to(signature_path);
    parts.archive->rename_to(archive_path);
    // Flushing the folder makes both renames durable.
    sync_path(folder.string());
  }
  // The logged size is the signed size, already checked equal to the received one.
  log::linef("[RELEASES] Uploaded v{} ({:.1f} MB) by {}", version,
             static_cast<double>(signature.facts.size) / 1048576.0, admin["username"].get<std::string>());
  web::redirect(response, "/admin/releases", 303);
}

}  // namespace

void register_routes(web::Router& router) {
  // The whole rest of the path: the server decodes "%2F" before routing, so
  // a name with a slash in it must still reach the check (and the log).
  router.get(R"(/download/(.+))", download);
  router.get("/api/version", version);
  router.get("/admin/releases", releases_page);
  router.post("/admin/releases/rollback", roll_out);
  // The server accepts a body of at most the limit plus the form slack; the limit is read once
  // here, while upload reads it on each request.
  router.post_streamed(kUploadPath, upload, static_cast<size_t>(upload_limit_bytes() + kFormSlack));
}

}  // namespace tarvelo::releases
