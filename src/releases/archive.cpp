/*
 * Checks and unpacks release ZIP archives through libzip. archive_problem opens an archive
 * read-only and walks its entries in order. It refuses unsafe names and symbolic links, reads each
 * entry to its end so a bad CRC surfaces, and notes whether the program file and "_internal/" are
 * at the top. extract_archive runs those checks, then opens the archive again, creates a fresh
 * destination folder, writes each entry and flushes every folder it made. The unique_ptr deleters
 * release libzip handles on every return and every throw.
 */
#include "releases/archive.hpp"

#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace tarvelo::releases {
namespace {

namespace fs = std::filesystem;

// zip_discard closes without writing anything back, which is all a read-only archive needs.
struct ZipClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

// One 64 KiB buffer size serves both the integrity read and extraction, so memory use stays fixed
// whatever an entry's size.
constexpr size_t kChunk = 1 << 16;

// Opens read-only; nothing and the reason in `error` when it is no ZIP archive.
Zip open_zip(const std::string& path, std::string& error) {
  int code = 0;
  // ZIP_CHECKCONS asks libzip for extra consistency checks while opening, so a damaged archive is
  // refused here rather than midway through reading it.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    zip_error_t zerror;
    zip_error_init_with_code(&zerror, code);
    error = std::string("not a readable ZIP archive: ") + zip_error_strerror(&zerror);
    zip_error_fini(&zerror);
  }
  return Zip(archive);
}

// True for a name that could put a file outside the destination folder. The name is split on '/'
// and any part that is exactly ".." is refused: "a/../b" fails at its second part, while "a..b" is
// one four-character part and passes.
bool unsafe_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return true;
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return true;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
  size_t start = 0;
  // The test is "<=" so the part after the last slash, or the whole name when there is none, is
  // checked too.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// The entry's Unix mode bits, or 0 when the archive was made elsewhere.
unsigned unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return 0;
  if (opsys != ZIP_OPSYS_UNIX) return 0;
  // For entries made on Unix the upper 16 bits of the external attributes hold the file mode, such
  // as 0100755 for an executable regular file.
  return attributes >> 16;
}

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
  // File-type mask and symbolic-link type, in octal; an entry from another system reports mode 0
  // and so never counts as a link.
  constexpr unsigned kFileType = 0170000, kSymlink = 0120000;
  return (unix_mode(archive, index) & kFileType) == kSymlink;
}

std::string entry_name(zip_t* archive, zip_uint64_t index) {
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  return name == nullptr ? std::string() : std::string(name);
}

// Reads the entry to its end, which makes libzip test its CRC.
std::optional<std::string> read_problem(zip_t* archive, zip_uint64_t index, const std::string& name) {
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
  if (!file) return "entry '" + name + "' cannot be read: " + zip_strerror(archive);
  std::vector<char> buffer(kChunk);
  while (true) {
    // Bytes are read and discarded; libzip reports a CRC mismatch as a read error once it reaches
    // the end.
    zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) return "entry '" + name + "' fails its integrity check: " + zip_file_strerror(file.get());
    if (got == 0) return std::nullopt;
  }
}

void write_all(int fd, const char* data, size_t size, const std::string& path) {
  if (!platform::write_all(fd, data, size)) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

void extract_file(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
  if (!file) throw std::runtime_error("cannot read entry " + target.string() + ": " + zip_strerror(archive));
  constexpr unsigned kOwnerMayRun = 0100;
  // Only the owner-execute bit carries over: an entry stored as 0700 becomes 0755, and one stored
  // as 0600 or with no Unix mode becomes 0644.
  unsigned mode = (unix_mode(archive, index) & kOwnerMayRun) ? 0755 : 0644;
  int fd = platform::open_file(target, platform::OpenFor::write_new, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + target.string() + ": " + std::strerror(errno));
  try {
    std::vector<char> buffer(kChunk);
    while (true) {
      zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
      if (got < 0) throw std::runtime_error("cannot read entry " + target.string() + ": " + zip_file_strerror(file.get()));
      if (got == 0) break;
      write_all(fd, buffer.data(), static_cast<size_t>(got), target.string());
    }
    if (!platform::set_file_mode(fd, mode) || !platform::flush_to_disk(fd)) {
      throw std::runtime_error("cannot flush " + target.string() + ": " + std::strerror(errno));
    }
  } catch (...) {
    platform::close_file(fd);
    throw;
  }
  if (!platform::close_file(fd)) throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(errno));
}

}  // namespace

// The scan stops at the first problem. The program must be a top-level name exactly, so
// "bin/tarvelo" does not count, while any entry under "_internal/", such as "_internal/lib.so",
// marks that folder present.
std::optional<std::string> archive_problem(const std::string& zip_path, ProgramName program) {
  std::string error;
  Zip archive = open_zip(zip_path, error);
  if (!archive) return error;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  bool has_program = false;
  bool has_internal = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    std::string name = entry_name(archive.get(), index);
    if (unsafe_name(name)) return "unsafe entry name '" + name + "'";
    if (is_symlink_entry(archive.get(), index)) return "symbolic link entry '" + name + "'";
    if (auto problem = read_problem(archive.get(), index, name)) return problem;
    if (name == platform::kProgramFileName ||
        (program == ProgramName::kAnyPlatform && (name == "tarvelo" || name == "Tarvelo.exe"))) {
      has_program = true;
    }
    if (name.rfind("_internal/", 0) == 0) has_internal = true;
  }
  if (!has_program) {
    return program == ProgramName::kAnyPlatform ? std::string("no program 'tarvelo' or 'Tarvelo.exe' at the top")
                                                : std::string("no program '") + platform::kProgramFileName + "' at the top";
  }
  if (!has_internal) return "no '_internal/' folder at the top";
  return std::nullopt;
}

void sync_path(const std::string& path) {
  if (!platform::sync_folder(platform::path_from_utf8(path))) {
    throw std::runtime_error("cannot flush " + path + ": " + std::strerror(errno));
  }
}

void extract_archive(const std::string& zip_path, const std::string& dest_dir) {
  if (auto problem = archive_problem(zip_path)) throw std::runtime_error(*problem);
  std::string error;
  Zip archive = open_zip(zip_path, error);
  if (!archive) throw std::runtime_error(error);
  fs::path root(dest_dir);
  // Throws when the parent is missing or the disk refuses; never reuses a folder.
  if (!fs::create_directory(root)) throw std::runtime_error(dest_dir + " already exists");
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    std::string name = entry_name(archive.get(), index);
    fs::path target = root / name;
    // A trailing slash marks a folder entry; the name is never empty here because archive_problem
    // refused empty names.
    if (name.back() == '/') {
      fs::create_directories(target);
      continue;
    }
    // Parents are made for every file, since an archive need not list its folders, or list them
    // first.
    fs::create_directories(target.parent_path());
    extract_file(archive.get(), index, target);
  }
  // Every file was flushed as it was written; now the folders that name them.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) sync_path(entry.path().string());
  }
  // The walk does not include root itself, so root is flushed last, after the folders inside it.
  sync_path(root.string());
}

}  // namespace tarvelo::releases
