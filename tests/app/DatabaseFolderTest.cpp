// Opening, creating and switching the location database through the
// database folder, with the prompts it asks.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/AppStrings.h"
#include "app/DatabaseFolder.h"
#include "app/DayFolder.h"
#include "location/IteratorAdaptors.h"
#include "location/LocationDatabase.h"
#include "location/LocationQuery.h"
#include "tests/app/AppTestSupport.h"
#include "tests/location/FileTestSupport.h"
#include "tests/support/UnreadablePaths.h"

namespace {

namespace fs = std::filesystem;

// Runs the folder's search and keeps only each found record's note, in the order the search
// delivered them, so results compare as plain strings; an empty vector means nothing matched.
std::vector<std::string> NotesFound(CDatabaseFolder& folder, const CSearchCriteria& criteria) {
  std::vector<CLocationRecord> found;
  folder.Search(criteria, MakeRecordBackInserter(found));
  std::vector<std::string> notes;
  for (const CLocationRecord& record : found) notes.push_back(record.note);
  return notes;
}

// The core is made inside each test, after the test has set the stored values and the prompter's
// answers that the start reads.
class DatabaseFolderTest : public AppTest {
 protected:
  // Reaches the database folder through the current core, so it may only be called while core is
  // set.
  CDatabaseFolder& Folder() { return core->GetRootFolder().GetDatabaseFolder(); }
  // The path stored under this key is the database the next start will open.
  std::string Stored() const { return store->String("LocationDatabaseFile"); }
  // Adds the records through the folder's own query operation, the same way the program adds them,
  // rather than by writing a file.
  void File(CDatabaseFolder& folder, const std::vector<CLocationRecord>& records) {
    const CRecordVectorCollection collection(records);
    CAddRecordsOperation adding(collection);
    folder.RunQuery(adding);
  }

  std::unique_ptr<CAppCore> core;
};

TEST_F(DatabaseFolderTest, TheFirstStartOffersTheDefaultPlaceAndCreatesItsFolders) {
  // Removes the folder holding the default database so the start sees a first run; the answer is
  // queued before MakeCore because the core asks its question while it is being made.
  fs::remove_all(dataFolder.path().toStdString() + "/KESTOVAN");
  prompter.answers = {EPromptAnswer::Yes};
  core = MakeCore();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].kind, EPromptKind::YesNoInformation);
  EXPECT_EQ(prompter.shown[0].text,
            LoadAppString(IDS_ASK_CREATE_DATABASE_FIRST) + DefaultDatabasePath());
  EXPECT_EQ(prompter.shown[0].caption, "Quor Lumo Folvane");
  // No owner, because the question comes before any main window exists.
  EXPECT_EQ(prompter.shown[0].owner, nullptr);
  EXPECT_TRUE(fs::exists(DefaultDatabasePath()));
  EXPECT_TRUE(Folder().HasDatabase());
  EXPECT_EQ(Stored(), DefaultDatabasePath());
  EXPECT_EQ(CDatabaseFolder::DefaultDatabasePath(), DefaultDatabasePath());
  EXPECT_EQ(Folder().GetDatabasePath(), DefaultDatabasePath());
}

TEST_F(DatabaseFolderTest, DecliningAMissingDatabaseLeavesNoneAndStillStoresThePath) {
  const std::string path = dataFolder.filePath("elsewhere/index.xml").toStdString();
  // A stored path whose file does not exist makes the start ask whether to create it.
  store->values["LocationDatabaseFile"] = path;
  prompter.answers = {EPromptAnswer::No};
  core = MakeCore();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text, LoadAppString(IDS_ASK_CREATE_DATABASE) + path);
  EXPECT_FALSE(Folder().HasDatabase());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Stored(), path);
  // One write only: the path is stored although creating the database was declined.
  EXPECT_EQ(store->writeCount, 1);

  // Both calls need an open database, so each must throw "Database Not Ready"; a call that returns
  // normally adds a failure.
  for (const auto& attempt : std::vector<std::function<void()>>{
           [&] { core->ReceiveMessages(); },
           [&] { NotesFound(Folder(), CSearchCriteria()); },
       }) {
    try {
      attempt();
      ADD_FAILURE() << "worked without a database";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Database Not Ready");
    }
  }
  // The day folder is still made, without records; later readings fail.
  auto view = Folder().CreateView(nullptr);
  EXPECT_EQ(view->Count(), 0);
  // Refresh reads the database, so unlike Count it throws.
  EXPECT_THROW(view->Refresh(), std::runtime_error);
}

