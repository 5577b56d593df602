/*
 * Tests of CAppCore built through the AppTest fixture, which supplies the settings store, the
 * prompter whose shown boxes and queued answers the tests inspect, the program folder and
 * MakeCore. CEventLog turns listener calls into words, CFakeCatalogs answers the map catalogue
 * opener from a list of loadable paths, and CTestNode is a tree node whose CanClose answer and
 * children are set by the test. Each test builds a core, drives one path through it and then
 * checks the boxes shown, the store's values and write count, and the events heard, in order.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "app/AppStrings.h"
#include "app/Application.h"
#include "app/DatabaseFolder.h"
#include "app/FileFolder.h"
#include "app/HomePage.h"
#include "app/LocationFileNode.h"
#include "location/FileSettingsKey.h"
#include "location/IteratorAdaptors.h"
#include "mapview/MapSet.h"
#include "tests/app/AppTestSupport.h"
#include "tests/location/FileTestSupport.h"
#include "tests/support/UnreadablePaths.h"

namespace {

// Records the events in the order they come.
class CEventLog : public CAppEventListener {
 public:
  // Each event appends one fixed word, so one EXPECT_EQ can check a whole sequence in order, such
  // as {"node", "records"} for a first SetCurrentNode.
  void OnCoreDestroyed() override { events.push_back("destroyed"); }
  void OnShowProperties() override { events.push_back("properties"); }
  void OnNewRecord() override { events.push_back("new"); }
  void OnTreeChanged() override { events.push_back("tree"); }
  void OnRecordsChanged() override { events.push_back("records"); }
  void OnSelectionChanged() override { events.push_back("selection"); }
  void OnCurrentNodeChanged() override { events.push_back("node"); }
  void OnMapSetChanged() override { events.push_back("maps"); }
  std::vector<std::string> events;
};

// A stand-in catalogue loader: loading fails unless the path is listed as
// loadable; creating succeeds unless told otherwise.
struct CFakeCatalogs {
  // Every (path, create) pair asked for, in order, so a test can tell whether a failed load was
  // followed by a create.
  std::vector<std::pair<std::string, bool>> calls;
  std::set<std::string> loadable;
  bool createFails = false;

  // The lambda captures this: the CFakeCatalogs must outlive every core given this opener.
  MapCatalogOpener Opener() {
    return [this](const std::string& path, bool create) -> std::unique_ptr<CMapSet> {
      calls.emplace_back(path, create);
      if (create && createFails) throw std::runtime_error("Access denied");
      // A load of an unlisted path throws the text that the tests expect after the IDS string in
      // the error box.
      if (!create && loadable.count(path) == 0)
        throw std::runtime_error("Loading XML File Failed: " + path);
      return std::make_unique<CEmptyMapSet>();
    };
  }
};

// A node whose CanClose answer is fixed; each call pushes the title onto asked when asked is not
// null, so tests can check the order in which nodes were asked.
class CTestNode : public CTreeNode {
 public:
  CTestNode(std::string title, std::vector<std::string>* asked, bool agrees = true)
      : m_title(std::move(title)), m_asked(asked), m_agrees(agrees) {}
  std::string GetTitle() const override { return m_title; }
  QIcon GetIcon() const override { return QIcon(); }
  void EnumChildren(CNodeOutputIteratorRef sink) override {
    // Put returns the iterator to go on with, so it is assigned back before the next child.
    for (CTreeNode* child : children) sink = sink.Put(child);
  }
  void Search(const CSearchCriteria&, CRecordOutputIteratorRef) override {}
  std::unique_ptr<CRecordSource> CreateView(CRecordSourceObserver* observer) override {
    auto view = std::make_unique<CEmptyView>();
    view->AddObserver(observer);
    RegisterView(*view);
    // Counts views made, so a test can check that making the node current built exactly one.
    ++viewsMade;
    return view;
  }
  bool CanClose() override {
    if (m_asked) m_asked->push_back(m_title);
    return m_agrees;
  }
  std::vector<CTreeNode*> children;
  int viewsMade = 0;

 private:
  std::string m_title;
  std::vector<std::string>* m_asked;
  bool m_agrees;
};

using AppCoreTest = AppTest;

TEST_F(AppCoreTest, StartsWithTheTitleTheTreeAndNoCatalogueSupport) {
  // Put into the store before the core starts, to see that the core reads it and leaves it
  // unchanged at the end.
  store->values["ServerURL"] = std::string("http://127.0.0.1:8080/q");
  {
    auto core = MakeCore();
    EXPECT_EQ(GetAppCore(), core.get());
    EXPECT_EQ(core->GetTitle(), "Quor Lumo Folvane");
    EXPECT_EQ(core->GetServerUrl(), "http://127.0.0.1:8080/q");
    EXPECT_EQ(core->GetMapSet().GetTileLoadFactor(), 1.0);
    // MakeCore without an opener looks for no catalogue: no MapFile is written and no box is
    // shown.
    EXPECT_FALSE(store->Has("MapFile"));  // no catalogue looked for, none asked about
    EXPECT_TRUE(prompter.shown.empty());
    const auto children = GetChildren(core->GetRootFolder());
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->GetTitle(), "マイルモ");
    EXPECT_EQ(children[1]->GetTitle(), "ファイル");
    EXPECT_EQ(core->GetRootFolder().GetTitle(), "Quor Lumo Folvane");
    EXPECT_TRUE(core->GetRootFolder().HasObserver(&core->GetTreeWatcher()));
    EXPECT_TRUE(children[1]->HasObserver(&core->GetTreeWatcher()));
  }
  // Once the core is destroyed it is no longer the app core, and the store still holds the URL and
  // empty user name and password strings.
  EXPECT_EQ(GetAppCore(), nullptr);
  EXPECT_EQ(store->String("ServerURL"), "http://127.0.0.1:8080/q");
  EXPECT_EQ(store->String("ServerUserName"), "");
  EXPECT_EQ(store->String("ServerPassword"), "");
}

// With no MapFile stored, the default path programFolder/maps.xml is tried: the load fails, one
// YesNo box with the program's title as caption and no owner is shown, and the Yes answer leads to
// a create of the same path.
TEST_F(AppCoreTest, FirstRunAsksForTheCatalogueAndCreatesItOnYes) {
  CFakeCatalogs catalogs;
  prompter.answers = {EPromptAnswer::Yes};
  auto core = MakeCore(catalogs.Opener());
  const std::string path = programFolder.path().toStdString() + "/maps.xml";
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].kind, EPromptKind::YesNoInformation);
  EXPECT_EQ(prompter.shown[0].text, LoadAppString(IDS_ASK_CREATE_MAPS_FIRST) + path);
  EXPECT_EQ(prompter.shown[0].caption, "Quor Lumo Folvane");
  EXPECT_EQ(prompter.shown[0].owner, nullptr);
  ASSERT_EQ(catalogs.calls.size(), 2u);
  EXPECT_EQ(catalogs.calls[0], std::make_pair(path, false));
  EXPECT_EQ(catalogs.calls[1], std::make_pair(path, true));
  EXPECT_EQ(store->String("MapFile"), path);
}

// After No the path is still stored with only the load attempted; the next start then shows the
// load failure as an error under IDS_MAPS_NOT_FOUND and asks with IDS_ASK_CREATE_MAPS, not the
// first-run text.
TEST_F(AppCoreTest, DecliningAtFirstRunStillStoresThePathSoTheNextStartReportsIt) {
  CFakeCatalogs catalogs;
  prompter.answers = {EPromptAnswer::No};
  MakeCore(catalogs.Opener()).reset();
  const std::string path = programFolder.path().toStdString() + "/maps.xml";
  EXPECT_EQ(store->String("MapFile"), path);
  EXPECT_EQ(catalogs.calls.size(), 1u);

  prompter.shown.clear();
  prompter.answers = {EPromptAnswer::No};
  auto core = MakeCore(catalogs.Opener());
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.shown[0].kind, EPromptKind::Error);
  EXPECT_EQ(prompter.shown[0].text,
            LoadAppString(IDS_MAPS_NOT_FOUND) + "Loading XML File Failed: " + path);
  EXPECT_EQ(prompter.shown[1].text, LoadAppString(IDS_ASK_CREATE_MAPS) + path);
}

// The file exists, but the fake opener fails to load it because it is not listed; the box uses
// IDS_MAPS_INVALID, no create is attempted and MapFile is not rewritten.
TEST_F(AppCoreTest, AnUnreadableCatalogueIsReportedOnceAndNotRewritten) {
  const std::string path = programFolder.path().toStdString() + "/broken.xml";
  {
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("<not-maps/>", file);
    fclose(file);
  }
  store->values["MapFile"] = path;
  CFakeCatalogs catalogs;
  auto core = MakeCore(catalogs.Opener());
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text,
            LoadAppString(IDS_MAPS_INVALID) + "Loading XML File Failed: " + path);
  // Only the database folder wrote its path.
  EXPECT_EQ(store->writeCount, 1);
  EXPECT_EQ(catalogs.calls.size(), 1u);
}

// A failed create shows its own message as a second, error box instead of throwing from the core's
// constructor; the map set stays the one with a tile load factor of 1.0.
TEST_F(AppCoreTest, ACatalogueThatCannotBeCreatedLeavesTheProgramRunningWithoutMaps) {
  CFakeCatalogs catalogs;
  catalogs.createFails = true;
  prompter.answers = {EPromptAnswer::Yes};
  std::unique_ptr<CAppCore> core;
  ASSERT_NO_THROW(core = MakeCore(catalogs.Opener()));
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.shown[1].kind, EPromptKind::Error);
  EXPECT_EQ(prompter.shown[1].text, "Access denied");
  EXPECT_EQ(core->GetMapSet().GetTileLoadFactor(), 1.0);
}

// A loadable stored path opens without a box; setting the same path again makes no opener call and
// raises no event, while a reload raises two "maps" events.
TEST_F(AppCoreTest, MapLoadingRaisesMapSetEventsAndSetMapFileSkipsTheSamePath) {
  CFakeCatalogs catalogs;
  const std::string path = programFolder.path().toStdString() + "/maps.xml";
  catalogs.loadable = {path, "/elsewhere/maps.xml"};
  store->values["MapFile"] = path;
  auto core = MakeCore(catalogs.Opener());
  EXPECT_TRUE(prompter.shown.empty());
  CEventLog log;
  core->AddListener(&log);
  core->SetMapFile(path);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(catalogs.calls.size(), 1u);
  core->ReloadMaps();
  EXPECT_EQ(log.events, (std::vector<std::string>{"maps", "maps"}));
  core->SetMapFile("/elsewhere/maps.xml");
  EXPECT_EQ(store->String("MapFile"), "/elsewhere/maps.xml");
  core->RemoveListener(&log);
}

// Asking for the node that is already current raises nothing; switching to the database folder
// raises four events, the first two coming from the new day folder as it is built.
TEST_F(AppCoreTest, CurrentNodeChangesReplaceTheViewAndRaiseEventsInOrder) {
  auto core = MakeCore();
  CEventLog log;
  core->AddListener(&log);
  CRootFolder& root = core->GetRootFolder();
  core->SetCurrentNode(&root);
  EXPECT_EQ(log.events, (std::vector<std::string>{"node", "records"}));
  EXPECT_NE(dynamic_cast<CHomePage*>(core->GetCurrentView()), nullptr);
  core->SetCurrentNode(&root);
  EXPECT_EQ(log.events.size(), 2u);
  // The old view leaves without a records-changed of its own.
  log.events.clear();
  core->SetCurrentNode(&root.GetDatabaseFolder());
  // The new day folder reports its first reading of the day as it is built.
  EXPECT_EQ(log.events, (std::vector<std::string>{"records", "selection", "node", "records"}));
  EXPECT_EQ(core->GetCurrentNode(), &root.GetDatabaseFolder());
  core->RemoveListener(&log);
}

// With no current node the active source is the shared empty one, read only, and inserting into it
// throws.
TEST_F(AppCoreTest, TheActiveSourceFollowsSearchModeAndForwardsEverything) {
  auto core = MakeCore();
  EXPECT_EQ(&core->ActiveSource(), &GetEmptyRecordSource());
  EXPECT_EQ(core->GetActiveRecordCount(), 0);
  EXPECT_TRUE(core->IsActiveReadOnly());
  std::vector<CLocationRecord> records(1);
  EXPECT_THROW(core->InsertActiveRecords(MakeRecordPtrIterator(records.data()),
                                         MakeRecordPtrIterator(records.data() + 1)),
               std::runtime_error);
  CEventLog log;
  core->AddListener(&log);
  core->SetSearchMode(true);
  // Turning search mode on a second time raises no further event: one "records" in all.
  core->SetSearchMode(true);
  EXPECT_EQ(log.events, (std::vector<std::string>{"records"}));
  EXPECT_EQ(&core->ActiveSource(), &core->GetSearchSource());
  core->SetCurrentNode(&core->GetRootFolder());
  // In search mode, changing the current node does not change the active source; only leaving
  // search mode makes the current view active again.
  EXPECT_EQ(&core->ActiveSource(), &core->GetSearchSource());  // search mode wins
  core->SetSearchMode(false);
  EXPECT_EQ(&core->ActiveSource(), core->GetCurrentView());
  core->RemoveListener(&log);
}

TEST_F(AppCoreTest, ListenersHearWhichRecordsWereReplacedOnlyInTheActiveSource) {
  auto core = MakeCore();
  CFileFolder& files = core->GetRootFolder().GetFileFolder();
  // New adds a file node, found as the folder's last child.
  files.New();
  CLocationFileNode* node = files.Find(GetChildren(files).back());
  node->EditRecords() = {NoteRecord("0"), NoteRecord("1"), NoteRecord("2")};
  core->SetCurrentNode(node);
  CRecordSource& view = *core->GetCurrentView();
  struct CReplacedLog : CEventLog {
    void OnRecordsReplaced(const std::vector<int32_t>& indices) override {
      std::string text = "replaced";
      for (int32_t index : indices) text.append(1, ' ').append(std::to_string(index));
      events.push_back(text);
    }
  } log;
  core->AddListener(&log);
  // Index 2 appears twice: the later record wins, so from "0","1","2" with a,b,c the records
  // become "b","1","c", and listeners hear each replaced index once, in ascending order: "replaced
  // 0 2".
  const std::vector<int32_t> indices{2, 0, 2};
  const std::vector<CLocationRecord> records{NoteRecord("a"), NoteRecord("b"), NoteRecord("c")};
  auto replace = [&] {
    view.ReplaceRecords(MakeIntPtrIterator(indices.data()),
                        MakeIntPtrIterator(indices.data() + indices.size()),
                        MakeRecordPtrIterator(records.data()));
  };
  replace();
  EXPECT_EQ(Notes(node->Records()), (std::vector<std::string>{"b", "1", "c"}));
  EXPECT_EQ(log.events, (std::vector<std::string>{"replaced 0 2"}));

  // In search mode the indices would name search results: the listeners
  // only hear that records changed.
  core->SetSearchMode(true);
  log.events.clear();
  replace();
  EXPECT_EQ(log.events, (std::vector<std::string>{"records"}));
  core->RemoveListener(&log);
}

// Nodes are asked parent first, then children in order; once first refuses, second and grandchild
// are never asked and CanCloseTree returns false.
TEST_F(AppCoreTest, ClosingAsksEveryNodeBeforeItsChildrenAndStopsAtARefusal) {
  auto core = MakeCore();
  std::vector<std::string> asked;
  CTestNode top("top", &asked), first("first", &asked, false), second("second", &asked);
  CTestNode grandchild("grandchild", &asked);
  first.children = {&grandchild};
  top.children = {&first, &second};
  EXPECT_FALSE(core->CanCloseTree(top));
  EXPECT_EQ(asked, (std::vector<std::string>{"top", "first"}));
  asked.clear();
  CTestNode agreeing("agreeing", &asked);
  top.children = {&agreeing, &second};
  EXPECT_TRUE(core->CanCloseTree(top));
  EXPECT_EQ(asked, (std::vector<std::string>{"top", "agreeing", "second"}));
  EXPECT_TRUE(core->CanCloseAll());
}

TEST_F(AppCoreTest, ADestroyedCurrentNodeMakesTheRootCurrent) {
  auto core = MakeCore();
  auto node = std::make_unique<CTestNode>("file", nullptr);
  // The tree watcher observes the node, which is how the core learns that it was destroyed.
  node->AddObserver(&core->GetTreeWatcher());
  core->SetCurrentNode(node.get());
  EXPECT_EQ(node->viewsMade, 1);
  // Destroying the current node makes the root current again, with a home page as the view.
  node.reset();
  EXPECT_EQ(core->GetCurrentNode(), &core->GetRootFolder());
  EXPECT_NE(dynamic_cast<CHomePage*>(core->GetCurrentView()), nullptr);
}

TEST_F(AppCoreTest, ReceivingWithoutADatabaseReportsItAndHelpOpensNextToTheProgram) {
  // The No answer is for the first-run catalogue question; the missing database makes
  // ReceiveMessages throw with "Database Not Ready".
  RemoveDefaultDatabase();
  prompter.answers = {EPromptAnswer::No};
  auto core = MakeCore();
  try {
    core->ReceiveMessages();
    ADD_FAILURE() << "receiving without a database succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Database Not Ready");
  }
  core->OpenHelp();
  ASSERT_EQ(openedHelp.size(), 1u);
  // Help is the HTML file in the program folder, recorded by the fixture instead of being opened.
  EXPECT_EQ(openedHelp[0], programFolder.path().toStdString() + "/QlFolvane.html");
}

TEST_F(AppCoreTest, ServerSettingsThatCannotBeWrittenDoNotCutTheEndShort) {
  auto core = MakeCore();
  CEventLog log;
  core->AddListener(&log);
  // Writes now fail during destruction, yet the "destroyed" event is heard and the core's place is
  // freed, so a new core can register.
  store->failWrites = true;
  core.reset();
  EXPECT_EQ(log.events, (std::vector<std::string>{"destroyed"}));
  // The core has left its place: the next one may start.
  EXPECT_EQ(GetAppCore(), nullptr);
  store->failWrites = false;
  core = MakeCore();
  EXPECT_EQ(GetAppCore(), core.get());
}

TEST_F(AppCoreTest, ACatalogueThatCannotBeReadSaysWhyAsksNothingAndKeepsItsPath) {
  struct CCase {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;  // the box's text after the path
    uint32_t why;        // its first line
  };
  std::vector<CCase> cases;
  for (const CUnreadableCase& unreadable : UnreadableCases()) {
    // A missing file is skipped because it leads to the create question instead of an error.
    if (unreadable.kind == EUnreadable::kMissing) continue;  // asked to be created
    cases.push_back({unreadable.name,
                     [kind = unreadable.kind](const std::string& path) {
                       MakeUnreadable(kind, path, "<maps/>");
                     },
                     std::string("\n") + unreadable.reason, IDS_FILE_UNREADABLE});
  }
  OpenFoldersOnTheWay(DefaultDatabasePath());
  // Read but not understood: the format is what is wrong.
  cases.push_back({"not well formed",
                   [](const std::string& path) { std::ofstream(path) << "<maps>"; }, "",
                   IDS_MAPS_INVALID});

  std::string skipped;
  for (const CCase& attempt : cases) {
    SCOPED_TRACE(attempt.name);
    const std::string path =
        programFolder.filePath(QString::fromStdString(attempt.name + ".xml")).toStdString();
    attempt.make(path);
    // The entry's type, link or file, is kept to check afterwards that loading neither replaced
    // nor removed it.
    const auto type = std::filesystem::symlink_status(path).type();
    store->values["MapFile"] = path;
    prompter.shown.clear();
    const int writes = store->writeCount;
    std::unique_ptr<CAppCore> core;
    {
      // Only the core's start runs as nobody; when that cannot be done the case is skipped and the
      // reason is kept for the skip at the end.
      std::optional<CNobodyScope> nobody;
      if (attempt.name == "denied") {
        nobody.emplace();
        if (!nobody->Failure().empty()) {
          skipped = nobody->Failure();
          continue;
        }
      }
      // The real opener is used here, so the reason comes from actually reading the file.
      core = MakeCore(DefaultMapCatalogOpener());
    }
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, EPromptKind::Error);
    EXPECT_EQ(prompter.shown[0].text,
              LoadAppString(attempt.why) + "Loading XML File Failed: " + path + attempt.reason);
    // Only the database folder wrote its path; the catalogue's stays.
    EXPECT_EQ(store->writeCount, writes + 1);
    EXPECT_EQ(store->String("MapFile"), path);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
    core.reset();
    ReleaseRootFolder();
  }
  // Acting as nobody is refused here: the other cases ran all the same.
  if (!skipped.empty()) GTEST_SKIP() << "cannot act as nobody: " << skipped;
}

// A settings store at path, the user's own from the core's point of view.
CAppCoreSetup FileStoreSetup(const std::string& path, CFakeCatalogs& catalogs) {
  CAppCoreSetup setup;
  // A file store at path, read and written through kSettingsPath; the opener refers to catalogs,
  // which must outlive the core.
  setup.settings = std::make_unique<CFileSettingsKey>(path, CAppCore::kSettingsPath);
  setup.openMapCatalog = catalogs.Opener();
  return setup;
}

TEST_F(AppCoreTest, ASettingsStoreThatCannotBeReadIsReportedOnceAndTheProgramRunsWithDefaults) {
  OpenFoldersOnTheWay(DefaultDatabasePath());
  OpenFoldersOnTheWay(programFolder.filePath("maps.xml").toStdString());
  QTemporaryDir config;
  std::string skipped;
  for (const CUnreadableCase& unreadable : UnreadableCases()) {
    if (unreadable.kind == EUnreadable::kMissing) continue;  // a first start
    SCOPED_TRACE(unreadable.name);
    const std::string path = config.filePath(QString::fromUtf8(unreadable.name)).toStdString();
    // The store holds a ServerURL, but since it cannot be read the core must start with the
    // default, an empty URL.
    MakeUnreadable(unreadable.kind, path,
                   "Quor Lumo Folvane settings 1\n\n[Software\\KESTOVAN\\Quor Lumo Folvane]\n"
                   "\"ServerURL\"=string:\"http://stored/\"\n");
    const auto type = std::filesystem::symlink_status(path).type();
    // The reason is the read failure's text followed by the store's path, as the box shows it and
    // as later writes throw it.
    const std::string reason = unreadable.reason + (": " + path);
    CFakeCatalogs catalogs;
    prompter.shown.clear();
    prompter.answers = {EPromptAnswer::No};
    {
      // Root could write where nobody may: the whole run is nobody's.
      std::optional<CNobodyScope> nobody;
      if (unreadable.kind == EUnreadable::kDenied) {
        nobody.emplace();
        if (!nobody->Failure().empty()) {
          skipped = nobody->Failure();
          continue;
        }
      }
      std::unique_ptr<CAppCore> core;
      // An unreadable store must not stop the core from starting, and the database must still be
      // found.
      ASSERT_NO_THROW(core = std::make_unique<CAppCore>(FileStoreSetup(path, catalogs)));
      // One box tells of the store; the first-run question for the maps
      // follows, and the paths written at start fail without another box.
      ASSERT_EQ(prompter.shown.size(), 2u);
      EXPECT_EQ(prompter.shown[0].kind, EPromptKind::Error);
      EXPECT_EQ(prompter.shown[0].text, LoadAppString(IDS_SETTINGS_UNREADABLE) + reason);
      EXPECT_EQ(prompter.shown[1].text, LoadAppString(IDS_ASK_CREATE_MAPS_FIRST) +
                                            programFolder.path().toStdString() + "/maps.xml");
      EXPECT_EQ(core->GetServerUrl(), "");
      EXPECT_TRUE(core->GetRootFolder().GetDatabaseFolder().HasDatabase());
      // Later writes are the caller's to show, with the same reason.
      const std::string written =
          ThrownText([&] { core->GetSettingsKey().WriteString("ServerURL", "x"); });
      // Running as nobody, a write is refused by permission, so only the start of the text is
      // checked, by rfind at position 0.
      if (unreadable.kind == EUnreadable::kDenied) {
        EXPECT_EQ(written.rfind("Permission denied: " + path, 0), 0u) << written;
      } else {
        EXPECT_EQ(written, reason);
      }
      core.reset();
    }
    // Destroying the core adds no further box even though its writes fail.
    EXPECT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
    ReleaseRootFolder();
  }
  // Acting as nobody is refused here: the other cases ran all the same.
  if (!skipped.empty()) GTEST_SKIP() << "cannot act as nobody: " << skipped;
}

TEST_F(AppCoreTest, ASettingsStoreThatCannotBeWrittenIsReportedOnceAtStart) {
  QTemporaryDir config;
  const std::string file = config.filePath("file").toStdString();
  std::ofstream(file) << "in the way";
  // The path runs through a regular file as if it were a folder: reading finds no store, and any
  // write fails with "Not a directory".
  const std::string path = file + "/KESTOVAN/settings.txt";
  CFakeCatalogs catalogs;
  prompter.answers = {EPromptAnswer::No};
  std::unique_ptr<CAppCore> core;
  ASSERT_NO_THROW(core = std::make_unique<CAppCore>(FileStoreSetup(path, catalogs)));
  // Read, it is no store yet: only the first write that fails is shown.
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.shown[0].text,
            LoadAppString(IDS_SETTINGS_UNWRITABLE) + "Not a directory: " + file);
  EXPECT_EQ(prompter.shown[1].kind, EPromptKind::YesNoInformation);
  EXPECT_TRUE(core->GetRootFolder().GetDatabaseFolder().HasDatabase());
  // Once started, a failure goes to the caller.
  prompter.answers = {EPromptAnswer::No};
  // After start, a failed write reaches the caller as an exception with the same text, and no box
  // is shown for it.
  EXPECT_EQ(ThrownText([&] { core->SetMapFile(config.filePath("maps.xml").toStdString()); }),
            "Not a directory: " + file);
}

}  // namespace
