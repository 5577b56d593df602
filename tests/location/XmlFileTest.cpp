/*
 * Tests the XML file layer and its helpers: loading, creating and saving item files, the element
 * proxies and enumerators over them, conversion of declared encodings, plain-path selection and
 * text reads, and resolution of relative paths and folders. Each file test opens its file through
 * OpenItems, which decodes and writes items with the single CItemHandler from Handler(). That
 * handler's read counter is shared by every test in the program, so a test compares it against a
 * count taken at its own start. CTempFolder gives each test an empty folder. CWriteHookScope makes
 * saves fail on cue while it is alive.
 */
#include "location/XmlFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "location/AtomicFile.h"
#include "location/Exceptions.h"
#include "location/FilePath.h"
#include "location/XmlNode.h"

namespace {

struct CItem {
  std::string name;
};

// <item name="..."/>; counts its reads, refuses the name "bad", and writes a
// half element before failing for the name "fail".
class CItemHandler : public CXmlElementHandlerOf<CItem> {
 public:
  // The counter rises before the name is looked up, so a read that throws still counts. "bad" is
  // refused only after the item is built, so a well-formed element can still fail to decode. reads
  // is mutable because Read is const.
  std::shared_ptr<CItem> Read(const CXmlDocument&, pugi::xml_node element) const override {
    ++reads;
    static const CXmlPath name("@name");
    auto item = std::make_shared<CItem>(CItem{GetRequiredXmlText(element, name)});
    if (item->name == "bad") throw std::runtime_error("bad item");
    return item;
  }
  // The element is appended before the name is checked, so "fail" leaves a half-built element in
  // the parent. FailedWriterLeavesNoPartialElement relies on this to show that the file takes it
  // back out.
  pugi::xml_node Write(pugi::xml_node parent, const CItem& item) const override {
    pugi::xml_node element = AppendXmlElement(parent, "item");
    if (item.name == "fail") throw std::runtime_error("write failed");
    element.append_attribute("name").set_value(item.name.c_str());
    return element;
  }
  mutable int reads = 0;
};

// A single instance for the whole test program, so reads accumulates across tests and is never
// reset.
const CItemHandler& Handler() {
  static const CItemHandler* const handler = new CItemHandler;
  return *handler;
}

// The root has to be named "items": a file whose root is anything else fails with "Invalid Root
// Element" (see LoadErrorsNameThePathOrTheRoot).
std::unique_ptr<CXmlFile> OpenItems(const std::string& path,
                                    XmlOpenMode mode = XmlOpenMode::kOpenExisting) {
  return LoadXmlFile("items", "item", Handler(), path, mode);
}

// A write hook that ignores the byte count it is given and fails every write with EIO.
void FailEveryWrite(std::size_t) { throw CWin32Exception(EIO); }

// A missing, malformed or empty file fails with "Loading XML File Failed:" and the path alone. A
// folder gets the same text plus a second line, "Not a regular file". A well-formed file with the
// wrong root names the root, not the path.
TEST(XmlFile, LoadErrorsNameThePathOrTheRoot) {
  CTempFolder folder;
  const std::string missing = folder / "missing.xml";
  EXPECT_EQ(ThrownText([&] { OpenItems(missing); }), "Loading XML File Failed: " + missing);
  const std::string broken = folder / "broken.xml";
  WriteBytes(broken, "<items><item></items>");
  EXPECT_EQ(ThrownText([&] { OpenItems(broken); }), "Loading XML File Failed: " + broken);
  WriteBytes(broken, "");
  EXPECT_EQ(ThrownText([&] { OpenItems(broken); }), "Loading XML File Failed: " + broken);
  EXPECT_EQ(ThrownText([&] { OpenItems(folder.path().string()); }),
            "Loading XML File Failed: " + folder.path().string() + "\nNot a regular file");
  const std::string wrong = folder / "wrong.xml";
  WriteBytes(wrong, "<?xml version=\"1.0\"?><item name=\"a\"/>");
  EXPECT_EQ(ThrownText([&] { OpenItems(wrong); }), "Invalid Root Element: item");
  // A failed load writes nothing.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"broken.xml", "wrong.xml"}));
}

TEST(XmlFile, CreatingModes) {
  CTempFolder folder;
  const std::string path = folder / "new.xml";
  {
    // kCreateNow writes an empty document at once and leaves the object unmodified, so destroying
    // it writes nothing more.
    auto file = OpenItems(path, XmlOpenMode::kCreateNow);
    EXPECT_FALSE(file->IsModified());
  }
  EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?>\n<items />\n");
  EXPECT_EQ(OpenItems(path)->GetDocumentElement().first_child(), pugi::xml_node());

  // Exclusive creation leaves an existing file alone, and so does the
  // partly built object.
  WriteBytes(path, "<items><item name=\"kept\"/></items>");
  EXPECT_EQ(ThrownText([&] { OpenItems(path, XmlOpenMode::kCreateExclusive); }),
            SystemErrorText(EEXIST) + ": " + path);
  EXPECT_EQ(ReadBytes(path), "<items><item name=\"kept\"/></items>");

  // Created to replace on save: nothing is written until an explicit save.
  {
    // Though the object reports itself modified, destroying it at the end of this block leaves the
    // old file untouched. By contrast, DestructorSavesAndNeverThrows shows that a file opened with
    // kOpenExisting saves on destruction.
    auto file = OpenItems(path, XmlOpenMode::kCreateOnSave);
    EXPECT_TRUE(file->IsModified());
    AppendElement(*file, CItem{"a"});
  }
  EXPECT_EQ(ReadBytes(path), "<items><item name=\"kept\"/></items>");
  {
    auto file = OpenItems(path, XmlOpenMode::kCreateOnSave);
    AppendElement(*file, CItem{"a"});
    file->SaveIfModified();
  }
  // The save replaces the old content entirely. The saved form has an XML declaration, tab
  // indentation, a space before "/>" and a closing newline.
  EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?>\n<items>\n\t<item name=\"a\" />\n</items>\n");

