#include "location/MultiByteForm.h"

#include <span>

namespace {

// The bytes of one or two ranges.
struct CByteSet {
  unsigned char first;
  unsigned char last;
  unsigned char first2 = 1;  // an empty second range
  unsigned char last2 = 0;

  constexpr bool Has(unsigned char byte) const {
    return (byte >= first && byte <= last) || (byte >= first2 && byte <= last2);
  }
};

// One kind of sequence: the bytes that lead it, its length, and the bytes
// that may follow the lead, place by place.
struct CSequenceForm {
  CByteSet lead;
  std::size_t length;
  CByteSet next[3];
};

constexpr CByteSet kEucByte{0xA1, 0xFE};

// JIS X 0208 in pairs, half-width katakana after 0x8E, JIS X 0212 (or the
// second plane of JIS X 0213) after 0x8F. Bytes 0x80-0x8D and 0x90-0x9F lead
// nothing: the converter reads them as control characters on their own.
constexpr CSequenceForm kEucJp[] = {{kEucByte, 2, {kEucByte}},
                                    {{0x8E, 0x8E}, 2, {{0xA1, 0xDF}}},
                                    {{0x8F, 0x8F}, 3, {kEucByte, kEucByte}}};
// EUC-KR and EUC-CN: pairs only.
constexpr CSequenceForm kEucPairs[] = {{kEucByte, 2, {kEucByte}}};
// CNS 11643 plane 1 in pairs; any plane after 0x8E and the plane's byte.
constexpr CSequenceForm kEucTw[] = {{kEucByte, 2, {kEucByte}},
                                    {{0x8E, 0x8E}, 4, {{0xA1, 0xB0}, kEucByte, kEucByte}}};
// Bytes 0xA1-0xDF are half-width katakana on their own.
constexpr CSequenceForm kShiftJis[] = {{{0x81, 0x9F, 0xE0, 0xFC}, 2, {{0x40, 0x7E, 0x80, 0xFC}}}};
constexpr CSequenceForm kBig5[] = {{{0x81, 0xFE}, 2, {{0x40, 0x7E, 0xA1, 0xFE}}}};

}  // namespace

struct CMultiByteForm {
  // The names the system converter knows it by, as NormalizedEncodingName
  // spells them, each followed by a space.
  std::string_view names;
  std::span<const CSequenceForm> sequences;
};

namespace {

constexpr CMultiByteForm kForms[] = {
    {"eucjp ujis cseucpkdfmtjapanese osf00030010 eucjpms eucjpopen eucjpwin eucjisx0213 ", kEucJp},
    {"euckr cseuckr osf0004000a euccn gb2312 csgb2312 cngb ", kEucPairs},
    {"euctw osf0005000a ", kEucTw},
    {"shiftjis sjis xsjis mskanji windows31j cswindows31j csshiftjis cp932 ms932 sjisopen sjiswin "
     "shiftjisx0213 ",
     kShiftJis},
    {"big5 bigfive cnbig5 csbig5 cp950 big5hkscs ", kBig5}};

}  // namespace

std::string NormalizedEncodingName(std::string_view name) {
  std::string result;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    result += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return result;
}

const CMultiByteForm* FindMultiByteForm(std::string_view encoding) {
  if (encoding.find(' ') != std::string_view::npos) return nullptr;
  const std::string name = NormalizedEncodingName(encoding) + ' ';
  for (const CMultiByteForm& form : kForms) {
    for (std::size_t at = form.names.find(name); at != std::string_view::npos;
         at = form.names.find(name, at + 1)) {
      if (at == 0 || form.names[at - 1] == ' ') return &form;
    }
  }
  return nullptr;
}

std::size_t FormSequenceLength(const CMultiByteForm& form, std::string_view bytes) {
  const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (const CSequenceForm& sequence : form.sequences) {
    if (!sequence.lead.Has(byte(0))) continue;
    std::size_t length = 1;
    while (length < sequence.length && length < bytes.size() &&
           sequence.next[length - 1].Has(byte(length))) {
      ++length;
    }
    return length;
  }
  return 1;
}
