#include "location/XmlEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "location/MultiByteForm.h"
#include "location/Utf8Sequence.h"

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return result;
}

// The converter's name for a declared encoding. Files declared Shift_JIS are
// written by Windows programs with the code page 932 extensions (NEC and IBM
// characters, its own mapping of the wave dash), so they are read as CP932.
std::string ConverterName(std::string_view encoding) {
  static const char* const kShiftJis[] = {"shift_jis", "shift-jis", "sjis",        "x-sjis",
                                          "ms_kanji",  "windows-31j", "csshiftjis", "cp932"};
  const std::string lower = Lower(encoding);
  for (const char* name : kShiftJis) {
    if (lower == name) return "CP932";
  }
  return std::string(encoding);
}

class CIconv {
 public:
  CIconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
  CIconv(const CIconv&) = delete;
  CIconv& operator=(const CIconv&) = delete;
  ~CIconv() {
    if (valid()) iconv_close(m_handle);
  }
  bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_handle; }

 private:
  iconv_t m_handle;
};

// U+FFFD in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether the encoding switches between character sets with escape sequences,
// so that the same bytes read differently after different escapes.
bool IsIso2022(std::string_view encoding) {
  const std::string name = NormalizedEncodingName(encoding);
  return name.rfind("iso2022", 0) == 0 || name.rfind("csiso2022", 0) == 0;
}

// The escape sequence that last chose the character set of the bytes that
// follow (an ISO-2022 designation of G0: ESC "(", "$" or "$(" and a final
// byte) before a place in the text. The text is read forward once, however
// many places are asked for in order.
class CEscapeTracker {
 public:
  explicit CEscapeTracker(std::string_view bytes) : m_bytes(bytes) {}

  std::string_view Before(std::size_t position) {
    while (m_scanned < position) {
      const std::size_t at = m_bytes.find('\x1b', m_scanned);
      if (at >= position) {
        m_scanned = position;
        break;
      }
      std::size_t end = at + 1;
      while (end < position && m_bytes[end] >= 0x20 && m_bytes[end] <= 0x2F) ++end;
      const std::string_view intermediates = m_bytes.substr(at + 1, end - at - 1);
      if (end < position && m_bytes[end] >= 0x30 && m_bytes[end] <= 0x7E &&
          (intermediates == "(" || intermediates == "$" || intermediates == "$(")) {
        m_escape = m_bytes.substr(at, end + 1 - at);
      }
      m_scanned = at + 1;
    }
    return m_escape;
  }

 private:
  std::string_view m_bytes;
  std::size_t m_scanned = 0;
  std::string_view m_escape;
};

// How many bytes at the start of `bytes`, which the converter refused after
// the escape sequence `state`, stand for one character it cannot read: the
// longest start of a sequence the converter would take, with the byte that
// broke it off, found by converting ever longer starts after `state` from the
// initial state.
std::size_t UndecodableLength(iconv_t probe, std::string_view state, std::string_view bytes) {
  constexpr std::size_t kLongestSequence = 4;  // GB18030 and EUC-TW; EUC-JP takes 3
  const std::size_t limit = std::min(kLongestSequence, bytes.size());
  std::string input(state);
  for (std::size_t length = 1; length <= limit; ++length) {
    input += bytes[length - 1];
    iconv(probe, nullptr, nullptr, nullptr, nullptr);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[64];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(probe, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
      return 1;  // read after `state`: the converter was in a state `state` does not restore
    }
    if (errno != EINVAL) return errno == EILSEQ ? length : 1;
    // EINVAL: a start that more bytes could complete
  }
  return 1;
}

// A refused sequence ends before the first byte after its lead that no
// sequence takes there: an ASCII byte in an 8-bit encoding, so that the
// markup after a stray lead byte stays markup; in a stateful encoding, whose
// sequences are of printable ASCII bytes, any other byte.
std::size_t BeforeForeignByte(std::string_view bytes, std::size_t length, bool iso2022) {
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (iso2022 ? byte < 0x21 || byte > 0x7E : byte < 0x80) return i;
  }
  return length;
}

}  // namespace

std::optional<std::string> DeclaredXmlEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml" || bytes.size() < 6 || !IsXmlSpace(bytes[5])) {
    return std::nullopt;
  }
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (!IsXmlSpace(declaration[at - 1])) continue;
    std::size_t i = at + 8;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
    if (i >= declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const char quote = declaration[i++];
    const std::size_t end = declaration.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(declaration.substr(i, end - i));
  }
  return std::nullopt;
}

