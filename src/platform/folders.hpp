#pragma once
// Folders and program names as the system lays them out.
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

// The program's file name in an installed folder, beside "_internal/".
#ifdef _WIN32
constexpr const char* kProgramFileName = "Tarvelo.exe";
#else
constexpr const char* kProgramFileName = "tarvelo";
#endif

}  // namespace tarvelo::platform