  // Missing parent folders are not created; the error is ENOENT with the full path.
  EXPECT_EQ(ThrownText([&] { OpenItems(folder / "no/such/folder.xml", XmlOpenMode::kCreateNow); }),
            SystemErrorText(ENOENT) + ": " + (folder / "no/such/folder.xml"));
}

// A save that fails leaves three things as they were: the modified flag, the file's bytes, and the
// folder, with no temporary file left beside it. A later save then succeeds and writes both items.
TEST(XmlFile, FailedSaveKeepsTheOldFileAndTheFlag) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  const std::string original = "<items><item name=\"a\"/></items>";
  WriteBytes(path, original);
  auto file = OpenItems(path);
  AppendElement(*file, CItem{"b"});
  ASSERT_TRUE(file->IsModified());
  {
    CWriteHookScope hook(FailEveryWrite);
    EXPECT_THROW(file->SaveIfModified(), CWin32Exception);
  }
  EXPECT_TRUE(file->IsModified());
  EXPECT_EQ(ReadBytes(path), original);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"items.xml"}));

  file->SaveIfModified();
  EXPECT_FALSE(file->IsModified());
  auto again = OpenItems(path);
  auto items = MakeChildElementEnumerator(*again);
  EXPECT_EQ(items.GetCount(), 2u);
}

// The 200000 elements, each with a name of 40 characters plus a number, must serialize to more
// than 9<<20 = 9,437,184 bytes. The hook throws once its count passes 17<<19 = 8,912,896 bytes.
// That means the save is stopped well after the writing has begun, yet the old file must survive
// whole.
TEST(XmlFile, ASaveWritesTheTextAsItIsMadeAndACutShortOneKeepsTheOldFile) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  WriteBytes(path, "<items/>");
  auto file = OpenItems(path);
  // Megabytes of markup, then text that makes the writer take back the
  // indentation of all of it; its start has long gone to the file by then.
  const std::string name(40, 'n');
  for (int i = 0; i < 200000; ++i) AppendElement(*file, CItem{name + std::to_string(i)});
  file->GetDocumentElement().append_child(pugi::node_pcdata).set_value("tail");
  // The expected bytes come from Serialize, so the retried save must write exactly the serialized
  // text, the trailing "tail" included.
  const std::string expected = file->Serialize();
  ASSERT_GT(expected.size(), std::size_t{9} << 20);
  {
    // Fails once more than eight megabytes are on their way to the disk.
    CWriteHookScope hook([](std::size_t written) {
      if (written > (std::size_t{17} << 19)) throw CWin32Exception(EIO);
    });
    EXPECT_THROW(file->SaveIfModified(), CWin32Exception);
  }
  EXPECT_TRUE(file->IsModified());
  EXPECT_EQ(ReadBytes(path), "<items/>");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"items.xml"}));
  file->SaveIfModified();
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"items.xml"}));
}

