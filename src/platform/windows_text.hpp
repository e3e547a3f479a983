#pragma once
// UTF-8 <-> UTF-16 for the Windows implementation: the program keeps UTF-8,
// Windows' wide-character calls take UTF-16.
#include <string>

namespace tarvelo::platform::windows {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
std::string narrow(const wchar_t* text, std::size_t size);

}  // namespace tarvelo::platform::windows
