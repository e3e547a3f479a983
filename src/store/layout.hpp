#pragma once
// The layout version of the store file, and the check made before a store
// file is used.
#include <string>

namespace tarvelo::store {

// The layout of the tables this program writes, kept in the file's
// user_version. Raise it with any change an older program would misread or
// break by writing (a table that must stay in step with another, a column
// whose meaning changed). init_db runs check_store_file first, so it never
// writes to a file of a newer layout, and stamps this version on the file.
constexpr int kLayoutVersion = 1;

// Checks, without writing anything, that an existing store file can be used:
// it must be an SQLite database whose layout is not newer than
// kLayoutVersion, and either empty or holding this program's tables (the
// users and sessions every store has). A missing file passes (it will be created). Throws
// std::runtime_error saying what is wrong.
void check_store_file(const std::string& path);

}  // namespace tarvelo::store
