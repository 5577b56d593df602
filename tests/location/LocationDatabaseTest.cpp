/*
 * Tests of the location database: an index file whose section entries each give a begin, an end
 * and an href to a location file of records. Each test builds a temporary folder, often from
 * hand-written index text and location files, then opens the database, files records, saves or
 * releases it, and checks the sections in memory, the index and files on disk, and what searches
 * find. Many cases cover entries that reach one file by two names (a "./" prefix, a hard link or a
 * symbolic link), saves cut short by write hooks or a forked crash, and FIFOs or folders where a
 * section file should be. The usual order is open, File, then SaveModifiedSections or
 * LocationDatabaseRelease, then reopen and read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>

#include "DatabaseTestSupport.h"
#include "FileTestSupport.h"
#include "TimeZoneGuard.h"
#include "location/AtomicFile.h"
#include "location/Exceptions.h"
#include "location/LocationQuery.h"
#include "location/TimeText.h"

namespace {

// An index naming the given sections, written by hand as another program or
// an older version could have left it.
std::string IndexText(const std::vector<CSectionInfo>& sections) {
  // Writes one section element per entry, in the order given, so ListSections on the result
  // reports entries in that same order; begin and end go through FormatIso8601Time as the database
  // itself reads them.
  std::string text = "<?xml version=\"1.0\"?>\n<index>\n";
  for (const CSectionInfo& s : sections) {
    text += "<section><begin>" + FormatIso8601Time(s.begin) + "</begin><end>" +
            FormatIso8601Time(s.end) + "</end><include href=\"" + s.href + "\"/></section>\n";
  }
  return text + "</index>\n";
}

// Creates the file with kCreateExclusive, appends the records in order and saves; with no records
// the tests later read such a file as holding zero records, and they use it as an empty section or
// as a file with a foreign root.
void WriteLocationFile(const std::string& path, const std::vector<CLocationRecord>& records) {
  std::unique_ptr<CLocationFile> file = LoadLocationFile(path, XmlOpenMode::kCreateExclusive);
  for (const CLocationRecord& record : records) AppendRecordElement(*file, record);
  file->SaveIfModified();
}

}  // namespace

// Each zone in kTestZones is set as the local zone in turn, so the section's name and its [May 1,
// June 1) bounds must come from UTC and not from the local zone.
TEST(LocationDatabase, FirstRecordCreatesItsSectionAndSavesTheIndexAtOnce) {
  for (const char* zone : kTestZones) {
    SCOPED_TRACE(zone);
    const TimeZoneGuard guard(zone);
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    // The second argument true creates a fresh index at the path; false opens one that must
    // already exist.
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, true);
    EXPECT_TRUE(ListSections(*database).empty());

    // A record on 10 May 2004 at 12:00 UTC needs the May section, which does not exist yet, so
    // filing creates it and its name 200405.xml.
    File(*database, {MakeRecord(Utc(2004, 5, 10, 12), "first")});
    const std::vector<CSectionInfo> expected = {{"200405.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)}};
    EXPECT_EQ(ListSections(*database), expected);
    // The index and the empty section file are on disk; the record is not yet.
    EXPECT_EQ(ListSections(*OpenLocationDatabase(indexPath, false)), expected);
    // The section file already exists but is empty; its record only reaches disk through
    // SaveModifiedSections.
    EXPECT_TRUE(ReadRecords(folder / "200405.xml").empty());

    // Writes every section file changed in memory; afterwards the folder holds just the section
    // file and the index.
    SaveModifiedSections(*database);
    const std::vector<CLocationRecord> saved = ReadRecords(folder / "200405.xml");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].note, "first");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"200405.xml", "index.xml"}));
  }
}

// Records arrive out of time order; sections are created in the order records first need them,
// June, March, then July.
TEST(LocationDatabase, SectionsFollowTheRecordsAndTheirBoundaries) {
  CTempFolder folder;
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(folder / "index.xml", true);
  // The boundaries are checked here: 1 June 00:00 lands in June, 1 July 00:00 lands in July
  // because each end is excluded, and 30 June 23:59:59 stays in June.
  File(*database,
       {MakeRecord(Utc(2004, 6, 15), "june"), MakeRecord(Utc(2004, 3, 2), "march"),
        MakeRecord(Utc(2004, 6, 1), "june begin"), MakeRecord(Utc(2004, 7, 1), "june end is july"),
        MakeRecord(Utc(2004, 6, 30, 23, 59, 59), "june last second")});
  EXPECT_EQ(ListSections(*database),
            (std::vector<CSectionInfo>{{"200406.xml", Utc(2004, 6, 1), Utc(2004, 7, 1)},
                                       {"200403.xml", Utc(2004, 3, 1), Utc(2004, 4, 1)},
                                       {"200407.xml", Utc(2004, 7, 1), Utc(2004, 8, 1)}}));
  // The file reads that follow expect releasing the database to have saved every modified section.
  LocationDatabaseRelease(std::move(database));

  auto notes = [&](const std::string& name) {
    std::vector<std::string> result;
    for (const CLocationRecord& r : ReadRecords(folder / name)) result.push_back(r.note);
    return result;
  };
  // Within a section the records keep filing order, not time order: "june" (the 15th) stands
  // before "june begin" (the 1st).
  EXPECT_EQ(notes("200406.xml"),
            (std::vector<std::string>{"june", "june begin", "june last second"}));
  EXPECT_EQ(notes("200403.xml"), (std::vector<std::string>{"march"}));
  EXPECT_EQ(notes("200407.xml"), (std::vector<std::string>{"june end is july"}));
}

// MakeRecord gives each record a +9 hour zone; the section is still chosen by the record's UTC
// seconds, whatever the local zone.
TEST(LocationDatabase, MonthEndsEastAndWestOfUtcGoToTheSectionThatHoldsTheRecord) {
  for (const char* zone : kTestZones) {
    SCOPED_TRACE(zone);
    const TimeZoneGuard guard(zone);
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, true);
    // 1 May 03:00 in Japan is still April in UTC; 30 April 22:00 in New York
    // is already May.
    File(*database, {MakeRecord(Utc(2004, 4, 30, 18), "a"), MakeRecord(Utc(2004, 4, 30, 20), "b"),
                     MakeRecord(Utc(2004, 5, 1, 2), "c"), MakeRecord(Utc(2004, 5, 1, 3), "d")});
    // Records a and b (30 April 18:00 and 20:00 UTC) go to April; c and d (1 May 02:00 and 03:00
    // UTC) go to May, two in each file.
    const std::vector<CSectionInfo> expected = {{"200404.xml", Utc(2004, 4, 1), Utc(2004, 5, 1)},
                                                {"200405.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)}};
    EXPECT_EQ(ListSections(*database), expected);
    LocationDatabaseRelease(std::move(database));
    // The index's local-zone text reads back as the same seconds.
    EXPECT_EQ(ListSections(*OpenLocationDatabase(indexPath, false)), expected);
    EXPECT_EQ(ReadRecords(folder / "200404.xml").size(), 2u);
    EXPECT_EQ(ReadRecords(folder / "200405.xml").size(), 2u);
  }
}

// Three ways a new section's usual name can be taken: by a file no entry names, by a file that is
// no location file, and by an existing entry's file.
TEST(LocationDatabase, NewSectionsNeverOverwriteAFile) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  // July already has a hand-made half-month section.
  WriteBytes(indexPath, IndexText({{"200407.xml", Utc(2004, 7, 1), Utc(2004, 7, 15)}}));
  WriteLocationFile(folder / "200407.xml", {});
  // A location file no section names, as a crash before the index was saved leaves it.
  WriteLocationFile(folder / "200405.xml", {MakeRecord(Utc(2004, 5, 3), "left behind")});
  WriteBytes(folder / "200406.xml", "not a location file");

  // Expected outcome: May adopts the left-behind 200405.xml and appends to it; June avoids the
  // foreign file and takes 200406-2.xml; late July gets a section from the old entry's end, 15
  // July, to 1 August, named 200407-2.xml because 200407.xml belongs to the July entry.
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  File(*database, {MakeRecord(Utc(2004, 5, 20), "may"), MakeRecord(Utc(2004, 6, 20), "june"),
                   MakeRecord(Utc(2004, 7, 20), "late july")});
  EXPECT_EQ(ListSections(*database),
            (std::vector<CSectionInfo>{{"200407.xml", Utc(2004, 7, 1), Utc(2004, 7, 15)},
                                       {"200405.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)},
                                       {"200406-2.xml", Utc(2004, 6, 1), Utc(2004, 7, 1)},
                                       {"200407-2.xml", Utc(2004, 7, 15), Utc(2004, 8, 1)}}));
  LocationDatabaseRelease(std::move(database));

  // The foreign file must be byte for byte as it was.
  EXPECT_EQ(ReadBytes(folder / "200406.xml"), "not a location file");
  const std::vector<CLocationRecord> may = ReadRecords(folder / "200405.xml");
  ASSERT_EQ(may.size(), 2u);
  // The adopted file keeps its old record first, with the newly filed one after it.
  EXPECT_EQ(may[0].note, "left behind");
  EXPECT_EQ(may[1].note, "may");
  EXPECT_TRUE(ReadRecords(folder / "200407.xml").empty());
  EXPECT_EQ(ReadRecords(folder / "200407-2.xml").size(), 1u);
}

// Creating over an index moves the old one aside under the first free backup name: index.xml.bak,
// then index.xml.bak.2.
TEST(LocationDatabase, CreatingOverAnExistingIndexKeepsItAsABackup) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  {
    // The first index gets one section, so the backup can be told apart from the empty indexes
    // made later.
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, true);
    File(*database, {MakeRecord(Utc(2010, 1, 5))});
    LocationDatabaseRelease(std::move(database));
  }
  const std::string first = ReadBytes(indexPath);
  // A database opened with true starts empty even though an index with one section was on disk.
  EXPECT_TRUE(ListSections(*OpenLocationDatabase(indexPath, true)).empty());
  EXPECT_EQ(ReadBytes(folder / "index.xml.bak"), first);
  const std::string second = ReadBytes(indexPath);
  // The returned database is discarded at once; only the side effect of creating over the second
  // index matters here.
  OpenLocationDatabase(indexPath, true);
  EXPECT_EQ(ReadBytes(folder / "index.xml.bak"), first);
  EXPECT_EQ(ReadBytes(folder / "index.xml.bak.2"), second);
  // The backup is itself a complete index that opens with its one section.
  EXPECT_EQ(ListSections(*OpenLocationDatabase(folder / "index.xml.bak", false)).size(), 1u);

  // When the new index cannot be written, the old one stays where it was.
  {
    // Every atomic write fails at its first call, before any byte is written.
    CWriteHookScope hook([](std::size_t) { throw CWin32Exception(ENOSPC); });
    EXPECT_THROW(OpenLocationDatabase(indexPath, true), CWin32Exception);
  }
  EXPECT_EQ(ReadBytes(indexPath), second);
  // A failed creation leaves no extra backup behind and keeps the current index in place.
  EXPECT_FALSE(std::filesystem::exists(folder / "index.xml.bak.3"));
}

// The texts thrown for an index that does not exist and for a file whose root element is not an
// index.
TEST(LocationDatabase, OpeningReportsMissingAndForeignIndexes) {
  CTempFolder folder;
  EXPECT_EQ(ThrownText([&] { OpenLocationDatabase(folder / "index.xml", false); }),
            "Loading XML File Failed: " + folder / "index.xml");
  // A location file has the root element points, which the index loader names in its message.
  WriteLocationFile(folder / "points.xml", {});
  EXPECT_EQ(ThrownText([&] { OpenLocationDatabase(folder / "points.xml", false); }),
            "Invalid Root Element: points");
}

// The June entry's file is not well-formed XML, so loading it fails.
TEST(LocationDatabase, FilingAppendsNothingWhenAnySectionCannotBeLoaded) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  WriteBytes(indexPath, IndexText({{"200405.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)},
                                   {"200406.xml", Utc(2004, 6, 1), Utc(2004, 7, 1)}}));
  WriteLocationFile(folder / "200405.xml", {});
  WriteBytes(folder / "200406.xml", "<points><point>");  // not well formed

  // Records for May, March and June are filed in one operation; the June failure must cancel the
  // whole operation, including May's record whose section loaded fine.
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  EXPECT_EQ(ThrownText([&] {
              File(*database, {MakeRecord(Utc(2004, 5, 2)), MakeRecord(Utc(2004, 3, 2)),
                               MakeRecord(Utc(2004, 6, 2))});
            }),
            "Loading XML File Failed: " + folder / "200406.xml");
  // March's section was made on the way; neither it nor May received a record.
  for (int32_t time : {Utc(2004, 5, 2), Utc(2004, 3, 2)}) {
    // For a time inside an existing entry FindOrCreateSection returns that entry; the count of
    // three below shows no further section was made by these calls.
    CLocationFile& file = GetSection(FindOrCreateSection(*database, time)).GetLocationFile();
    EXPECT_EQ(CountPoints(file), 0u);
    // Neither file holds the record or is marked modified, so no later save would write a partial
    // operation.
    EXPECT_FALSE(file.IsModified());
  }
  EXPECT_EQ(ListSections(*database).size(), 3u);
}

// Two entries name both.xml, once plainly and once as ./both.xml; they must share one loaded file
// so a save through either name loses nothing.
TEST(LocationDatabase, EntriesThatNameOneFileKeepEveryRecordFiledIntoIt) {
  // A hand-made index: two months in one file, named two ways.
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  WriteBytes(indexPath, IndexText({{"both.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)},
                                   {"./both.xml", Utc(2004, 6, 1), Utc(2004, 7, 1)}}));
  WriteLocationFile(folder / "both.xml", {MakeRecord(Utc(2004, 6, 3), "old")});
  // Two rounds, each filing a May and a June record plus one identical to the "old" record already
  // on disk.
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    const std::string n = std::to_string(round);
    File(*database, {MakeRecord(Utc(2004, 5, 2), "may" + n),
                     MakeRecord(Utc(2004, 6, 2), "june" + n), MakeRecord(Utc(2004, 6, 3), "old")});
    LocationDatabaseRelease(std::move(database));
  }
  // NotesOnDisk reads the file once for each entry, so a count of 2 means one copy in the file:
  // each filed record was stored once, and "old", filed twice more, was never added again.
  EXPECT_EQ(NotesOnDisk(indexPath),
            (std::map<std::string, int>{
                {"may0", 2}, {"june0", 2}, {"may1", 2}, {"june1", 2}, {"old", 2}}));
}

// Two entries naming one file must not make a search return that file's records twice.
TEST(LocationDatabase, EntriesThatNameOneFileListItsRecordsOnce) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  WriteBytes(indexPath, IndexText({{"both.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)},
                                   {"./both.xml", Utc(2004, 6, 1), Utc(2004, 7, 1)}}));
  WriteLocationFile(folder / "both.xml",
                    {MakeRecord(Utc(2004, 5, 3), "may"), MakeRecord(Utc(2004, 6, 3), "june")});
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  CSearchCriteria overBoth;
  overBoth.begin = Utc(2004, 5, 2);
  overBoth.end = Utc(2004, 6, 4);
  // A default criteria searches everything; overBoth spans the end of May and the start of June,
  // touching both entries.
  for (const CSearchCriteria& criteria : {CSearchCriteria(), overBoth}) {
    CLocationQuery query(criteria);
    ExecuteDatabaseOperation(*database, query);
    EXPECT_EQ(query.GetResults()->GetCount(), 2u);
  }
}

namespace {

// How the second name of a file is made in the link tests.
enum class ELink { kSymbolic, kHard };

// Makes `name` a link to `target`, a file in the same folder.
void Link(ELink kind, const std::string& target, const std::string& name) {
  // A symbolic link gets just the target's file name, so it resolves relative to the link's own
  // folder; a hard link is made from the full path.
  const std::string relative = target.substr(target.rfind('/') + 1);
  ASSERT_EQ(kind == ELink::kSymbolic ? ::symlink(relative.c_str(), name.c_str())
                                     : ::link(target.c_str(), name.c_str()),
            0);
}

// Yields 0 when stat fails; stat follows symbolic links, so a link and the file it leads to report
// the same inode.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The notes a search finds, sorted.
std::vector<std::string> FoundNotes(CLocationDatabase& database, const CSearchCriteria& criteria) {
  // Reads every result by seeking to each index in turn; sorting makes the comparison independent
  // of the order the search returns records.
  CLocationQuery query(criteria);
  ExecuteDatabaseOperation(database, query);
  std::vector<std::string> notes;
  CSearchResult* results = query.GetResults();
  for (std::size_t i = 0; i < results->GetCount(); ++i) {
    results->Seek(i);
    notes.push_back(results->GetCurrent().note);
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// The notes a search over [begin, end) finds, sorted; every record with both
// bounds 0.
std::vector<std::string> FoundNotes(CLocationDatabase& database, int32_t begin = 0,
                                    int32_t end = 0) {
  // Zero for a bound leaves that side open, so the default arguments search every record.
  CSearchCriteria criteria;
  criteria.begin = begin;
  criteria.end = end;
  return FoundNotes(database, criteria);
}

}  // namespace

// The index splits January at the 16th, with the second half named alias.xml, a link to
// 200501.xml; each round files a record into each half plus a repeat of "old".
TEST(LocationDatabase, EntriesThatReachOneFileThroughALinkFileAndListEveryRecordOnce) {
  for (const ELink kind : {ELink::kSymbolic, ELink::kHard}) {
    SCOPED_TRACE(kind == ELink::kSymbolic ? "symbolic link" : "hard link");
    // A hand-made index: January in two halves, the second named through a link.
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    const std::string file = folder / "200501.xml";
    const std::string alias = folder / "alias.xml";
    WriteBytes(indexPath, IndexText({{"200501.xml", Utc(2005, 1, 1), Utc(2005, 1, 16)},
                                     {"alias.xml", Utc(2005, 1, 16), Utc(2005, 2, 1)}}));
    WriteLocationFile(file, {MakeRecord(Utc(2005, 1, 20), "old")});
    Link(kind, file, alias);
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
      File(*database, {MakeRecord(Utc(2005, 1, 5), "first"), MakeRecord(Utc(2005, 1, 20), "second"),
                       MakeRecord(Utc(2005, 1, 20), "old")});
      LocationDatabaseRelease(std::move(database));
    }
    // Still one file for both entries, holding every record once: a symbolic
    // link still leads to it, and an entry naming a hard link of it now names
    // it by the first entry's href, since a save replaces it under one name.
    if (kind == ELink::kSymbolic) {
      // After an atomic replace a hard link would point at the old inode, so the shared inode is
      // only expected for the symbolic link.
      EXPECT_EQ(InodeOf(alias), InodeOf(file));
    }
    std::unique_ptr<CLocationDatabase> index = OpenLocationDatabase(indexPath, false);
    // With a hard link the save replaced 200501.xml and broke the link, so the second entry has
    // been rewritten to name 200501.xml; a symbolic link still leads there and keeps its name.
    EXPECT_EQ(ListSections(*index)[1].href, kind == ELink::kSymbolic ? "alias.xml" : "200501.xml");
    std::vector<std::string> notes;
    for (const CLocationRecord& record : ReadRecords(file)) notes.push_back(record.note);
    EXPECT_EQ(notes, (std::vector<std::string>{"old", "first", "second"}));

    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    // Three records in all, though both entries reach the same file.
    EXPECT_EQ(FoundNotes(*database), (std::vector<std::string>{"first", "old", "second"}));
    // From 17 January to 1 February finds "old" and "second", both on the 20th; from 1 to 16
    // January finds only "first".
    EXPECT_EQ(FoundNotes(*database, Utc(2005, 1, 17), Utc(2005, 2, 1)),
              (std::vector<std::string>{"old", "second"}));
    EXPECT_EQ(FoundNotes(*database, Utc(2005, 1, 1), Utc(2005, 1, 16)),
              (std::vector<std::string>{"first"}));
  }
}

// The searched day, 20 January, lies only in the second entry, yet the unsaved record was filed
// through the first entry that shares its file; the search must still see it.
TEST(LocationDatabase, ADaySearchReadsUnsavedRecordsThroughTheEntryThatFilesThem) {
  for (const ELink kind : {ELink::kSymbolic, ELink::kHard}) {
    SCOPED_TRACE(kind == ELink::kSymbolic ? "symbolic link" : "hard link");
    // The second half of January is filed through the first entry, which
    // reaches the same file: its records are there before any save, though
    // that entry lies outside the day searched.
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    const std::string file = folder / "200501.xml";
    WriteBytes(indexPath, IndexText({{"200501.xml", Utc(2005, 1, 1), Utc(2005, 1, 16)},
                                     {"alias.xml", Utc(2005, 1, 16), Utc(2005, 2, 1)}}));
    WriteLocationFile(file, {MakeRecord(Utc(2005, 1, 20, 8), "saved")});
    Link(kind, file, folder / "alias.xml");
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    // Before filing, the day search finds only the record already on disk.
    EXPECT_EQ(FoundNotes(*database, Utc(2005, 1, 20), Utc(2005, 1, 21)),
              (std::vector<std::string>{"saved"}));
    File(*database, {MakeRecord(Utc(2005, 1, 20, 9), "unsaved")});
    EXPECT_EQ(FoundNotes(*database, Utc(2005, 1, 20), Utc(2005, 1, 21)),
              (std::vector<std::string>{"saved", "unsaved"}));
    // Drops the unsaved record before the database is destroyed, leaving the files as they were
    // written.
    DiscardUnsavedChanges(*database);
  }
}

namespace {

// An index entry written by hand: its range and what stands after its "end",
// as written and as the index should read once its file has been saved.
struct CEntryText {
  // Start of the entry's range, in UTC seconds.
  int32_t begin;
  // End of the entry's range, excluded.
  int32_t end;
  // The raw text after the end element as written to disk, possibly several includes, comments and
  // text.
  std::string includes;
  // The text expected after a save has rewritten the entry's href, or an unused empty string.
  std::string savedIncludes;
};

// Builds the index from each entry's written or saved text, chosen by saved, so one table gives
// both the input and the expected output.
std::string IndexOfEntries(const std::vector<CEntryText>& entries, bool saved) {
  std::string text = "<?xml version=\"1.0\"?>\n<index>\n";
  for (const CEntryText& e : entries) {
    text += "<section><begin>" + FormatIso8601Time(e.begin) + "</begin><end>" +
            FormatIso8601Time(e.end) + "</end>" + (saved ? e.savedIncludes : e.includes) +
            "</section>\n";
  }
  return text + "</index>\n";
}

// A search for records whose note matches the given word; the tests pass "n:", a prefix of every
// note they make.
CSearchCriteria NoteCriteria(const std::string& text) {
  CSearchCriteria criteria;
  criteria.words = {text};
  return criteria;
}

// A search limited to a rectangle; the tests pass one around MakeRecord's default position, so
// every record lies inside.
CSearchCriteria RectangleCriteria(const CGeoRect& rect) {
  CSearchCriteria criteria;
  criteria.rect = rect;
  return criteria;
}

}  // namespace

// The href of an entry is that of its first "include" with one, wherever that
// stands; an entry made to name its file as the first entry does is changed
// there, so the index on disk says what the entry in memory does.
TEST(LocationDatabase, AnEntryIsMadeToNameItsFileWhereItsHrefIsRead) {
  // Each shape puts the second or later entry's href in a different place: after includes without
  // one, after a comment and text, in the first include, across three entries, or behind a
  // symbolic link.
  const int32_t may = Utc(2004, 5, 1);
  const int32_t june = Utc(2004, 6, 1);
  const std::string own = "<include href=\"200405.xml\"/>";
  struct CShape {
    const char* name;
    ELink link;
    std::vector<CEntryText> entries;
  };
  const CShape shapes[] = {
      {"after an include without one",
       ELink::kHard,
       {{may, Utc(2004, 5, 16), own, own},
        {Utc(2004, 5, 16), june, "<include/><include href=\"b.xml\"/>",
         "<include/><include href=\"200405.xml\"/>"}}},
      {"after a comment and text",
       ELink::kHard,
       {{may, Utc(2004, 5, 16), own, own},
        {Utc(2004, 5, 16), june, "<include/><!-- b -->text<include href=\"b.xml\"/>",
         "<include/><!-- b -->text<include href=\"200405.xml\"/>"}}},
      {"in the first include",
       ELink::kHard,
       {{may, Utc(2004, 5, 16), own, own},
        {Utc(2004, 5, 16), june, "<include href=\"b.xml\"/><include href=\"x.xml\"/>",
         "<include href=\"200405.xml\"/><include href=\"x.xml\"/>"}}},
      {"three entries",
       ELink::kHard,
       {{may, Utc(2004, 5, 11), own, own},
        {Utc(2004, 5, 11), Utc(2004, 5, 21), "<include/><include href=\"b.xml\"/>",
         "<include/><include href=\"200405.xml\"/>"},
        {Utc(2004, 5, 21), june, "<include/>\n<include href=\"c.xml\"/>",
         "<include/>\n<include href=\"200405.xml\"/>"}}},
      {"through a symbolic link",
       ELink::kSymbolic,
       {{may, Utc(2004, 5, 16), own, own},
        {Utc(2004, 5, 16), june, "<include/><include href=\"b.xml\"/>",
         "<include/><include href=\"b.xml\"/>"}}},
  };
  // Each shape runs in a fresh folder, with b.xml and, for three entries, c.xml linked to
  // 200405.xml.
  for (const CShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    const std::string file = folder / "200405.xml";
    WriteBytes(indexPath, IndexOfEntries(shape.entries, false));
    // Each entry's range: a record on disk, and one filed now.
    std::vector<CLocationRecord> old;
    std::vector<CLocationRecord> filed;
    std::vector<std::vector<std::string>> byEntry;
    std::vector<std::string> all;
    for (std::size_t i = 0; i < shape.entries.size(); ++i) {
      const std::string n = std::to_string(i);
      old.push_back(MakeRecord(shape.entries[i].begin + 2 * 86400, "n:old" + n));
      filed.push_back(MakeRecord(shape.entries[i].begin + 4 * 86400, "n:new" + n));
      // Each entry's expected notes, already in sorted order, new before old.
      byEntry.push_back({"n:new" + n, "n:old" + n});
      all.insert(all.end(), byEntry.back().begin(), byEntry.back().end());
    }
    std::sort(all.begin(), all.end());
    WriteLocationFile(file, old);
    Link(shape.link, file, folder / "b.xml");
    // Only the three-entry shape names c.xml.
    if (shape.entries.size() > 2) Link(shape.link, file, folder / "c.xml");

    // What the index saves as when it holds the text.
    auto savedForm = [&](const std::string& text) {
      const std::string path = folder / "expected.xml";
      WriteBytes(path, text);
      std::unique_ptr<CLocationDatabase> index = OpenLocationDatabase(path, false);
      index->SetModified();
      index->SaveIfModified();
      return ReadBytes(path);
    };

    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    File(*database, filed);
    {
      // A save that fails leaves the index in memory as it is on disk.
      CWriteHookScope failing([](std::size_t) { throw CWin32Exception(EIO); });
      // The failing hook throws on the first write of the first file, so the save stops before
      // anything reaches disk.
      EXPECT_THROW(SaveModifiedSections(*database), CWin32Exception);
    }
    EXPECT_EQ(ReadBytes(indexPath), IndexOfEntries(shape.entries, false));
    // The sections in memory must equal those a fresh open reads, so a failed save rolled back any
    // href change it made.
    EXPECT_EQ(ListSections(*database), ListSections(*OpenLocationDatabase(indexPath, false)));
    // Saving the index alone before the sections still writes the unchanged hrefs; only saving the
    // sections rewrites them.
    database->SetModified();
    database->SaveIfModified();
    EXPECT_EQ(ReadBytes(indexPath), savedForm(IndexOfEntries(shape.entries, false)));

    // After the sections are saved, the first include with an href of each hard-linked entry names
    // 200405.xml; the symbolic-link shape keeps b.xml.
    SaveModifiedSections(*database);
    const std::vector<CSectionInfo> inMemory = ListSections(*database);
    EXPECT_EQ(ReadBytes(indexPath), savedForm(IndexOfEntries(shape.entries, true)));
    EXPECT_EQ(ListSections(*OpenLocationDatabase(indexPath, false)), inMemory);
    LocationDatabaseRelease(std::move(database));
    // Every record, old and new of every entry, sits in the one file: two per entry.
    EXPECT_EQ(ReadRecords(file).size(), all.size());

    std::unique_ptr<CLocationDatabase> reopened = OpenLocationDatabase(indexPath, false);
    for (std::size_t i = 0; i < shape.entries.size(); ++i) {
      // A search over one entry's range returns only that entry's two records, with no repeats
      // from the entries sharing the file.
      EXPECT_EQ(FoundNotes(*reopened, shape.entries[i].begin, shape.entries[i].end), byEntry[i])
          << "entry " << i;
    }
    EXPECT_EQ(FoundNotes(*reopened), all);
    // The rectangle and word searches cover every entry without dates, and each must still list
    // every record once.
    EXPECT_EQ(FoundNotes(*reopened, RectangleCriteria({36.0, 138.0, 34.0, 140.0})), all);
    EXPECT_EQ(FoundNotes(*reopened, NoteCriteria("n:")), all);
  }
}

// An entry whose href is empty or missing names no file of another entry:
// saving that file leaves the index as it is, and the entry fails as before.
TEST(LocationDatabase, EntriesWithoutAHrefToTheFileAreNotMadeToNameIt) {
  // One shape has an empty href before b.xml; the other has an include with no href at all.
  const std::string own = "<include href=\"200405.xml\"/>";
  const std::string shapes[] = {"<include href=\"\"/><include href=\"b.xml\"/>", "<include/>"};
  for (const std::string& includes : shapes) {
    SCOPED_TRACE(includes);
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    const std::string file = folder / "200405.xml";
    const std::vector<CEntryText> entries = {
        {Utc(2004, 5, 1), Utc(2004, 5, 16), own, own},
        {Utc(2004, 5, 16), Utc(2004, 6, 1), includes, includes}};
    const std::string index = IndexOfEntries(entries, false);
    WriteBytes(indexPath, index);
    WriteLocationFile(file, {MakeRecord(Utc(2004, 5, 3), "old")});
    // The hard link gives the second entry's file the same inode as the first entry's file, were
    // the second entry to name it.
    Link(ELink::kHard, file, folder / "b.xml");
    // An empty href names the index's folder.
    const std::string error =
        includes == "<include/>"
            ? "XML Node Not Found: include/@href"
            : "Loading XML File Failed: " + folder.path().string() + "/\nNot a regular file";

    // The May 5 record belongs to the first entry and files without error.
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    File(*database, {MakeRecord(Utc(2004, 5, 5), "new")});
    // The May 20 record needs the second entry, whose file cannot be loaded, so filing throws the
    // same text each time.
    EXPECT_EQ(ThrownText([&] { File(*database, {MakeRecord(Utc(2004, 5, 20), "late")}); }), error);
    LocationDatabaseRelease(std::move(database));
    // Saving the first entry's file must leave the index text exactly as written, hrefs untouched.
    EXPECT_EQ(ReadBytes(indexPath), index);
    // The file holds its old record and the one filed on May 5.
    EXPECT_EQ(ReadRecords(file).size(), 2u);

    std::unique_ptr<CLocationDatabase> reopened = OpenLocationDatabase(indexPath, false);
    // After reopening, both a search over everything and one over the second entry alone fail with
    // the same text.
    EXPECT_EQ(ThrownText([&] { FoundNotes(*reopened); }), error);
    EXPECT_EQ(ThrownText([&] { FoundNotes(*reopened, Utc(2004, 5, 16), Utc(2004, 6, 1)); }), error);
  }
}

// Records filed into an entry's own file stay where the entry finds them
// when that name is made a hard link of another entry's file before the save.
TEST(LocationDatabase, AnEntryWithUnsavedRecordsKeepsItsFileWhenALinkIsMadeBeforeTheSave) {
  // Entries for a.xml and b.xml, each with a record on disk; the second entry's href stands after
  // an include without one.
  const int32_t may = Utc(2004, 5, 1);
  const int32_t half = Utc(2004, 5, 16);
  const int32_t june = Utc(2004, 6, 1);
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  const std::string index =
      IndexOfEntries({{may, half, "<include href=\"a.xml\"/>", {}},
                      {half, june, "<include/><include href=\"b.xml\"/>", {}}},
                     false);
  WriteBytes(indexPath, index);
  WriteLocationFile(folder / "a.xml", {MakeRecord(Utc(2004, 5, 3), "a old")});
  WriteLocationFile(folder / "b.xml", {MakeRecord(Utc(2004, 5, 20), "b old")});
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  File(*database, {MakeRecord(Utc(2004, 5, 4), "a new"), MakeRecord(Utc(2004, 5, 21), "b new")});
  // Between filing and saving, b.xml is replaced by a hard link to a.xml.
  ASSERT_EQ(::unlink((folder / "b.xml").c_str()), 0);
  Link(ELink::kHard, folder / "a.xml", folder / "b.xml");
  // The save writes b's loaded records over the new link, so b.xml becomes a separate file again
  // holding "b old" and "b new".
  SaveModifiedSections(*database);
  EXPECT_EQ(ListSections(*OpenLocationDatabase(indexPath, false)), ListSections(*database));
  LocationDatabaseRelease(std::move(database));

  // The index is not rewritten to make the second entry name a.xml.
  EXPECT_EQ(ReadBytes(indexPath), index);
  std::unique_ptr<CLocationDatabase> reopened = OpenLocationDatabase(indexPath, false);
  EXPECT_EQ(FoundNotes(*reopened, half, june), (std::vector<std::string>{"b new", "b old"}));
  EXPECT_EQ(FoundNotes(*reopened, may, half), (std::vector<std::string>{"a new", "a old"}));
  EXPECT_EQ(FoundNotes(*reopened), (std::vector<std::string>{"a new", "a old", "b new", "b old"}));
}

// Crashes the save right after either the index or the section file is replaced, for both kinds of
// link, and expects the records that survive to be complete and unrepeated.
TEST(LocationDatabase, ASaveCutShortAfterAnyFileLeavesEntriesOfOneFileReachingOneFile) {
  for (const ELink kind : {ELink::kSymbolic, ELink::kHard}) {
    for (const char* stopAfter : {"index.xml", "200501.xml"}) {
      SCOPED_TRACE(std::string(kind == ELink::kSymbolic ? "symbolic" : "hard") +
                   " link, stop after " + stopAfter);
      CTempFolder folder;
      const std::string indexPath = folder / "index.xml";
      WriteBytes(indexPath, IndexText({{"200501.xml", Utc(2005, 1, 1), Utc(2005, 1, 16)},
                                       {"alias.xml", Utc(2005, 1, 16), Utc(2005, 2, 1)}}));
      WriteLocationFile(folder / "200501.xml", {MakeRecord(Utc(2005, 1, 20), "old")});
      Link(kind, folder / "200501.xml", folder / "alias.xml");
      // The process ends right after the named file is replaced, as a crash.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Only the child installs the hook, which ends it when a replaced path ends with the stop
        // name.
        SetAtomicReplaceHook([&](const std::string& path) {
          // A suffix match, so the full temporary path of the file matches its bare name.
          if (path.size() >= std::strlen(stopAfter) &&
              path.compare(path.size() - std::strlen(stopAfter), std::string::npos, stopAfter) == 0)
            ::_exit(0);
        });
        // Files "new" into the second entry and releases, which saves and so reaches the hook.
        std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
        File(*database, {MakeRecord(Utc(2005, 1, 20), "new")});
        LocationDatabaseRelease(std::move(database));
        ::_exit(0);
      }
      int status = 0;
      // The child must have exited normally, either from the hook or after a complete save.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
      std::vector<std::string> found = FoundNotes(*database);
      // Whether the crash came before or after the record reached disk, the search finds "old"
      // exactly once and at most one copy of "new".
      if (found.size() == 1) {
        EXPECT_EQ(found, std::vector<std::string>{"old"});
      } else {
        EXPECT_EQ(found, (std::vector<std::string>{"new", "old"}));
      }
    }
  }
}

// A new section's usual name must not be taken when an existing entry already reaches that file
// through a link.
TEST(LocationDatabase, ANewSectionNeverTakesAFileAnEntryReachesThroughALink) {
  for (const ELink kind : {ELink::kSymbolic, ELink::kHard}) {
    SCOPED_TRACE(kind == ELink::kSymbolic ? "symbolic link" : "hard link");
    CTempFolder folder;
    const std::string indexPath = folder / "index.xml";
    WriteBytes(indexPath, IndexText({{"alias.xml", Utc(2005, 1, 1), Utc(2005, 1, 16)}}));
    WriteLocationFile(folder / "200501.xml", {MakeRecord(Utc(2005, 1, 3), "early")});
    Link(kind, folder / "200501.xml", folder / "alias.xml");
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    // The record on 20 January lies after the only entry, which ends on the 16th; the new section
    // would be named 200501.xml, which alias.xml reaches, so it takes 200501-2.xml.
    File(*database, {MakeRecord(Utc(2005, 1, 20), "late")});
    EXPECT_EQ(ListSections(*database)[1].href, "200501-2.xml");
    LocationDatabaseRelease(std::move(database));
    // alias.xml still holds only its "early" record, and the new file only "late".
    EXPECT_EQ(ReadRecords(folder / "alias.xml").size(), 1u);
    EXPECT_EQ(ReadRecords(folder / "200501-2.xml").size(), 1u);
  }
}

// FindOrCreateSection for 2 May decodes the single entry and so reports the first problem in it.
TEST(LocationDatabase, SectionElementsAreCheckedWhenFirstDecoded) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  auto firstDecodeError = [&](const std::string& section) {
    WriteBytes(indexPath, "<index>" + section + "</index>");
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    return ThrownText([&] { FindOrCreateSection(*database, Utc(2004, 5, 2)); });
  };
  const std::string begin = "<begin>2004-05-01T00:00:00Z</begin>";
  const std::string end = "<end>2004-06-01T00:00:00Z</end>";
  const std::string include = "<include href=\"200405.xml\"/>";
  // A section without an include reports the missing href, even though its end is valid.
  EXPECT_EQ(firstDecodeError("<section>" + begin + end + "</section>"),
            "XML Node Not Found: include/@href");
  EXPECT_EQ(firstDecodeError("<section>" + end + include + "</section>"),
            "XML Node Not Found: begin/text()");
  // A date with no time part is refused as a date.
  EXPECT_EQ(firstDecodeError("<section><begin>2004-05-01</begin>" + end + include + "</section>"),
            "Invalid Date: 2004-05-01");
  // A begin after the end is refused as a range.
  EXPECT_EQ(firstDecodeError("<section><begin>2004-06-02T00:00:00Z</begin>" + end + include +
                             "</section>"),
            "Invalid Time Range");
  // An empty range is allowed; it holds no time, so filing makes a new section.
  EXPECT_EQ(firstDecodeError("<section><begin>2004-06-01T00:00:00Z</begin>" + end + include +
                             "</section>"),
            "no exception");
}

// A hand-made entry may repeat its parts or hold some without what they
// need: each part is the first that has it, wherever it stands.
TEST(LocationDatabase, SectionElementsGiveTheFirstPartThatHoldsWhatIsWanted) {
  // The first section scatters repeated and empty parts; the second writes its end with a +09:00
  // offset and an empty href.
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  WriteBytes(indexPath,
             "<index><section><include/><x/>text<end>2004-06-01T00:00:00Z</end><begin/>"
             "<begin><!--c--><![CDATA[2004-05-01T00:00:00Z]]></begin><include href=\"a.xml\"/>"
             "<end>bad</end><begin>bad</begin><include href=\"b.xml\"/></section>"
             "<section><begin>2004-06-01T00:00:00Z</begin><end>2004-07-01T09:00:00+09:00</end>"
             "<include href=\"\"/></section></index>");
  // Listing decodes each entry; an empty href is accepted here because no file is opened.
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  const std::vector<CSectionInfo> sections = ListSections(*database);
  ASSERT_EQ(sections.size(), 2u);
  // The include without an href, the x element, the text and the empty begin are passed over; the
  // CDATA begin after a comment is used; the later "bad" parts and b.xml are ignored.
  EXPECT_EQ(sections[0].href, "a.xml");
  EXPECT_EQ(sections[0].begin, Utc(2004, 5, 1));
  EXPECT_EQ(sections[0].end, Utc(2004, 6, 1));
  EXPECT_EQ(sections[1].href, "");
  // 1 July 09:00 at +09:00 is 1 July 00:00 UTC.
  EXPECT_EQ(sections[1].end, Utc(2004, 7, 1));

  // What is missing is told in the order href, begin, end.
  auto firstDecodeError = [&](const std::string& section) {
    WriteBytes(indexPath, "<index>" + section + "</index>");
    std::unique_ptr<CLocationDatabase> reopened = OpenLocationDatabase(indexPath, false);
    return ThrownText([&] { ListSections(*reopened); });
  };
  // Only an end is present, yet the missing href is reported first.
  EXPECT_EQ(firstDecodeError("<section><end>2004-06-01T00:00:00Z</end></section>"),
            "XML Node Not Found: include/@href");
  // A present but unparsable end does not hide an empty begin: presence is checked before any date
  // is parsed.
  EXPECT_EQ(firstDecodeError("<section><include href=\"a.xml\"/><end>x</end><begin/></section>"),
            "XML Node Not Found: begin/text()");
  EXPECT_EQ(firstDecodeError("<section><begin>x</begin><include href=\"a.xml\"/></section>"),
            "XML Node Not Found: end/text()");
  // With both dates unparsable, the message names the end's text.
  EXPECT_EQ(
      firstDecodeError("<section><begin>x</begin><end>y</end><include href=\"a\"/></section>"),
      "Invalid Date: y");
}

// Files are saved atomically: a save that fails partway through writing must leave the earlier
// bytes and no temporary files behind.
TEST(LocationDatabase, FailedSavesLeaveEveryFileIntact) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, true);
  // Enough records that every file is written in several pieces.
  std::vector<CLocationRecord> records;
  // 400 records a minute apart in each of May and June, with long notes.
  for (int i = 0; i < 400; ++i) {
    records.push_back(MakeRecord(Utc(2004, 5, 1) + i * 60, "a note long enough to fill the file"));
    records.push_back(MakeRecord(Utc(2004, 6, 1) + i * 60, "a note long enough to fill the file"));
  }
  File(*database, records);
  SaveModifiedSections(*database);
  const std::string may = ReadBytes(folder / "200405.xml");
  const std::string june = ReadBytes(folder / "200406.xml");
  const std::string index = ReadBytes(indexPath);

  // New notes make these different records, so filing them again doubles each file to 800.
  for (CLocationRecord& record : records) record.SetNote("a second note, as long as the first");
  File(*database, records);
  {
    // The hook lets a file start but throws once any bytes have been written, failing each file in
    // the middle.
    CWriteHookScope hook([](std::size_t written) {
      if (written > 0) throw CWin32Exception(EIO);
    });
    EXPECT_THROW(SaveModifiedSections(*database), CWin32Exception);
  }
  EXPECT_EQ(ReadBytes(folder / "200405.xml"), may);
  EXPECT_EQ(ReadBytes(folder / "200406.xml"), june);
  // No temporary or partial file is left in the folder.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"200405.xml", "200406.xml", "index.xml"}));

  // Both files are still modified, so the next save writes them.
  SaveModifiedSections(*database);
  // Each file holds the 400 first records and the 400 with new notes.
  EXPECT_EQ(ReadRecords(folder / "200405.xml").size(), 800u);
  EXPECT_EQ(ReadRecords(folder / "200406.xml").size(), 800u);
  // No section was added, so the index bytes are unchanged.
  EXPECT_EQ(ReadBytes(indexPath), index);
}

// When the index cannot be saved after a new section's file is created, the section must not stay
// in memory, and its empty file must be adopted by the next filing.
TEST(LocationDatabase, ASectionWhoseIndexEntryFailsToSaveIsNotAddedAndItsFileIsAdoptedLater) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, true);
  const std::string empty = ReadBytes(indexPath);
  {
    // The section file is written; the index after it fails.
    int writes = 0;
    // Counts calls with nothing written yet, one per file write, and fails the second, the index
    // written after the section file.
    CWriteHookScope hook([&](std::size_t written) {
      if (written == 0 && ++writes == 2) throw CWin32Exception(EIO);
    });
    EXPECT_THROW(File(*database, {MakeRecord(Utc(2004, 5, 2))}), CWin32Exception);
  }
  // The index on disk is still the empty one created at the start.
  EXPECT_EQ(ReadBytes(indexPath), empty);
  // The section file was created and is empty.
  EXPECT_TRUE(ReadRecords(folder / "200405.xml").empty());
  // What the index holds in memory is what is on disk.
  EXPECT_FALSE(database->IsModified());
  EXPECT_TRUE(ListSections(*database).empty());

  // Filing into May again reuses 200405.xml instead of moving to another name.
  File(*database, {MakeRecord(Utc(2004, 5, 3))});
  SaveModifiedSections(*database);
  EXPECT_EQ(ListSections(*OpenLocationDatabase(indexPath, false)).size(), 1u);
  EXPECT_EQ(ReadRecords(folder / "200405.xml").size(), 1u);
}

// A FIFO and a folder stand where the May and June files should be, and a FIFO at the name a July
// section would take.
TEST(LocationDatabase, SectionsThatAreNoRegularFilesAreRefusedUnreadAndNeverAdopted) {
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  WriteBytes(indexPath, IndexText({{"200405.xml", Utc(2004, 5, 1), Utc(2004, 6, 1)},
                                   {"200406.xml", Utc(2004, 6, 1), Utc(2004, 7, 1)}}));
  ASSERT_EQ(::mkfifo((folder / "200405.xml").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "200406.xml");
  ASSERT_EQ(::mkfifo((folder / "200407.xml").c_str(), 0600), 0);

  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  for (const auto& [time, name] :
       {std::pair{Utc(2004, 5, 2), "200405.xml"}, std::pair{Utc(2004, 6, 2), "200406.xml"}}) {
    std::string text;
    // Opening the FIFO for reading would block until a writer arrived, so the guard proves the May
    // and June failures come from checking the file type first.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(folder / "200405.xml", [&] {
      text = ThrownText([&] { File(*database, {MakeRecord(time)}); });
    }));
    // Both the FIFO and the folder give the same text naming their path.
    EXPECT_EQ(text, "Loading XML File Failed: " + folder / name + "\nNot a regular file");
  }
  // A new month's section takes another name than the FIFO at its own.
  EXPECT_TRUE(ReturnsWithoutWaitingOn(folder / "200407.xml", [&] {
    File(*database, {MakeRecord(Utc(2004, 7, 2), "july")});
    SaveModifiedSections(*database);
  }));
  // The July section avoids the FIFO's name, as it would any file it cannot adopt.
  EXPECT_EQ(ListSections(*database).back().href, "200407-2.xml");
  EXPECT_EQ(ReadRecords(folder / "200407-2.xml").at(0).note, "july");
  // The FIFO itself is left in place.
  EXPECT_TRUE(std::filesystem::is_fifo(folder / "200407.xml"));

  // An index that is a FIFO is refused the same way.
  const std::string fifoIndex = folder / "fifo-index.xml";
  // An index at a FIFO must be refused before it is opened for reading.
  ASSERT_EQ(::mkfifo(fifoIndex.c_str(), 0600), 0);
  std::string text;
  EXPECT_TRUE(ReturnsWithoutWaitingOn(
      fifoIndex, [&] { text = ThrownText([&] { OpenLocationDatabase(fifoIndex, false); }); }));
  EXPECT_EQ(text, "Loading XML File Failed: " + fifoIndex + "\nNot a regular file");
}

namespace {

// Sets the time a folder's entries last changed to `secondsAgo` before now,
// as though they had settled long ago.
void AgeFolder(const std::string& folder, int secondsAgo) {
  // Keeps the access time at now and sets the modification time to secondsAgo in the past.
  timespec now{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  // The first element is the access time, the second the modification time.
  const timespec times[2] = {now, {now.tv_sec - secondsAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

}  // namespace

// Three entries with three distinct files, the third reached through a symbolic link into sub.
TEST(LocationDatabase, LinksMadeBetweenSearchesAreSeenByTheNextSearch) {
  // Which entries reach one file is remembered between searches while their
  // folders stay as they were; a link made since is seen all the same.
  CTempFolder folder;
  const std::string indexPath = folder / "index.xml";
  const std::string file = folder / "200501.xml";
  const std::string alias = folder / "alias.xml";
  std::filesystem::create_directory(folder / "sub");
  const std::string target = folder / "sub/target.xml";
  WriteBytes(indexPath, IndexText({{"200501.xml", Utc(2005, 1, 1), Utc(2005, 1, 11)},
                                   {"alias.xml", Utc(2005, 1, 11), Utc(2005, 1, 21)},
                                   {"link.xml", Utc(2005, 1, 21), Utc(2005, 2, 1)}}));
  WriteLocationFile(file, {MakeRecord(Utc(2005, 1, 5), "file")});
  WriteLocationFile(alias, {MakeRecord(Utc(2005, 1, 15), "alias")});
  WriteLocationFile(target, {MakeRecord(Utc(2005, 1, 25), "target")});
  ASSERT_EQ(::symlink("sub/target.xml", (folder / "link.xml").c_str()), 0);
  // Both folders are given a modification time two hours back before the first searches.
  AgeFolder(folder.path().string(), 7200);
  AgeFolder(folder / "sub", 7200);
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  EXPECT_EQ(FoundNotes(*database), (std::vector<std::string>{"alias", "file", "target"}));
  // The second identical search checks the results are unchanged when nothing on disk has changed.
  EXPECT_EQ(FoundNotes(*database), (std::vector<std::string>{"alias", "file", "target"}));

  // The second entry now names the first one's file by a hard link.
  ASSERT_EQ(::unlink(alias.c_str()), 0);
  // The hard link replaces alias.xml, so its "alias" record is gone and the second entry now
  // reaches the first entry's file.
  Link(ELink::kHard, file, alias);
  // A modification time one hour back differs from the two hours the earlier searches saw.
  AgeFolder(folder.path().string(), 3600);
  // "file" is found once though two entries now reach it.
  EXPECT_EQ(FoundNotes(*database), (std::vector<std::string>{"file", "target"}));

  // What the symbolic link leads to becomes that file too, while the folder
  // of the link stays as it was.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  ASSERT_EQ(::link(file.c_str(), target.c_str()), 0);
  // Only sub is re-aged; the folder holding link.xml keeps the time the previous search saw.
  AgeFolder(folder / "sub", 3600);
  // The symbolic link now leads to the first file as well, so only its one record is found.
  EXPECT_EQ(FoundNotes(*database), (std::vector<std::string>{"file"}));
  // The third entry, 21 January to 1 February, reaches the first file, but that file's only record
  // is on 5 January, so nothing is found.
  EXPECT_EQ(FoundNotes(*database, Utc(2005, 1, 21), Utc(2005, 2, 1)), (std::vector<std::string>{}));
}
