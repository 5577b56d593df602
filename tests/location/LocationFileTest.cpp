/*
 * Tests that location records survive a trip through a location XML file, from building the
 * element to reading it back after a save. Each record comes from Record(i), and records are
 * compared as the text Text makes of them. The other tests cover four cases: saved bytes must not
 * change with the time zone in force, a malformed point fails only when that record is read, load
 * errors carry the XML layer's messages, and a bad byte in an EUC-JP note is replaced without
 * harming its neighbours.
 */
#include "location/LocationFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "FileTestSupport.h"
#include "location/PointXml.h"

namespace {

// Builds the same record for the same i. An even i gives only a position; an odd i adds a time, a
// note, an altitude, a fix mode and every error field, so i from 0 to 5 covers both shapes three
// times. The datum cycles through indices 0 to 2, and the longitude's minutes are i % 60. For i =
// 3: datum index 0, latitude 35.03 degrees.
CLocationRecord Record(int i) {
  CLocationRecord record;
  record.position.datum = GetDatumByIndex(i % 3);
  record.position.latitude = CAngle::FromDegrees(35.0 + i * 0.01);
  record.position.longitude = CAngle::FromDms(CDms{-1, 139, static_cast<uint32_t>(i % 60), 7, 25});
  if (i % 2) {
    // The odd values 1, 3 and 5 give a second argument of 0, -32400 and +32400, so each of the
    // three offsets is written and read back.
    record.time = CZonedTime(1083406830 + i, (i % 3 - 1) * 32400);
    record.hasTime = true;
    record.SetNote("メモ " + std::to_string(i));
    record.position.altitude = i * 1.5;
    record.position.hasAltitude = true;
    record.position.fixMode = "3D";
    record.position.hasFixMode = true;
    record.position.semiMajorAxisError = 10;
    record.position.hasSemiMajorAxisError = true;
    record.position.semiMinorAxisError = 5;
    record.position.hasSemiMinorAxisError = true;
    record.position.verticalError = 2.25;
    record.position.hasVerticalError = true;
    record.position.majorAxisAngle = 45;
    record.position.hasMajorAxisAngle = true;
  }
  return record;
}

// The canonical text of a record, to compare records field by field.
std::string Text(const CLocationRecord& record) {
  pugi::xml_document document;
  std::ostringstream out;
  // format_raw prints with no indentation or line breaks, so two records compare byte for byte
  // regardless of layout.
  WritePointXml(document, record).print(out, "", pugi::format_raw);
  // The markers make the hasNote and hasTime flags part of the comparison, whatever the XML itself
  // shows for an absent note or time.
  return out.str() + (record.hasNote ? "" : "(no note)") + (record.hasTime ? "" : "(no time)");
}

class LocationFileTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Each instance of the suite holds the zone named by its parameter for the whole test, including
  // the reload.
  TimeZoneGuard zone{GetParam()};
};

TEST_P(LocationFileTest, RecordsSurviveWriteSaveLoadRead) {
  CTempFolder folder;
  const std::string path = folder / "2004-05.xml";
  {
    // The inner block destroys the file object before the reopen below, so the second load reads
    // what was saved, not a live document.
    auto file = LoadLocationFile(path, XmlOpenMode::kCreateExclusive);
    for (int i = 0; i < 6; ++i) {
      CXmlElementRef proxy = AppendRecordElement(*file, Record(i));
      // The element just appended must already read back as the record it was built from, before
      // any save.
      EXPECT_EQ(Text(GetRecord(proxy)), Text(Record(i)));
    }
    EXPECT_TRUE(file->IsModified());
    file->SaveIfModified();
  }
  auto file = LoadLocationFile(path, XmlOpenMode::kOpenExisting);
  auto records = MakeChildElementEnumerator(*file);
  ASSERT_EQ(records.GetCount(), 6u);
  for (int i = 0; records.HasMore(); ++i) {
    const CLocationRecord& record = GetRecord(records.Next());
    EXPECT_EQ(Text(record), Text(Record(i))) << i;
    // The times are also compared as CZonedTime values, beyond their text form.
    EXPECT_EQ(record.time, Record(i).time);
  }
  // Reading records must not mark the file as modified, or closing it would write again.
  EXPECT_FALSE(file->IsModified());
}

INSTANTIATE_TEST_SUITE_P(Zones, LocationFileTest, ::testing::ValuesIn(kTestZones),
                         TimeZoneTestName<::testing::TestParamInfo<const char*>>);