// A file that exists but is not an index is not offered for creation; one error box appears and
// the file stays as it was.
TEST_F(DatabaseFolderTest, AnIndexThatCannotBeReadIsReportedAndNeverReplaced) {
  const fs::path path = dataFolder.filePath("broken/index.xml").toStdString();
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<not-index/>";
  store->values["LocationDatabaseFile"] = path.string();
  core = MakeCore();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].kind, EPromptKind::Error);
  // rfind from position 0 checks that the text begins with the invalid-maps string.
  EXPECT_EQ(prompter.shown[0].text.rfind(LoadAppString(IDS_MAPS_INVALID), 0), 0u);
  EXPECT_NE(prompter.shown[0].text.find("not-index"), std::string::npos);
  EXPECT_FALSE(Folder().HasDatabase());
  EXPECT_EQ(ReadWholeFile(path.string()), "<not-index/>");
  // The folder still holds only the bad file, so nothing new was written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(Stored(), path.string());
}

TEST_F(DatabaseFolderTest, AnUnreadableIndexChosenLaterIsThrownToTheCallerWithNothingChanged) {
  core = MakeCore();
  File(Folder(), {NoteRecord("kept")});
  const fs::path path = dataFolder.filePath("broken/index.xml").toStdString();
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<not-index/>";
  // Taken after the start's own writes, so the later check sees only writes made by the failed
  // switch.
  const int writes = store->writeCount;
  try {
    core->SetDatabasePath(path.string());
    ADD_FAILURE() << "an unreadable index was taken";
  } catch (const CUnreadableDatabase& e) {
    EXPECT_EQ(std::string(e.what()).rfind(LoadAppString(IDS_MAPS_INVALID), 0), 0u);
  }
  // The caller shows the failure; nothing was asked, written or replaced.
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(store->writeCount, writes);
  EXPECT_EQ(Stored(), DefaultDatabasePath());
  EXPECT_EQ(NotesFound(Folder(), CSearchCriteria()), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(ReadWholeFile(path.string()), "<not-index/>");
}

TEST_F(DatabaseFolderTest, AnotherPathOpensAnotherDatabaseAndTheOldOneKeepsItsRecords) {
  core = MakeCore();
  ASSERT_TRUE(prompter.shown.empty());
  // A fixed record time; the day view below is set twelve hours before it and still counts the
  // record.
  const int32_t time = 1780000000;
  File(Folder(), {TestRecordAt(time, "kept")});
  // A day shown while the database changes lists what the open one holds.
  auto view = Folder().CreateView(nullptr);
  // The database folder's view is a day folder; the cast throws std::bad_cast if it is not.
  auto& day = dynamic_cast<CDayFolder&>(*view);
  day.SetDate(time - 12 * 3600);
  ASSERT_EQ(day.Count(), 1);

  // The same path again changes nothing.
  const int writes = store->writeCount;
  Folder().SetDatabasePath(DefaultDatabasePath());
  EXPECT_EQ(store->writeCount, writes);
  EXPECT_TRUE(prompter.shown.empty());

  const std::string other = dataFolder.filePath("other/deeper/index.xml").toStdString();
  prompter.answers = {EPromptAnswer::No};
  // The new path names folders that do not exist yet, so the core asks before creating anything.
  core->SetDatabasePath(other);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text, LoadAppString(IDS_ASK_CREATE_DATABASE) + other);
  // The core already reports the new path, while searches still read the database that stayed
  // open.
  EXPECT_EQ(core->GetDatabasePath(), other);
  // Declined: the open database stays.
  EXPECT_EQ(NotesFound(Folder(), CSearchCriteria()), (std::vector<std::string>{"kept"}));

  prompter.answers = {EPromptAnswer::Yes};
  // The default database exists, so going back asks nothing and the Yes answer is left for the
  // next question.
  Folder().SetDatabasePath(DefaultDatabasePath());  // back, no question
  EXPECT_EQ(prompter.shown.size(), 1u);
  core->SetDatabasePath(other);
  ASSERT_EQ(prompter.shown.size(), 2u);
  // Accepting creates the file together with its two missing parent folders.
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(NotesFound(Folder(), CSearchCriteria()).empty());
  // The day view opened earlier follows the switch and now counts the new, empty database.
  EXPECT_EQ(day.Count(), 0);

  // The first database saved its unsaved record when it was let go.
  Folder().SetDatabasePath(DefaultDatabasePath());
  EXPECT_EQ(NotesFound(Folder(), CSearchCriteria()), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(day.Count(), 1);
}

TEST_F(DatabaseFolderTest, AnIndexThatCannotBeReadSaysWhyAndNotThatItsFormatIsInvalid) {
  std::string skipped;
  for (const CUnreadableCase& unreadable : UnreadableCases()) {
    // A missing index is offered to be created, as above.
    if (unreadable.kind == EUnreadable::kMissing) continue;
    SCOPED_TRACE(unreadable.name);
    const fs::path folder = dataFolder.filePath(QString::fromUtf8(unreadable.name)).toStdString();
    fs::create_directory(folder);
    const std::string path = (folder / "index.xml").string();
    // The content would be a valid index if it could be read, so any failure comes from reading,
    // not from the format.
    MakeUnreadable(unreadable.kind, path, "<index/>");
    // symlink_status does not follow a link, so a link case is compared as the link itself.
    const fs::file_type type = fs::symlink_status(path).type();
    // The unreadable-file string, then the loader's message with the path, then the case's own
    // reason on a new line.
    const std::string expected = LoadAppString(IDS_FILE_UNREADABLE) +
                                 "Loading XML File Failed: " + path + "\n" + unreadable.reason;

    // At start: one box, no question, and the program runs without a database.
    store->values["LocationDatabaseFile"] = path;
    prompter.shown.clear();
    {
      // The core is made while acting as nobody so that denied permissions hold; if that cannot be
      // done, only the denied case is skipped and its reason kept.
      CNobodyScope nobody;
      if (unreadable.kind == EUnreadable::kDenied && !nobody.Failure().empty()) {
        skipped = nobody.Failure();
        continue;
      }
      core = MakeCore();
    }
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, EPromptKind::Error);
    EXPECT_EQ(prompter.shown[0].text, expected);
    EXPECT_FALSE(Folder().HasDatabase());
    EXPECT_EQ(Stored(), path);

    // Chosen later: thrown to the caller, nothing asked, the open one kept.
    core->SetDatabasePath(DefaultDatabasePath());
    ASSERT_TRUE(Folder().HasDatabase());
    prompter.shown.clear();
    {
      CNobodyScope nobody;
      EXPECT_EQ(ThrownText([&] { core->SetDatabasePath(path); }), expected);
    }
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(Folder().HasDatabase());
    EXPECT_EQ(fs::symlink_status(path).type(), type);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The core and root folder are released after each case so the next MakeCore starts fresh.
    core.reset();
    ReleaseRootFolder();
  }
  // Acting as nobody is refused here: the other cases ran all the same.
  if (!skipped.empty()) GTEST_SKIP() << "cannot act as nobody: " << skipped;
}

