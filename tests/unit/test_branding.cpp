// The logo check: what the firm settings accept as an image.
#include <gtest/gtest.h>

#include "admin/branding.hpp"
#include "common/base64.hpp"

namespace tarvelo::admin {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR";
const std::string kJpeg = "\xff\xd8\xff\xe0JFIF";
const std::string kWebp = std::string("RIFF\0\0\0\0WEBPVP8 ", 16);

TEST(LogoCheck, AcceptsTheFourImageTypesAsBareBase64OrDataUrl) {
  struct Case {
    std::string stored;
    std::optional<std::string> type;
  } cases[] = {
      {base64_encode(kPng), "image/png"},
      {"data:image/png;base64," + base64_encode(kPng), "image/png"},
      {"data:image/jpg;base64," + base64_encode(kJpeg), "image/jpeg"},
      {base64_encode("GIF87a..."), "image/gif"},
      {base64_encode(kWebp), "image/webp"},
      // Wrapped Base64 as some encoders write it.
      {base64_encode(kPng).substr(0, 8) + "\r\n" + base64_encode(kPng).substr(8), "image/png"},
      // Refused: other types, a declared type unlike the bytes, broken Base64, too large.
      {base64_encode("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt},
      {base64_encode("<html><script>alert(1)</script>"), std::nullopt},
      {"data:image/svg+xml;base64," + base64_encode(kPng), std::nullopt},
      {"data:image/png," + base64_encode(kPng), std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"iVBORw0KGgo*", std::nullopt},
      {"iVBORw0KGgo", std::nullopt},
      {"", std::nullopt},
      {base64_encode(kPng + std::string(kMaxLogoBytes, 'x')), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 60));
    auto logo = decode_logo(c.stored);
    ASSERT_EQ(logo.has_value(), c.type.has_value());
    if (logo) {
      EXPECT_EQ(logo->mime_type, *c.type);
    }
  }
  // The largest image allowed still passes, byte for byte.
  std::string largest = kPng + std::string(kMaxLogoBytes - kPng.size(), 'y');
  auto logo = decode_logo(base64_encode(largest));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->bytes, largest);
}

}  // namespace
}  // namespace tarvelo::admin
