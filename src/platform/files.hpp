#pragma once
// Who may read the files this program writes.
//
// The store (with its WAL and SHM files, which hold live session tokens),
// the logs, the installation id and temporary files are the owner's alone:
// every file the process creates is readable and writable by its user only
// (0600), every folder 0700.
#include <string>

namespace tarvelo::platform {

// From now on, files and folders this process creates are its user's alone.
// Call first thing at start, before any thread runs.
void keep_new_files_private();

// Takes read and write access away from everyone but the owner of an
// existing file or folder (left by an older version); nothing when `path`
// does not exist. False when it exists and cannot be changed.
bool make_private(const std::string& path);

}  // namespace tarvelo::platform