// Destruction saves any modification. When every write fails, reset must not let the exception
// escape; the change is lost and no temporary file is left behind.
TEST(XmlFile, DestructorSavesAndNeverThrows) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  WriteBytes(path, "<items/>");
  {
    auto file = OpenItems(path);
    AppendElement(*file, CItem{"saved"});
  }
  EXPECT_NE(ReadBytes(path).find("saved"), std::string::npos);
  {
    auto file = OpenItems(path);
    AppendElement(*file, CItem{"lost"});
    CWriteHookScope hook(FailEveryWrite);
    file.reset();
  }
  EXPECT_EQ(ReadBytes(path).find("lost"), std::string::npos);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"items.xml"}));
}

// Walking the children makes proxies without decoding anything, and element types other than item
// are skipped. The first Get decodes and caches, so a second Get adds no read. A second walk hands
// back the same proxies.
TEST(XmlFile, ProxiesAreCachedDecodedOnceAndOutliveTheFile) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  WriteBytes(path, "<items><item name=\"a\"/><other/><item name=\"b\"/></items>");
  auto file = OpenItems(path);
  const int readsBefore = Handler().reads;

  auto first = MakeChildElementEnumerator(*file);
  std::vector<CXmlElementRef> proxies;
  while (first.HasMore()) proxies.push_back(first.Next());
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_EQ(Handler().reads, readsBefore);  // enumeration decodes nothing
  EXPECT_EQ(proxies[1]->Get<CItem>().name, "b");
  EXPECT_EQ(proxies[1]->Get<CItem>().name, "b");
  EXPECT_EQ(Handler().reads, readsBefore + 1);

  auto second = MakeChildElementEnumerator(*file);
  EXPECT_EQ(second.Next(), proxies[0]);
  EXPECT_EQ(second.Next(), proxies[1]);
  EXPECT_FALSE(second.HasMore());
  // Next past the last element throws std::out_of_range.
  EXPECT_THROW(second.Next(), std::out_of_range);
  // Asking a proxy for a type other than the handler's CItem throws std::logic_error.
  EXPECT_THROW(proxies[0]->Get<std::string>(), std::logic_error);

  // After an append the cache is empty, so a new walk makes new proxies; the
  // returned proxy decodes what was written.
  auto appended = AppendElement(*file, CItem{"c"});
  EXPECT_EQ(appended->Get<CItem>().name, "c");
  auto third = MakeChildElementEnumerator(*file);
  // AppendElement clears the proxy cache, so this walk makes a new proxy for "a" that does not
  // compare equal to the old one.
  EXPECT_NE(third.Next(), proxies[0]);
  EXPECT_EQ(third.GetCount(), 3u);

  // Proxies and enumerators hold the document: they work after the file went.
  auto late = MakeChildElementEnumerator(*file);
  // With the file destroyed, the old proxy and the enumerator made before the reset still read the
  // document they hold.
  file.reset();
  EXPECT_EQ(proxies[0]->Get<CItem>().name, "a");
  // The first two Next calls skip "a" and "b" to reach the appended "c".
  late.Next();
  late.Next();
  EXPECT_EQ(late.Next()->Get<CItem>().name, "c");
}

