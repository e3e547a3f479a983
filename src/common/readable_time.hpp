#pragma once
// Stored dates and times as people read them on a page.
#include <string>
#include <string_view>

namespace tarvelo {

// "2026-12-14" becomes "14 Dec 2026"; "2026-12-14T15:16:03.123456" (or with
// a blank for "T", with or without seconds) becomes "14 Dec 2026, 3:16 pm".
// Any other text is returned unchanged.
std::string readable_time(std::string_view text);

}  // namespace tarvelo
