#include "platform/files.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace tarvelo::platform {

void keep_new_files_private() { ::umask(077); }

bool make_private(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
  return ::chmod(path.c_str(), info.st_mode & 0700) == 0;
}

}  // namespace tarvelo::platform