// Each element is decoded only when asked for. A failure is not cached: the same error comes again
// on the next Get, and the proxy stays undecoded. A missing attribute names the path that was not
// found. Later elements still read normally.
TEST(XmlFile, MalformedElementFailsOnlyWhenRead) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  WriteBytes(path, "<items><item name=\"a\"/><item name=\"bad\"/><item/><item name=\"d\"/></items>");
  auto file = OpenItems(path);
  auto items = MakeChildElementEnumerator(*file);
  EXPECT_EQ(items.Next()->Get<CItem>().name, "a");
  auto bad = items.Next();
  EXPECT_EQ(ThrownText([&] { bad->Get<CItem>(); }), "bad item");
  EXPECT_EQ(ThrownText([&] { bad->Get<CItem>(); }), "bad item");
  EXPECT_FALSE(bad->IsDecoded());
  EXPECT_EQ(ThrownText([&] { items.Next()->Get<CItem>(); }), "XML Node Not Found: @name");
  EXPECT_EQ(items.Next()->Get<CItem>().name, "d");
}

// The writer throws after appending its element. The file must remove that element and must not be
// marked modified, so the count stays at 1.
TEST(XmlFile, FailedWriterLeavesNoPartialElement) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  WriteBytes(path, "<items><item name=\"a\"/></items>");
  auto file = OpenItems(path);
  EXPECT_THROW(AppendElement(*file, CItem{"fail"}), std::runtime_error);
  EXPECT_FALSE(file->IsModified());
  EXPECT_EQ(MakeChildElementEnumerator(*file).GetCount(), 1u);
}

TEST(XmlFile, EightBitEncodingsAreConvertedBeforeParsing) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  // "東京" in Shift_JIS, and the wave dash that only code page 932 maps to U+FF5E.
  WriteBytes(path, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                   "<items><item name=\"\x93\x8c\x8b\x9e\x81\x60\"/></items>");
  {
    auto file = OpenItems(path);
    // The last pair, 81 60, is the wave dash, read as U+FF5E.
    EXPECT_EQ(MakeChildElementEnumerator(*file).Next()->Get<CItem>().name, "東京～");
    file->SetModified();
    file->SaveIfModified();
  }
  // Saved as UTF-8, which reads back the same.
  EXPECT_NE(ReadBytes(path).find("東京～"), std::string::npos);
  EXPECT_EQ(MakeChildElementEnumerator(*OpenItems(path)).Next()->Get<CItem>().name, "東京～");

  // Single-quoted attributes, a space before "?>" and a lower-case encoding name are all accepted.
  WriteBytes(path, "<?xml version='1.0' encoding='euc-jp' ?><items><item name=\"\xc5\xec\xb5\xfe\"/></items>");
  EXPECT_EQ(MakeChildElementEnumerator(*OpenItems(path)).Next()->Get<CItem>().name, "東京");

  // A byte the declared encoding cannot hold reads as U+FFFD, as in UTF-8,
  // and is saved so; an unknown encoding is refused.
  WriteBytes(path,
             "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
             "<items><item name=\"\x93\x8c\x81\"/><item name=\"\x80\"/></items>\x81");
  {
    // A lead byte cut short inside a name, a lone byte that starts no character, and a stray byte
    // after the root all still let the file load.
    auto file = OpenItems(path);
    auto items = MakeChildElementEnumerator(*file);
    EXPECT_EQ(items.Next()->Get<CItem>().name, "東\uFFFD");
    EXPECT_EQ(items.Next()->Get<CItem>().name, "\uFFFD");
    file->SetModified();
    file->SaveIfModified();
  }
  EXPECT_NE(ReadBytes(path).find("<item name=\"東\uFFFD\" />"), std::string::npos);
  WriteBytes(path, "<?xml version=\"1.0\" encoding=\"x-unknown\"?><items/>");
  // An encoding the converter does not know is reported as an ordinary load failure that names the
  // path.
  EXPECT_EQ(ThrownText([&] { OpenItems(path); }), "Loading XML File Failed: " + path);

  // UTF-16 with its byte order mark.
  WriteBytes(path, std::string("\xff\xfe<\0i\0t\0e\0m\0s\0/\0>\0", 18));
  EXPECT_EQ(OpenItems(path)->GetRootName(), "items");
  WriteBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><items><item name=\"東京\"/></items>");
  EXPECT_EQ(MakeChildElementEnumerator(*OpenItems(path)).Next()->Get<CItem>().name, "東京");
}

