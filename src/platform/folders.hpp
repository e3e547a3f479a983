#pragma once
// Lists of folders as the system writes them.
#include <string>

namespace tarvelo::platform {

// The character between the folders of a list of them, as in PATH: ':' on
// Linux, ';' on Windows (where ':' belongs to the drive letter).
#ifdef _WIN32
constexpr char kFolderListSeparator = ';';
#else
constexpr char kFolderListSeparator = ':';
#endif

// The folders programs are installed under, as such a list: "/opt" on Linux;
// the "Program Files" folders (64- and 32-bit) on Windows.
std::string program_folders();

}  // namespace tarvelo::platform