bool IsParserXmlEncoding(std::string_view encoding) {
  const std::string lower = Lower(encoding);
  return lower.rfind("utf", 0) == 0 || lower.find("ucs") != std::string::npos;
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view encoding) {
  const std::string from = ConverterName(encoding);
  CIconv converter("UTF-8", from.c_str());
  if (!converter.valid()) return std::nullopt;
  std::unique_ptr<CIconv> probe;  // made at the first byte the encoding cannot hold
  // The converter tells where a sequence it refuses starts, not where it
  // ends, and may take a byte that starts no character, or one that cannot
  // follow the lead, into it; the encoding's form, where known, ends it there.
  // The form alone decides: asked again, the converter refuses some whole
  // sequences after their second byte (EUC-JP's JIS X 0212 rows it lacks),
  // which would leave the third to lead the next character.
  const CMultiByteForm* const form = FindMultiByteForm(from);
  const bool iso2022 = IsIso2022(from);
  CEscapeTracker escapes(bytes);

  std::string result(bytes.size() * 3 / 2 + 16, '\0');
  std::size_t used = 0;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  // Converts what is left, then (with no input) flushes the shift state; the
  // output grows whenever it is full.
  for (bool flushing = false;;) {
    char* out = result.data() + used;
    std::size_t outLeft = result.size() - used;
    const std::size_t status = flushing ? iconv(converter.get(), nullptr, nullptr, &out, &outLeft)
                                        : iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    const int error = errno;
    used = result.size() - outLeft;
    if (status != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
    } else if (error == E2BIG) {
      result.resize(result.size() * 2);
    } else if (!flushing && (error == EILSEQ || error == EINVAL)) {
      // As a stray byte in UTF-8 does: one U+FFFD for each sequence the
      // encoding cannot hold (EILSEQ) or that the file cuts off (EINVAL).
      const std::string_view rest(in, inLeft);
      std::size_t length = form ? FormSequenceLength(*form, rest) : inLeft;
      if (error == EILSEQ && !form && length > 1) {
        if (!probe) probe = std::make_unique<CIconv>("UTF-8", from.c_str());
        const std::string_view state =
            iso2022 ? escapes.Before(bytes.size() - inLeft) : std::string_view();
        length = probe->valid() ? UndecodableLength(probe->get(), state, rest) : 1;
      }
      length = BeforeForeignByte(rest, length, iso2022);
      in += length;
      inLeft -= length;
      if (result.size() - used < kReplacement.size()) result.resize(result.size() * 2);
      result.replace(used, kReplacement.size(), kReplacement);
      used += kReplacement.size();
    } else {
      return std::nullopt;
    }
  }
  result.resize(used);
  return result;
}

std::optional<std::string> WideUnicodeToUtf8(std::string_view bytes) {
  // The parser's own decoder drops a lone surrogate without a trace, so
  // these encodings are read here, before it sees them.
  struct CStart {
    std::string_view bytes;
    std::size_t width;
    bool bigEndian;
    std::size_t mark;  // the byte order mark's length, skipped
  };
  using namespace std::string_view_literals;
  static constexpr CStart kStarts[] = {
      {"\0\0\xFE\xFF"sv, 4, true, 4}, {"\xFF\xFE\0\0"sv, 4, false, 4}, {"\xFE\xFF"sv, 2, true, 2},
      {"\xFF\xFE"sv, 2, false, 2},    {"\0\0\0<"sv, 4, true, 0},       {"<\0\0\0"sv, 4, false, 0},
      {"\0<"sv, 2, true, 0},          {"<\0"sv, 2, false, 0}};
  const CStart* start = nullptr;
  for (const CStart& candidate : kStarts) {
    if (bytes.substr(0, candidate.bytes.size()) == candidate.bytes) {
      start = &candidate;
      break;
    }
  }
  if (!start) return std::nullopt;
  const std::size_t width = start->width;
  const auto unit = [&](std::size_t at) {
    char32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = (value << 8) |
              static_cast<unsigned char>(bytes[at + (start->bigEndian ? i : width - 1 - i)]);
    }
    return value;
  };
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = start->mark;
  for (; at + width <= bytes.size(); at += width) {
    char32_t c = unit(at);
    if (width == 2 && c >= 0xD800 && c <= 0xDBFF && at + 2 * width <= bytes.size()) {
      const char32_t next = unit(at + width);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        at += width;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    AppendUtf8Sequence(text, c);
  }
  if (at < bytes.size()) AppendUtf8Sequence(text, 0xFFFD);
  return text;
}
