// XML files that declare an 8-bit encoding other than UTF-8 (Shift_JIS, EUC-JP
// and CP932 are common for Japanese users) are converted to UTF-8 before the
// parser, which reads only the Unicode encodings, sees them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The encoding named by the XML declaration at the start of `bytes`, when the
// bytes start with an ASCII declaration that has an encoding pseudo-attribute.
std::optional<std::string> DeclaredXmlEncoding(std::string_view bytes);

// Whether the parser can read `encoding` as it stands (the UTF family).
bool IsParserXmlEncoding(std::string_view encoding);

// The UTF-8 form of `bytes` read in `encoding`; nothing when the converter does
// not know the encoding. Each byte or sequence the encoding cannot hold, and a
// sequence cut off at the end, becomes one U+FFFD, as a stray byte in UTF-8
// does: a byte that starts no character is one U+FFFD of its own, and a byte
// that cannot follow a lead byte (or, but in a stateful encoding, any ASCII
// byte after it) ends the sequence and is read again on its own.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view encoding);

// The UTF-8 form of bytes in UTF-16 or UTF-32, as their first bytes tell (a
// byte order mark, else "<" in the encoding, as the parser tells them);
// nothing for bytes in neither. A unit that is no character (a surrogate
// without its pair, a value past U+10FFFF) and a unit cut short at the end
// each read as one U+FFFD, as a stray byte in UTF-8 does.
std::optional<std::string> WideUnicodeToUtf8(std::string_view bytes);
