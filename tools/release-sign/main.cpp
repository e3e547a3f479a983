// release-sign: makes release keys, signs release archives and checks them.
//
//   release-sign keygen PRIVATE_KEY PUBLIC_KEY   new Ed25519 key pair (PEM);
//                                                 the private key file gets mode 0600
//   release-sign sign ARCHIVE VERSION PRIVATE_KEY writes ARCHIVE.sig
//   release-sign verify ARCHIVE PUBLIC_KEY        checks ARCHIVE.sig and the archive
//
// The private key is only ever read from the path given; keep it out of the
// repository. Exit status 0 on success, 1 on a failed check, 2 on misuse.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.hpp"
#include "releases/archive.hpp"
#include "releases/signing.hpp"
#include "releases/version.hpp"

using namespace tarvelo::releases;
namespace platform = tarvelo::platform;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: release-sign keygen PRIVATE_KEY PUBLIC_KEY\n"
               "       release-sign sign ARCHIVE VERSION PRIVATE_KEY\n"
               "       release-sign verify ARCHIVE PUBLIC_KEY\n");
  return 2;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SigningError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes a new file (never replacing one) with the given mode.
void write_new_file(const std::string& path, const std::string& text, unsigned mode) {
  int fd = platform::open_file(path, platform::OpenFor::write_new, mode);
  if (fd < 0) throw SigningError("cannot create " + path + " (it must not exist yet)");
  bool ok = platform::write_all(fd, text.data(), text.size()) && platform::flush_to_disk(fd);
  ok = platform::close_file(fd) && ok;
  if (!ok) throw SigningError("cannot write " + path);
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
void replace_file(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp";
  platform::remove_file(temporary);
  write_new_file(temporary, text, 0644);
  if (!platform::rename_replacing(temporary, path)) throw SigningError("cannot write " + path);
}

int keygen(const std::string& private_path, const std::string& public_path) {
  KeyPair pair = generate_key_pair();
  write_new_file(private_path, pair.private_pem, 0600);
  write_new_file(public_path, pair.public_pem, 0644);
  std::printf("Wrote %s (keep it secret) and %s\n", private_path.c_str(), public_path.c_str());
  return 0;
}

int sign(const std::string& archive, const std::string& version, const std::string& private_path) {
  if (!parse_version(version)) {
    std::fprintf(stderr, "version must be three runs of digits like 1.2.3, got '%s'\n", version.c_str());
    return 2;
  }
  if (auto problem = archive_problem(archive, ProgramName::kAnyPlatform)) {
    std::fprintf(stderr, "refusing to sign %s: %s\n", archive.c_str(), problem->c_str());
    return 1;
  }
  SignatureFile file;
  file.facts = measure_file(archive);
  file.facts.version = version;
  file.signature = sign_release(file.facts, read_text(private_path));
  replace_file(archive + ".sig", signature_file_text(file));
  std::printf("Signed %s as v%s (%s)\n", archive.c_str(), version.c_str(), file.facts.sha256.c_str());
  return 0;
}

int verify(const std::string& archive, const std::string& public_path) {
  SignatureFile file = parse_signature_file(read_text(archive + ".sig"));
  ReleaseFacts measured = measure_file(archive);
  if (measured.size != file.facts.size) {
    std::fprintf(stderr, "size %llu differs from the signed size %llu\n",
                 static_cast<unsigned long long>(measured.size), static_cast<unsigned long long>(file.facts.size));
    return 1;
  }
  if (measured.sha256 != file.facts.sha256) {
    std::fprintf(stderr, "SHA-256 differs from the signed one\n");
    return 1;
  }
  if (auto problem = signature_problem(file.facts, file.signature, read_text(public_path))) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  if (auto problem = archive_problem(archive, ProgramName::kAnyPlatform)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  std::printf("OK: %s is v%s, signed by the given key\n", archive.c_str(), file.facts.version.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
    if (command == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
    if (command == "verify" && argc == 4) return verify(argv[2], argv[3]);
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "release-sign: %s\n", e.what());
    return 1;
  }
}
