#pragma once
// User names as the accounts store and compare them.
#include <string>

namespace tarvelo::auth {

// Unicode white space around it dropped, letters of every script folded to
// one case.
std::string normalise_username(const std::string& username);

// False for a name holding a control character (CR, LF, NUL, any below
// U+0020, DEL): such names would split log lines and headers.
bool acceptable_username(const std::string& username);

}  // namespace tarvelo::auth
