#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/XmlEncoding.h"

namespace {

std::string Convert(const std::string& bytes, const char* encoding) {
  const auto converted = ConvertToUtf8(bytes, encoding);
  return converted ? *converted : "(refused)";
}

std::string Hex(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[c & 0xF];
    text += ' ';
  }
  return text;
}

// The UTF-8 form of a code point below U+0800.
std::string Utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

// "日本" + bytes + "語です" in each encoding: each byte no character starts
// with reads as one U+FFFD, and so does each lead cut short by a byte that
// cannot follow it; the byte after either starts the next character.
TEST(XmlEncoding, AByteThatCannotStartOrFollowLeavesTheNextCharacterWhole) {
  struct CNext {
    std::string bytes;  // starts with a byte that none of the leads takes next
    std::string text;
  };
  struct CCase {
    const char* encoding;
    std::string before;  // 日本
    std::string after;   // 語です
    std::vector<std::string> leads;
    std::vector<CNext> nexts;
  };
  std::vector<CNext> eucJp = {{"\xa0", "\uFFFD"},
                              {"\xff", "\uFFFD"},
                              {"\xa0\xa0", "\uFFFD\uFFFD"},
                              {"\xa0\xff", "\uFFFD\uFFFD"},
                              {"\x8e\xb1", "ｱ"},
                              {"\x8f\xb0\xa1", "丂"},
                              {"<", "<"},
                              {"A", "A"}};
  // The converter reads these as control characters of the same value.
  for (char32_t c = 0x80; c <= 0x9F; ++c) {
    if (c != 0x8E && c != 0x8F) eucJp.push_back({std::string(1, static_cast<char>(c)), Utf8(c)});
  }
  std::vector<CNext> eucJpAfterKanaLead = eucJp;
  eucJpAfterKanaLead.push_back({"\xe0\xa1", "燹"});  // JIS X 0208, not a kana byte
  eucJpAfterKanaLead.push_back({"\xfe\xfe", "\uFFFD"});
  const std::vector<CNext> shiftJis = {{"\xfd", "\uFFFD"}, {"\xfe", "\uFFFD"},
                                       {"\xff", "\uFFFD"}, {"\xfd\xfe", "\uFFFD\uFFFD"},
                                       {"<", "<"},         {"\x7f", "\x7f"}};
  std::vector<CNext> shiftJisAlone = shiftJis;  // bytes that are second bytes after a lead
  shiftJisAlone.push_back({"\x80", "\uFFFD"});
  shiftJisAlone.push_back({"\xa0", "\uFFFD"});
  shiftJisAlone.push_back({"\x80\xa0", "\uFFFD\uFFFD"});
  shiftJisAlone.push_back({"\xb1\x81\x60", "ｱ～"});

  const std::string eucBefore = "\xc6\xfc\xcb\xdc", eucAfter = "\xb8\xec\xa4\xc7\xa4\xb9";
  const std::string sjisBefore = "\x93\xfa\x96\x7b", sjisAfter = "\x8c\xea\x82\xc5\x82\xb7";
  const CCase cases[] = {
      {"EUC-JP", eucBefore, eucAfter, {""}, eucJp},
      // The lead of a pair, and of JIS X 0212 after one and two bytes, cut short.
      {"EUC-JP", eucBefore, eucAfter, {"\xa4", "\xfe", "\x8f", "\x8f\xb0"}, eucJp},
      // The lead of half-width katakana before a byte that is no kana.
      {"EUC-JP", eucBefore, eucAfter, {"\x8e"}, eucJpAfterKanaLead},
      // Stray bytes at the end.
      {"euc-jp",
       eucBefore,
       "",
       {"", "\xa4", "\x8e", "\x8f\xb0"},
       {{"\xa0", "\uFFFD"}, {"\xff", "\uFFFD"}, {"\xff\xa0", "\uFFFD\uFFFD"}}},
      {"Shift_JIS", sjisBefore, sjisAfter, {""}, shiftJisAlone},
      {"Shift_JIS", sjisBefore, sjisAfter, {"\x81", "\x9f", "\xe0", "\xfc"}, shiftJis},
      {"CP932", sjisBefore, "", {""}, shiftJisAlone},
      {"CP932", sjisBefore, "", {"\x81"}, shiftJis},
  };
  for (const CCase& c : cases) {
    for (const std::string& lead : c.leads) {
      for (const CNext& next : c.nexts) {
        const std::string bytes = c.before + lead + next.bytes + c.after;
        const std::string expected = std::string("日本") + (lead.empty() ? "" : "\uFFFD") +
                                     next.text + (c.after.empty() ? "" : "語です");
        EXPECT_EQ(Convert(bytes, c.encoding), expected) << c.encoding << ": " << Hex(bytes);
      }
      // The lead alone at the end.
      if (!lead.empty()) {
        EXPECT_EQ(Convert(c.before + lead, c.encoding), "日本\uFFFD") << Hex(lead);
      }
    }
  }
}