// A UTF-16 unit or UTF-32 value that is no character reads as one U+FFFD, as
// a stray byte in UTF-8 does, in either byte order, with a byte order mark or
// without; nothing around it is lost, and a save writes what was read.
TEST(XmlFile, ALoneSurrogateOrAValueTooLargeIsOneReplacement) {
  CTempFolder folder;
  const std::string path = folder / "items.xml";
  // Each name: what it holds in code units, and what it reads in UTF-16 and
  // in UTF-32, where a surrogate pairs with nothing.
  struct CName {
    std::u32string units;
    std::string utf16;
    std::string utf32;
  };
  // In UTF-16, D800 D800 DC00 is a lone unit followed by a valid pair, giving U+FFFD then U+10000.
  // In UTF-32 every surrogate value is invalid on its own, giving three replacements.
  const CName names[] = {
      {U"\xD800x", "\uFFFDx", "\uFFFDx"},
      {U"\xDC00x", "\uFFFDx", "\uFFFDx"},
      {U"a\xDBFF", "a\uFFFD", "a\uFFFD"},
      {U"\xD800\xD800\xDC00", "\uFFFD\U00010000", "\uFFFD\uFFFD\uFFFD"},
      {U"\xD83D\xDE00\xDFFF東", "\U0001F600\uFFFD東", "\uFFFD\uFFFD\uFFFD東"},
  };
  // Writes each value as width bytes, lowest byte first unless bigEndian. For example, U+D800 at
  // width 2 big-endian becomes D8 00. At width 2 any bits above 16 are dropped, but every unit in
  // the table fits.
  const auto encode = [](const std::u32string& text, std::size_t width, bool bigEndian) {
    std::string bytes;
    for (const char32_t unit : text) {
      for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes += static_cast<char>((unit >> shift) & 0xFF);
      }
    }
    return bytes;
  };
  for (const std::size_t width : {2, 4}) {
    for (const bool bigEndian : {false, true}) {
      for (const bool mark : {true, false}) {
        std::u32string text = U"<items>";
        for (const CName& name : names) {
          text += U"<item name=\"";
          text += name.units;
          text += U"\"/>";
        }
        // UTF-32 also checks U+10FFFF, the largest valid value, and then opens one more name,
        // which the bytes added below fill in.
        if (width == 4) text += U"<item name=\"\U0010FFFF\"/><item name=\"";
        std::string bytes = encode(mark ? U"\uFEFF" + text : text, width, bigEndian);
        // Values past U+10FFFF and a surrogate, which UTF-32 cannot hold either.
        if (width == 4) bytes += encode(U"\x110000y\xD800", width, bigEndian);
        // At width 4, the attribute opened above must be closed before the root ends.
        bytes += encode(width == 4 ? U"\"/></items>" : U"</items>", width, bigEndian);
        // One byte cannot make a whole unit. The expected list shows that it adds nothing the
        // enumerator sees.
        bytes += "\x01";  // a unit cut short at the end
        WriteBytes(path, bytes);
        const std::string what = std::to_string(width * 8) + (bigEndian ? " BE" : " LE") +
                                 (mark ? " with its mark" : "");
        std::vector<std::string> expected;
        for (const CName& name : names) expected.push_back(width == 2 ? name.utf16 : name.utf32);
        if (width == 4) {
          expected.push_back("\U0010FFFF");
          expected.push_back("\uFFFDy\uFFFD");
        }
        // The second pass reads the file that the first pass saved, so a save must write back
        // exactly the names that were read.
        for (const bool saved : {false, true}) {
          auto file = OpenItems(path);
          auto items = MakeChildElementEnumerator(*file);
          for (const std::string& name : expected) {
            ASSERT_TRUE(items.HasMore()) << what;
            EXPECT_EQ(items.Next()->Get<CItem>().name, name) << what << (saved ? ", saved" : "");
          }
          EXPECT_FALSE(items.HasMore()) << what;
          file->SetModified();
          file->SaveIfModified();
        }
      }
    }
  }
}

