/*
 * Loads XML so that every value reads as XML text. Bytes that are already UTF-8 of XML characters,
 * with no character reference to a non-character, go to pugixml as they stand. Anything else is
 * parsed with the options WithoutParserReferences gives and then cleaned. The cleanup walks every
 * node below the given one, resolves the five predefined and the numeric references in text and
 * attribute values itself, and turns each character XML cannot hold into U+FFFD. Both loaders
 * share the one check.
 */
#include "location/XmlParse.h"

#include <cstring>
#include <new>
#include <optional>

#include "location/Utf8Sequence.h"
#include "location/XmlText.h"
#include "location/XmlTextScan.h"

namespace {

// Gives -1 for any byte that is no digit of the base; letters count only when hex.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the character reference at the start of `text` ("&#...;"),
// with its character in `c`; 0 when it is none. A value beyond Unicode is
// kept as one past its end, so that it counts as no character.
std::size_t CharacterReference(std::string_view text, char32_t& c) {
  // Only a lowercase x marks hex, and the digits start after "&#" or "&#x": "&#x41;" gives 0x41
  // and length 6, "&#65;" gives 65 and length 5.
  const bool hex = text.size() > 2 && text[2] == 'x';
  std::size_t i = hex ? 3 : 2;
  const std::size_t first = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    // Clamping at 0x110000 keeps a long run of digits from overflowing: 0x110000 * 16 + 15 still
    // fits in char32_t and is clamped again.
    if (value > 0x10FFFF) value = 0x110000;
  }
  // No digits, no ';' before the end, or another byte after the digits all mean no reference, so
  // the caller keeps the & literal.
  if (i == first || i == text.size() || text[i] != ';') return 0;
  c = value;
  return i + 1;
}

struct CNamedReference {
  std::string_view name;
  char character;
};

constexpr CNamedReference kNamedReferences[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};

// Resolves the reference at the start of `text` into `out`; the length taken,
// 0 when there is none there.
std::size_t AppendReference(std::string& out, std::string_view text) {
  if (text.size() > 1 && text[1] == '#') {
    char32_t c = 0;
    const std::size_t length = CharacterReference(text, c);
    if (length == 0) return 0;
    // A reference to a non-character, such as &#0; or anything past U+10FFFF, becomes U+FFFD
    // rather than failing the load.
    if (IsXmlCharacter(c)) {
      AppendUtf8Sequence(out, c);
    } else {
      out += kReplacementCharacter;
    }
    return length;
  }
  // Only the five predefined entities are known; any other name returns 0.
  for (const CNamedReference& named : kNamedReferences) {
    if (text.substr(0, named.name.size()) == named.name) {
      out += named.character;
      return named.name.size();
    }
  }
  return 0;
}

// The value with references resolved (when `references`) and characters XML
// cannot hold replaced; nothing when it is fine as it is.
std::optional<std::string> CleanValue(const char* value, bool references) {
  std::optional<std::string> clean;
  // References are resolved first and the result is checked next, so one copy serves both steps; a
  // value with no & is not copied for references.
  if (references && std::strchr(value, '&')) clean = ResolveXmlReferences(value);
  const std::string_view text = clean ? std::string_view(*clean) : std::string_view(value);
  if (!IsXmlText(text)) clean = ReplaceNonXmlCharacters(text);
  return clean;
}

void Require(bool done) {
  // A failed set_name or set_value is treated as running out of memory.
  if (!done) throw std::bad_alloc();
}

void CleanNode(pugi::xml_node node) {
  // Names never have references resolved and values only in pcdata, so comments, processing
  // instructions and CDATA keep & as written; attribute values always do.
  if (auto name = CleanValue(node.name(), false)) Require(node.set_name(name->c_str()));
  const bool text = node.type() == pugi::node_pcdata;
  if (auto value = CleanValue(node.value(), text)) {
    Require(node.set_value(value->data(), value->size()));
  }
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    if (auto name = CleanValue(attribute.name(), false)) Require(attribute.set_name(name->c_str()));
    if (auto value = CleanValue(attribute.value(), true)) {
      Require(attribute.set_value(value->data(), value->size()));
    }
  }
}

}  // namespace

bool ParserReadsAsItStands(std::string_view bytes) noexcept {
  // One pass over the bytes for both conditions: this runs on every load.
  for (std::size_t i = FindNonPlainXmlByte(bytes, 0, true); i < bytes.size();
       i = FindNonPlainXmlByte(bytes, i, true)) {
    // Only a well-formed numeric reference to a non-character stops the plain path; otherwise just
    // the & is passed over.
    if (bytes[i] == '&') {
      char32_t c = 0;
      if (i + 1 < bytes.size() && bytes[i + 1] == '#' &&
          CharacterReference(bytes.substr(i), c) != 0 && !IsXmlCharacter(c)) {
        return false;
      }
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = DecodeUtf8Sequence(bytes, i, c);
    // Malformed UTF-8 or a decoded non-character, such as a stray 0xFF byte, sends the buffer
    // through cleanup.
    if (length == 0 || !IsXmlCharacter(c)) return false;
    i += length;
  }
  return true;
}

pugi::xml_parse_result LoadXmlBufferInPlaceOwn(pugi::xml_document& document, char* data,
                                               std::size_t size, unsigned options,
                                               pugi::xml_encoding encoding, bool* asItStands) {
  // Reported so the caller can tell whether the document may point into the buffer's bytes
  // unchanged.
  const bool plain = ParserReadsAsItStands(std::string_view(data, size));
  if (asItStands) *asItStands = plain;
  if (plain) return document.load_buffer_inplace_own(data, size, options, encoding);
  pugi::xml_parse_result result =
      document.load_buffer_inplace_own(data, size, WithoutParserReferences(options), encoding);
  // Cleaning runs only after a successful parse; a failed result is returned untouched.
  if (result) CleanParsedXml(document);
  return result;
}

pugi::xml_parse_result LoadXmlBuffer(pugi::xml_document& document, std::string_view bytes,
                                     unsigned options, pugi::xml_encoding encoding) {
  if (ParserReadsAsItStands(bytes)) {
    return document.load_buffer(bytes.data(), bytes.size(), options, encoding);
  }
  pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), WithoutParserReferences(options), encoding);
  if (result) CleanParsedXml(document);
  return result;
}

std::string ResolveXmlReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t amp = text.find('&', i);
    // For "a&amp;b&x": "a" is copied, &amp; gives & and i becomes 6, "b" is copied, "&x" is no
    // reference so & is kept and i moves one byte, then "x" is copied, giving "a&b&x".
    out.append(text, i, amp == std::string_view::npos ? std::string_view::npos : amp - i);
    if (amp == std::string_view::npos) break;
    const std::size_t length = AppendReference(out, text.substr(amp));
    if (length == 0) out += '&';
    i = amp + (length == 0 ? 1 : length);
  }
  return out;
}

void CleanParsedXml(pugi::xml_node node) {
  // Iterative, in document order: a hand-made file may nest deeper than the
  // call stack reaches.
  pugi::xml_node current = node.first_child();
  while (current) {
    CleanNode(current);
    if (pugi::xml_node child = current.first_child()) {
      current = child;
      continue;
    }
    while (current != node && !current.next_sibling()) current = current.parent();
    if (current == node) break;
    current = current.next_sibling();
  }
}