// Writes the same four records under each zone into a new file named by its index. The comparisons
// index files[2], so kTestZones must hold at least three zones.
TEST(LocationFile, BytesDoNotDependOnTheMachinesZone) {
  CTempFolder folder;
  std::vector<std::string> files;
  for (const char* zoneName : kTestZones) {
    TimeZoneGuard zone(zoneName);
    const std::string path = folder / (std::to_string(files.size()) + ".xml");
    // kCreateOnSave lets the path not exist until SaveIfModified writes it.
    auto file = LoadLocationFile(path, XmlOpenMode::kCreateOnSave);
    for (int i = 0; i < 4; ++i) AppendRecordElement(*file, Record(i));
    file->SaveIfModified();
    files.push_back(ReadBytes(path));
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
}

// The second point's time cannot be parsed; the first and third must still read. The first point's
// longitude seconds of 4.5 come out as 50 hundredths.
TEST(LocationFile, MalformedPointFailsOnlyWhenThatRecordIsRead) {
  CTempFolder folder;
  const std::string path = folder / "points.xml";
  const std::string position =
      "<position><datum>wgs84</datum><latitude unit=\"degree\">1</latitude>"
      "<longitude unit=\"dms\">+2,3,4.5</longitude></position>";
  WriteBytes(path, "<?xml version=\"1.0\"?><points><point>" + position +
                       "</point><point><time>2004-13-45T99:99</time>" + position +
                       "</point><point>" + position + "<note>ok</note></point></points>");
  auto file = LoadLocationFile(path, XmlOpenMode::kOpenExisting);
  auto records = MakeChildElementEnumerator(*file);
  EXPECT_EQ(GetRecord(records.Next()).position.longitude.dms.hundredths, 50u);
  CXmlElementRef bad = records.Next();
  EXPECT_EQ(ThrownText([&] { GetRecord(bad); }), "Incomplete Date: 2004-13-45T99:99");
  EXPECT_EQ(GetRecord(records.Next()).note, "ok");
  // Reading the bad record again gives the same error, so a failed read leaves nothing behind that
  // changes the next one.
  EXPECT_EQ(ThrownText([&] { GetRecord(bad); }), "Incomplete Date: 2004-13-45T99:99");
}

TEST(LocationFile, LoadErrorsAreTheXmlLayers) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  WriteBytes(path, "<point/>");
  EXPECT_EQ(ThrownText([&] { LoadLocationFile(path, XmlOpenMode::kOpenExisting); }),
            "Invalid Root Element: point");
  EXPECT_EQ(ThrownText([&] { LoadLocationFile(folder / "b.xml", XmlOpenMode::kOpenExisting); }),
            "Loading XML File Failed: " + (folder / "b.xml"));
  // kCreateNow writes an empty points document at once, without any save call.
  LoadLocationFile(folder / "b.xml", XmlOpenMode::kCreateNow);
  EXPECT_EQ(ReadBytes(folder / "b.xml"), "<?xml version=\"1.0\"?>\n<points />\n");

  // A FIFO or a folder is refused at once, unread.
  const std::string fifo = folder / "x.xml";
  // Opening a FIFO for reading blocks until a writer appears, so the loader must reject it by its
  // file type before it opens it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] {
    text = ThrownText([&] { LoadLocationFile(fifo, XmlOpenMode::kOpenExisting); });
  }));
  EXPECT_EQ(text, "Loading XML File Failed: " + fifo + "\nNot a regular file");
  std::filesystem::create_directory(folder / "c.xml");
  EXPECT_EQ(ThrownText([&] { LoadLocationFile(folder / "c.xml", XmlOpenMode::kOpenExisting); }),
            "Loading XML File Failed: " + (folder / "c.xml") + "\nNot a regular file");
}

}  // namespace

TEST(LocationFile, AStrayByteInAnEucJpNoteTakesNothingWithIt) {
  CTempFolder folder;
  const std::string path = folder / "points.xml";
  // 日本 0xA0 語です, a control character XML holds (0x85, NEL) and one it
  // cannot (0x01), and the lead of a pair cut short by a half-width katakana.
  WriteBytes(path,
             "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><points><point><position>"
             "<datum>wgs84</datum><latitude unit=\"degree\">1</latitude>"
             "<longitude unit=\"degree\">2</longitude></position><note>"
             "\xc6\xfc\xcb\xdc\xa0\xb8\xec\xa4\xc7\xa4\xb9\x85\x01\xa4\x8e\xb1</note></point>"
             "</points>");
  const std::string expected = "日本\uFFFD語です\u0085\uFFFD\uFFFDｱ";
  {
    auto file = LoadLocationFile(path, XmlOpenMode::kOpenExisting);
    CXmlElementRef record = MakeChildElementEnumerator(*file).Next();
    EXPECT_EQ(GetRecord(record).note, expected);
    // SetModified forces a save although nothing changed, so the second load reads the bytes this
    // code wrote, not the hand-made EUC-JP file.
    file->SetModified();
    file->SaveIfModified();
  }
  auto file = LoadLocationFile(path, XmlOpenMode::kOpenExisting);
  EXPECT_EQ(GetRecord(MakeChildElementEnumerator(*file).Next()).note, expected);
}