// A sequence whole in its encoding's form that maps to no character is one
// U+FFFD, however early the converter refuses it: glibc's EUC-JP refuses the
// JIS X 0212 rows it lacks after their second byte, and its Big5 the leads
// below 0xA1 at once; their trailing bytes must not lead the next character.
TEST(XmlEncoding, AWholeSequenceThatMapsToNothingIsOneCharacter) {
  const std::string eucBefore = "\xc6\xfc\xcb\xdc", eucAfter = "\xb8\xec\xa4\xc7\xa4\xb9";
  for (const char row : {'\xa1', '\xee', '\xf5', '\xfd', '\xfe'}) {
    for (const char cell : {'\xa1', '\xb8', '\xfe'}) {
      const std::string sequence = std::string("\x8f") + row + cell;
      EXPECT_EQ(Convert(eucBefore + sequence + eucAfter, "EUC-JP"), "日本\uFFFD語です")
          << Hex(sequence);
      EXPECT_EQ(Convert(eucBefore + sequence, "EUC-JP"), "日本\uFFFD") << Hex(sequence);
    }
    // Cut short by markup or by the end, the same rows are one U+FFFD too.
    EXPECT_EQ(Convert(std::string("\x8f") + row + "<", "EUC-JP"), "\uFFFD<") << Hex({row});
    EXPECT_EQ(Convert(std::string("\x8f") + row, "EUC-JP"), "\uFFFD") << Hex({row});
  }
  EXPECT_EQ(Convert("\x81\xa4\xa4\x40", "BIG5"), "\uFFFD一");
  EXPECT_EQ(Convert("\x81\xa4\xa4\x40", "CP950"), "\uFFFD一");
}

TEST(XmlEncoding, ShiftJisBytesItCannotHoldBecomeOneReplacementEach) {
  // Valid text reads as before, code page 932's own characters included.
  EXPECT_EQ(Convert("<a>\x93\x8c\x8b\x9e\x81\x60\x87\x40\xb1</a>", "Shift_JIS"), "<a>東京～①ｱ</a>");
  // Single bytes no character starts with.
  EXPECT_EQ(Convert("g\x80h\xa0i\xfdj\xff", "Shift_JIS"), "g\uFFFDh\uFFFDi\uFFFDj\uFFFD");
  // A lead byte before a byte that cannot follow it: the ASCII byte stays
  // itself, so markup and quotes survive.
  EXPECT_EQ(Convert("a\x81 b", "Shift_JIS"), "a\uFFFD b");
  EXPECT_EQ(Convert("<i n=\"\x81\"/>\x81<", "Shift_JIS"), "<i n=\"\uFFFD\"/>\uFFFD<");
  // A whole pair that maps to nothing is one character.
  EXPECT_EQ(Convert("\x85\x9fx", "Shift_JIS"), "\uFFFDx");
  EXPECT_EQ(Convert("\x85\x40", "Shift_JIS"), "\uFFFD@");
  // A lead byte that ends the file.
  EXPECT_EQ(Convert("\x93\x8c\x81", "Shift_JIS"), "東\uFFFD");
  EXPECT_EQ(Convert("\x93\x8c\x81", "CP932"), "東\uFFFD");
}