// A read-only file system at a folder for as long as the object lives, or
// why there cannot be one.
class CReadOnlyMount {
 public:
  // Creates the folder, then mounts a 64k read-only tmpfs on it; if mount fails its errno text is
  // kept and the folder stays an ordinary one.
  explicit CReadOnlyMount(const std::string& folder) : m_folder(folder) {
    fs::create_directory(folder);
    if (::mount("none", folder.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") !=
        0) {
      m_failure = std::string("mount: ") + std::strerror(errno);
    }
  }
  ~CReadOnlyMount() {
    // Unmounts with MNT_DETACH, and only when the mount succeeded.
    if (m_failure.empty()) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  // Not copyable, so only one object unmounts the folder.
  CReadOnlyMount(const CReadOnlyMount&) = delete;
  CReadOnlyMount& operator=(const CReadOnlyMount&) = delete;
  const std::string& Failure() const { return m_failure; }

 private:
  std::string m_folder;
  std::string m_failure;
};

TEST_F(DatabaseFolderTest, ANewDatabaseWhoseFolderCannotBeMadeSaysWhy) {
  core = MakeCore();
  const std::string file = dataFolder.filePath("file").toStdString();
  std::ofstream(file) << "in the way";
  const std::string readOnly = dataFolder.filePath("read-only").toStdString();
  CReadOnlyMount mount(readOnly);

  struct CCase {
    std::string path;
    std::string expected;
  };
  std::vector<CCase> cases = {
      // A file where a folder should be: refused at the first level that is
      // not a folder.
      {file + "/sub/index.xml", "Not a directory: " + file + "/sub"},
      {file + "/index.xml", "Not a directory: " + file},
  };
  // Added only when the mount worked; the refusal names readOnly/a, the first folder that had to
  // be made.
  if (mount.Failure().empty()) {
    cases.push_back({readOnly + "/a/b/index.xml", "Read-only file system: " + readOnly + "/a"});
  }
  for (const CCase& attempt : cases) {
    SCOPED_TRACE(attempt.path);
    prompter.shown.clear();
    // Each attempt answers Yes, so the failure comes from making the folders, after the question
    // was shown.
    prompter.answers = {EPromptAnswer::Yes};
    EXPECT_EQ(ThrownText([&] { core->SetDatabasePath(attempt.path); }), attempt.expected);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, LoadAppString(IDS_ASK_CREATE_DATABASE) + attempt.path);
    // After the throw, the stored path and the open database are still the default ones.
    EXPECT_EQ(Stored(), DefaultDatabasePath());
    EXPECT_TRUE(Folder().HasDatabase());
  }
  EXPECT_EQ(ReadWholeFile(file), "in the way");
  if (!mount.Failure().empty()) GTEST_SKIP() << "no read-only file system: " << mount.Failure();
}

}  // namespace