// A save in kCreateOnSave mode onto a FIFO fails with "Not a regular file" without blocking on
// opening it. The flag stays set and the FIFO stays in place. Exclusive creation sees the FIFO as
// an existing file.
TEST(XmlFile, SavesNeverReplaceAFifo) {
  CTempFolder folder;
  const std::string fifo = folder / "x.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  auto file = OpenItems(fifo, XmlOpenMode::kCreateOnSave);
  EXPECT_TRUE(
      ReturnsWithoutWaitingOn(fifo, [&] { text = ThrownText([&] { file->SaveIfModified(); }); }));
  EXPECT_EQ(text, "Not a regular file: " + fifo);
  EXPECT_TRUE(file->IsModified());
  EXPECT_EQ(ThrownText([&] { OpenItems(fifo, XmlOpenMode::kCreateExclusive); }),
            SystemErrorText(EEXIST) + ": " + fifo);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"x.xml"}));
}

// Each path is checked against the first node that XPath selects in document order. For example,
// "position/datum/text()" must find "wgs84" in the second datum, because the first datum has no
// text. "datum/text()" finds nothing, since the processing instruction named datum is not an
// element.
TEST(XmlNode, PlainPathsSelectWhatXPathSelects) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<point><position><datum/><datum>wgs84</datum><latitude unit=\"dms\">+1,2,3</latitude>"
      "</position><position><datum>tokyo</datum></position><note><![CDATA[c]]>t</note>"
      "<?datum pi?><empty></empty></point>"));
  const pugi::xml_node point = document.document_element();
  for (const char* text :
       {"position", "position/datum/text()", "position/latitude/@unit", "note/text()",
        "datum/text()", "empty/text()", "position/missing", "@none", "text()",
        "position/latitude/text()", "position/datum"}) {
    const CXmlPath path(text);
    const pugi::xpath_node expected = pugi::xpath_query(text).evaluate_node(point);
    EXPECT_EQ(path.Select(point), expected) << text;
  }
  // Anything else goes through the XPath engine.
  const CXmlPath predicate("position[datum='tokyo']/datum/text()");
  EXPECT_EQ(GetXmlNodeText(predicate.Select(point)), "tokyo");
  EXPECT_EQ(SelectXmlNode(pugi::xml_node(), predicate), pugi::xpath_node());
}

TEST(XmlNode, TextReadsAndTheirErrors) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<position unit=\"dms\"><datum/><note>n</note></position>"));
  const pugi::xml_node position = document.document_element();
  EXPECT_EQ(GetRequiredXmlText(position, CXmlPath("@unit")), "dms");
  EXPECT_EQ(GetRequiredXmlText(position, CXmlPath("note/text()")), "n");
  // A missing node gives "XML Node Not Found" with the path. A node that exists but is an element
  // rather than text or an attribute gives "Invalid Text" with the path. GetXmlNodeText on an
  // element or on an empty node gives "Invalid Text" alone.
  EXPECT_EQ(ThrownText([&] { GetRequiredXmlText(position, CXmlPath("datum/text()")); }),
            "XML Node Not Found: datum/text()");
  EXPECT_EQ(ThrownText([&] { GetRequiredXmlText(position, CXmlPath("datum")); }),
            "Invalid Text: datum");
  EXPECT_EQ(ThrownText([&] { GetXmlNodeText(position); }), "Invalid Text");
  EXPECT_EQ(ThrownText([&] { GetXmlNodeText(pugi::xpath_node()); }), "Invalid Text");

  pugi::xml_node element = CreateTextElement(position, "altitude", "12.5");
  EXPECT_STREQ(element.child_value(), "12.5");
  // An empty value adds no text child at all.
  EXPECT_EQ(CreateTextElement(position, "empty", "").first_child(), pugi::xml_node());
}

