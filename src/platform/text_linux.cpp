/*
 * Classifies and lower-cases characters through one C.UTF-8 locale, made on first use and shared
 * by both functions; when it cannot be made, no character counts as alphanumeric and only ASCII
 * A–Z are lowered.
 */
#include <locale.h>
#include <wctype.h>

#include "platform/text.hpp"

namespace tarvelo::platform {
namespace {

locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

bool is_alphanumeric(char32_t c) {
  const locale_t locale = utf8_locale();
  return locale != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), locale);
}

char32_t to_lower(char32_t c) {
  const locale_t locale = utf8_locale();
  if (locale != static_cast<locale_t>(nullptr)) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
}

}  // namespace tarvelo::platform
