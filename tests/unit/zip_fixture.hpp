#pragma once
// Helpers of the release and update tests: small ZIP archives (named entries
// with content and Unix mode, stored uncompressed so a test can damage the
// bytes), file bytes, and log lines in order.
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo::testing {

struct ZipEntry {
  std::string name;  // ends in "/" for a folder
  std::string content;
  unsigned mode = 0100644;  // st_mode bits kept in the entry (S_IFLNK for a link)
};

inline void write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path);
  for (const ZipEntry& entry : entries) {
    zip_int64_t index;
    if (!entry.name.empty() && entry.name.back() == '/') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index >= 0) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (index < 0) throw std::runtime_error(std::string("cannot add entry: ") + zip_strerror(archive));
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.mode) << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path);
}

// The entries of a sound release: the program and its resource folder.
inline std::vector<ZipEntry> release_entries(const std::string& program = "#!/bin/sh\necho tarvelo\n") {
  return {{"tarvelo", program, 0100755},
          {"_internal/", "", 040755},
          {"_internal/templates/page.html", "<p>page</p>", 0100644},
          {"_internal/static/app.css", "body{}", 0100644}};
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Changes the first byte of `needle` where it is stored in the file (a
// stored entry's data), so the entry fails its CRC test.
inline void damage_stored_bytes(const std::string& path, const std::string& needle) {
  std::string bytes = read_bytes(path);
  size_t at = bytes.find(needle);
  if (at == std::string::npos) throw std::runtime_error("content not found in " + path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  write_bytes(path, bytes);
}

// Expects each of `lines` in `log`, each after the one before.
inline void expect_in_order(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\nlog:\n" << log;
    at = found + line.size();
  }
}

}  // namespace tarvelo::testing
