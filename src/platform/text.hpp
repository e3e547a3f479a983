#pragma once
// Character classes as the system's Unicode tables give them.

namespace tarvelo::platform {

// True for a letter or digit of any script (the C library's iswalnum in a
// UTF-8 locale on Linux, the system's character types on Windows).
bool is_alphanumeric(char32_t c);

// The lower-case form of a character of any script (ASCII only when the
// system has no Unicode tables).
char32_t to_lower(char32_t c);

}  // namespace tarvelo::platform