// The seed is fixed, so all 20000 cases are the same on every run. A relative path that still
// starts with '/' after one leading slash is dropped is expected back unchanged, backslashes
// included. Otherwise backslashes become '/'. If that leaves a leading '/', the converted path is
// expected as it stands. If not, it is joined to the file's folder and normalized: for
// "a/index.xml" and "..\\x.y", "a/../x.y" becomes "x.y".
TEST(FilePath, PlainNamesResolveAsTheGeneralNormalFormDoes) {
  const char* const names[] = {"a", "bb", ".", "..", "", "index.xml", "x.y", "...", "c\\d"};
  std::mt19937 random(8);
  const auto join = [&](int count) {
    std::string path = random() % 4 == 0 ? "/" : "";
    for (int i = 0; i < count; ++i) {
      if (i > 0) path += '/';
      path += names[random() % (sizeof names / sizeof *names)];
    }
    return path;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string file = join(1 + static_cast<int>(random() % 4));
    std::string relative = join(1 + static_cast<int>(random() % 3));
    if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    std::string converted = relative;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    std::string expected = relative;
    if (relative.empty() || relative.front() != '/') {
      expected = converted.empty() || converted.front() != '/'
                     ? (std::filesystem::path(file).parent_path() / converted)
                           .lexically_normal()
                           .string()
                     : converted;
    }
    ASSERT_EQ(ResolveRelativePath(file, relative), expected) << file << " " << relative;
  }
}

TEST(FilePath, ResolvesAgainstTheFilesFolder) {
  EXPECT_EQ(ResolveRelativePath("/data/index.xml", "2004-05.xml"), "/data/2004-05.xml");
  EXPECT_EQ(ResolveRelativePath("/data/index.xml", "/other/2004-05.xml"), "/other/2004-05.xml");
  EXPECT_EQ(ResolveRelativePath("/data/maps.xml", "images\\tokyo.png"), "/data/images/tokyo.png");
  EXPECT_EQ(ResolveRelativePath("/data/maps.xml", "..\\tokyo.png"), "/tokyo.png");
  EXPECT_EQ(ResolveRelativePath("/data/maps.xml", "\\maps\\tokyo.png"), "/maps/tokyo.png");
  // A URL is kept as it is, backslashes included.
  EXPECT_EQ(ResolveRelativePath("/data/maps.xml", "http://example.com/a\\b.png"),
            "http://example.com/a\\b.png");
  EXPECT_EQ(ResolveRelativePath("/data/maps.xml", "file:///srv/a.png"), "file:///srv/a.png");
  // A bare file name has no folder, so the relative name comes back unchanged, whereas
  // FolderOfPath gives "." for it.
  EXPECT_EQ(ResolveRelativePath("index.xml", "2004-05.xml"), "2004-05.xml");
  // The folder a temporary file goes into, for a bare name and a name at the root too.
  EXPECT_EQ(FolderOfPath("/data/index.xml"), "/data");
  EXPECT_EQ(FolderOfPath("/index.xml"), "/");
  EXPECT_EQ(FolderOfPath("index.xml"), ".");
}

TEST(FilePath, CreatesMissingLevels) {
  CTempFolder folder;
  const std::string deep = folder / "a/b/c";
  // Returns true when it made a folder, accepting a trailing slash, and false when the whole tree
  // already exists.
  EXPECT_TRUE(CreateDirectoryTree(deep + "/"));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_FALSE(CreateDirectoryTree(deep));
  // A level that cannot be made is named with the reason.
  WriteBytes(folder / "file", "");
  // The error names the full path that was requested, even though the level that fails is "file".
  EXPECT_EQ(ThrownText([&] { CreateDirectoryTree(folder / "file/sub/deeper"); }),
            "Not a directory: " + folder / "file/sub/deeper");
  EXPECT_EQ(ThrownText([&] { CreateDirectoryTree(folder / "file"); }),
            "Not a directory: " + folder / "file");
  // The link points at itself, so following it fails with the system's too-many-links reason.
  std::filesystem::create_symlink("loop", folder / "loop");
  EXPECT_EQ(ThrownText([&] { CreateDirectoryTree(folder / "loop/sub"); }),
            "Too many levels of symbolic links: " + folder / "loop/sub");
}

}  // namespace
