// Bytes read in each 8-bit and multi-byte encoding a file may declare: every
// input converts (what an encoding cannot hold becomes U+FFFD), the result is
// valid UTF-8, and every "<" and ">" of the input is still there, so no stray
// byte takes markup with it; a byte that no character starts with, put
// before the input, is one U+FFFD before what the input reads, so it takes
// nothing else with it either; nor does a whole sequence of the encoding
// that maps to no character.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "location/Utf8Sequence.h"
#include "location/XmlEncoding.h"

namespace {

struct CEncoding {
  const char* name;
  bool keepsMarkup;         // takes "<" and ">" as part of no multi-byte character
  std::string_view strays;  // the bytes no character starts with
  // Whole sequences that map to no character, each followed by a space.
  std::string_view unmapped = {};
};

constexpr CEncoding kEncodings[] = {
    {"Shift_JIS", true, "\x80\xa0\xfd\xfe\xff", "\x85\x9f "},
    {"EUC-JP", true, "\xa0\xff", "\xa9\xa1 \x8f\xa1\xa1 \x8f\xfd\xdd \x8f\xee\xfe "},
    {"windows-1252", true, "\x81"},
    {"ISO-8859-3", true, "\xa5"},
    {"EUC-KR", true, "\xff"},
    {"GB18030", true, "\xff"},
    {"BIG5", true, "\xff", "\x81\xa4 "},
    {"ISO-8859-1", true, ""},
    {"ISO-2022-JP", false, "\x80"}};

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8Sequence(text, at, codePoint);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const CEncoding& encoding : kEncodings) {
    const auto converted = ConvertToUtf8(bytes, encoding.name);
    if (!converted || !IsUtf8(*converted)) std::abort();
    for (const char markup : {'<', '>'}) {
      if (encoding.keepsMarkup && std::count(bytes.begin(), bytes.end(), markup) !=
                                      std::count(converted->begin(), converted->end(), markup)) {
        std::abort();
      }
    }
    std::vector<std::string> prefixes;
    for (const char stray : encoding.strays) prefixes.emplace_back(1, stray);
    for (std::string_view rest = encoding.unmapped; !rest.empty();) {
      const std::size_t end = rest.find(' ');
      prefixes.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    for (const std::string& prefix : prefixes) {
      if (ConvertToUtf8(prefix + std::string(bytes), encoding.name) !=
          "\xEF\xBF\xBD" + *converted) {
        std::abort();
      }
    }
  }
  return 0;
}