TEST(XmlEncoding, EucJpSequencesItCannotHoldBecomeOneReplacementEach) {
  EXPECT_EQ(Convert("\xc5\xec\xb5\xfe\x8e\xb1", "EUC-JP"), "東京ｱ");
  EXPECT_EQ(Convert("\xa9\xa1x", "EUC-JP"), "\uFFFDx");  // an unassigned pair
  EXPECT_EQ(Convert("\xa1Z", "EUC-JP"), "\uFFFDZ");
  EXPECT_EQ(Convert("\x8eZ", "EUC-JP"), "\uFFFDZ");
  EXPECT_EQ(Convert("\x8f\xa2Z", "EUC-JP"), "\uFFFDZ");
  EXPECT_EQ(Convert("g\xffh\xa0i", "EUC-JP"), "g\uFFFDh\uFFFDi");
  EXPECT_EQ(Convert("\xc5\xec\xb5", "EUC-JP"), "東\uFFFD");
  EXPECT_EQ(Convert("\xc5\xec\x8f\xa2", "euc-jp"), "東\uFFFD");
}

TEST(XmlEncoding, OtherEncodingsFollowTheSameRule) {
  EXPECT_EQ(Convert("caf\xe9\x81!", "windows-1252"), "café\uFFFD!");
  EXPECT_EQ(Convert("\xa5\xa1", "ISO-8859-3"), "\uFFFDĦ");
  EXPECT_EQ(Convert("\x80\xff", "ISO-8859-1"), "\u0080ÿ");  // every byte a character
  EXPECT_EQ(Convert("\xc5\xec\xa1", "EUC-KR"), "톺\uFFFD");
  // A byte that starts no character, or cannot follow a lead, is one U+FFFD
  // of its own in the other multi-byte encodings too.
  EXPECT_EQ(Convert("\xff\xb0\xa1", "EUC-KR"), "\uFFFD가");
  EXPECT_EQ(Convert("\xb0\x8e\xb0\xa1", "EUC-KR"), "\uFFFD\u008E가");
  EXPECT_EQ(Convert("\x8e\xb0\xa1\x8f\xb0\xa1", "GB2312"), "\uFFFD啊\uFFFD啊");
  EXPECT_EQ(Convert("\x8e\xb1\xa1\xc4\xa1\x8e\xa2\xa1\xa1", "EUC-TW"), "\uFFFD\uFFFD一乂");
  EXPECT_EQ(Convert("\xa4\x80\xa4\x40", "BIG5"), "\uFFFD\u0080一");
  EXPECT_EQ(Convert("\xa0\xb8\xec\xa0", "eucJP"), "\uFFFD語\uFFFD");
  EXPECT_EQ(Convert("\x81\xfd\x8c\xea", "windows-31j"), "\uFFFD\uFFFD語");
  // The converter's other names for the same encodings.
  EXPECT_EQ(Convert("\xa0\xb8\xec\xa0", "OSF00030010"), "\uFFFD語\uFFFD");
  EXPECT_EQ(Convert("\xff\xb0\xa1\xb0\x8e\xb0\xa1", "OSF0004000a"), "\uFFFD가\uFFFD\u008E가");
  EXPECT_EQ(Convert("\x8e\xb1\xa1\xc4\xa1\x8e\xa2\xa1\xa1", "OSF0005000a"), "\uFFFD\uFFFD一乂");
  EXPECT_EQ(Convert("\x81\xfd\x8c\xea", "csWindows31J"), "\uFFFD\uFFFD語");
  // A stateful encoding keeps its state across a byte it cannot hold, and a
  // pair it cannot hold in a two-byte set is one character.
  EXPECT_EQ(Convert("\x1b$B\x45\x6c\x1b(B\x80z\x1b$B\x35\x7e\x1b(B", "ISO-2022-JP"), "東\uFFFDz京");
  EXPECT_EQ(Convert("\x1b$B\x29\x21\x45\x6c\x1b(Bz", "ISO-2022-JP"), "\uFFFD東z");
  EXPECT_EQ(Convert("\x1b$B\x45\x80\x45\x6c\x45\n\x45\x6c\x1b(Bz", "ISO-2022-JP"),
            "\uFFFD\uFFFD東\uFFFD\n東z");
  EXPECT_EQ(Convert("\x1b$B\x45\x1b(Bz", "ISO-2022-JP"), "\uFFFDz");
  EXPECT_EQ(Convert("<a/>", "x-unknown"), "(refused)");
}

TEST(XmlEncoding, LongTextGrowsTheOutputAcrossReplacements) {
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    bytes += "\x80\x93\x8c";
    expected += "\uFFFD東";
  }
  EXPECT_EQ(Convert(bytes, "Shift_JIS"), expected);
}

}  // namespace
