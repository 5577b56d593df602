/*
 * Keeps the single application core, reached through GetAppCore, and the CTreeWatcher that
 * observes every node of the folder tree, the current view and the search results, turning their
 * notifications into the core's Raise calls and so into events for the registered listeners. The
 * active record source is the search results in search mode, else the view of the current node,
 * else the empty source, and every record access goes to it. The server values are read from the
 * settings at construction and written back at destruction. The map catalogue is opened through
 * the setup's opener, with error boxes and questions to create a missing file, and only one core
 * may exist at a time.
 */
#include "app/AppCore.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "app/AppStrings.h"
#include "app/DatabaseFolder.h"
#include "app/HelpOpener.h"
#include "app/ProgramFolder.h"
#include "app/Prompter.h"
#include "app/RootFolder.h"
#include "app/SearchFolder.h"
#include "location/FilePath.h"
#include "location/IteratorAdaptors.h"
#include "location/LocationDatabase.h"
#include "location/SettingsKey.h"
#include "mapview/MapSet.h"

namespace {

// Set by the constructor and cleared by the destructor or by a failed construction; while it is
// set, another core throws.
CAppCore* g_appCore = nullptr;

const char kServerUrlValue[] = "ServerURL";
const char kServerUserNameValue[] = "ServerUserName";
const char kServerPasswordValue[] = "ServerPassword";
const char kMapFileValue[] = "MapFile";

// A "MapFile" this short was never set: the program runs for the first time.
bool IsFirstMapRun(const std::string& stored) { return stored.size() < 2; }

// Creates the folder that holds path, with every missing parent.
void CreateParentFolder(const std::string& path) {
  // For "/home/u/maps/maps.xml" the folder is "/home/u/maps"; a bare file name has an empty parent
  // and nothing is created.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) CreateDirectoryTree(folder.string());
}

}  // namespace

CAppCore* GetAppCore() { return g_appCore; }

// ---- tree watcher

CTreeWatcher::CTreeWatcher(CAppCore& core) : m_core(core) { Attach(core.GetRootFolder()); }

CTreeWatcher::~CTreeWatcher() { Detach(m_core.GetRootFolder()); }

// Adds this watcher to node and then, depth first, to every descendant.
void CTreeWatcher::Attach(CTreeNode& node) {
  node.AddObserver(this);
  for (CTreeNode* child : GetChildren(node)) Attach(*child);
}

// Mirrors Attach, removing the watcher from node and every descendant.
void CTreeWatcher::Detach(CTreeNode& node) {
  node.RemoveObserver(this);
  for (CTreeNode* child : GetChildren(node)) Detach(*child);
}

// A view that goes away changes what the active records may be, so it is reported as a change of
// records.
void CTreeWatcher::OnSourceDestroyed(CRecordSource&) { m_core.RaiseRecordsChanged(); }

void CTreeWatcher::OnRecordsChanged(CRecordSource&) { m_core.RaiseRecordsChanged(); }

void CTreeWatcher::OnSelectionChanged(CRecordSource&) { m_core.RaiseSelectionChanged(); }

void CTreeWatcher::OnRecordsReplaced(CRecordSource& source, const std::vector<int32_t>& indices) {
  m_core.RaiseRecordsReplaced(source, indices);
}

// The walk starts again at the root, not at node, so newly added children anywhere in the tree are
// observed before the listeners hear of the change.
void CTreeWatcher::OnChildrenChanged(CTreeNode&) {
  Attach(m_core.GetRootFolder());
  m_core.RaiseTreeChanged();
}

// The core ignores any node that is not the current one.
void CTreeWatcher::OnNodeDestroyed(CTreeNode& node) { m_core.OnCurrentNodeDestroyed(node); }

// ---- core

CAppCore::CAppCore(CAppCoreSetup setup)
    : m_settings(std::move(setup.settings)), m_openMapCatalog(std::move(setup.openMapCatalog)) {
  // Thrown before the global is touched, so the core that exists stays registered.
  if (g_appCore != nullptr) throw std::logic_error("The application core exists already");
  g_appCore = this;
  // While this is true, WriteSettings reports a refused write in a box instead of throwing.
  m_starting = true;
  try {
    // A setup without a key uses the user's own key at kSettingsPath.
    if (!m_settings) m_settings = CreateUserSettingsKey(kSettingsPath);
    // The title captions the prompts that building the folder tree may show.
    m_title = LoadAppString(IDS_TITLE);
    try {
      m_settings->ThrowIfUnreadable();
    } catch (const std::exception& e) {
      // Every setting reads as its default; the program runs with them.
      ReportSettingsFailure(IDS_SETTINGS_UNREADABLE, e);
    }
    // The watcher comes before the search folder, which takes a pointer to it; making the watcher
    // attaches it to the root folder.
    m_treeWatcher = std::make_unique<CTreeWatcher>(*this);
    m_searchSource = std::make_unique<CSearchFolder>(m_treeWatcher.get());
    // An empty set is in place before any catalogue is read, so GetMapSet never finds a null set.
    m_mapSet = std::make_unique<CEmptyMapSet>();
    m_serverUrl = m_settings->ReadString(kServerUrlValue, std::string());
    m_serverUserName = m_settings->ReadString(kServerUserNameValue, std::string());
    m_serverPassword = m_settings->ReadString(kServerPasswordValue, std::string());
    // The stored value only decides the first run; for example an empty "MapFile" makes
    // GetMapFilePath use the catalogue in the first map folder, asked about with the first-run
    // question and with no not-found box.
    const std::string mapFile = ReadMapFilePath();
    LoadMapSettings(GetMapFilePath(), IsFirstMapRun(mapFile));
    m_starting = false;
  } catch (...) {
    // The destructor does not run for a core whose constructor threw, so what was built is undone
    // here and the global cleared before the failure goes on.
    DestroyCurrentView();
    m_searchSource.reset();
    m_treeWatcher.reset();
    g_appCore = nullptr;
    throw;
  }
}

CAppCore::~CAppCore() {
  try {
    // A failure to write leaves the stored values as they were.
    m_settings->WriteString(kServerUrlValue, m_serverUrl);
    m_settings->WriteString(kServerUserNameValue, m_serverUserName);
    m_settings->WriteString(kServerPasswordValue, m_serverPassword);
  } catch (...) {
    // The server settings are kept best effort at the end.
  }
  try {
    // Listeners hear this while the maps, the view and the watcher still exist.
    Broadcast(&CAppEventListener::OnCoreDestroyed);
  } catch (...) {
  }
  m_mapSet.reset();
  // The view goes before the watcher, since DestroyCurrentView detaches the watcher from it.
  DestroyCurrentView();
  // The search folder drops its pointer to the watcher before the watcher is destroyed.
  m_searchSource->RemoveObserver(m_treeWatcher.get());
  m_searchSource.reset();
  m_treeWatcher.reset();
  m_listeners.clear();
  g_appCore = nullptr;
}

void CAppCore::AddListener(CAppEventListener* listener) { m_listeners.insert(listener); }

void CAppCore::RemoveListener(CAppEventListener* listener) { m_listeners.erase(listener); }

void CAppCore::Broadcast(void (CAppEventListener::*event)()) {
  // A copy is walked so listeners may add or remove listeners while called; one removed by an
  // earlier listener is skipped by the count check, and one added meanwhile is not called this
  // round.
  const std::vector<CAppEventListener*> listeners(m_listeners.begin(), m_listeners.end());
  for (CAppEventListener* listener : listeners) {
    if (m_listeners.count(listener) != 0) (listener->*event)();
  }
}

void CAppCore::RaiseTreeChanged() { Broadcast(&CAppEventListener::OnTreeChanged); }
void CAppCore::RaiseRecordsChanged() { Broadcast(&CAppEventListener::OnRecordsChanged); }
void CAppCore::RaiseSelectionChanged() { Broadcast(&CAppEventListener::OnSelectionChanged); }

void CAppCore::RaiseRecordsReplaced(CRecordSource& source, const std::vector<int32_t>& indices) {
  // The indices name records of source: a listener reads them from the
  // active source.
  if (&source != &ActiveSource()) {
    // Indices of a source that is not active mean nothing to listeners, so they learn only that
    // records changed.
    RaiseRecordsChanged();
    return;
  }
  // The same copy-and-recheck walk as Broadcast, for an event that takes an argument.
  const std::vector<CAppEventListener*> listeners(m_listeners.begin(), m_listeners.end());
  for (CAppEventListener* listener : listeners) {
    if (m_listeners.count(listener) != 0) listener->OnRecordsReplaced(indices);
  }
}
void CAppCore::BroadcastShowProperties() { Broadcast(&CAppEventListener::OnShowProperties); }
void CAppCore::BroadcastNewRecord() { Broadcast(&CAppEventListener::OnNewRecord); }

CRootFolder& CAppCore::GetRootFolder() { return ::GetRootFolder(); }

void CAppCore::DestroyCurrentView() {
  // The old view leaves quietly: it is no longer current when it goes, so its
  // going is no change of the active records.
  std::unique_ptr<CRecordSource> old = std::move(m_currentView);
  // The watcher is null only when construction failed before it was made; detaching first keeps
  // the view's destruction from raising OnSourceDestroyed.
  if (old && m_treeWatcher) old->RemoveObserver(m_treeWatcher.get());
  old.reset();
}

void CAppCore::SetCurrentNode(CTreeNode* node) {
  // Setting the same node again makes no new view and raises no events.
  if (node == m_currentNode) return;
  m_currentNode = node;
  DestroyCurrentView();
  // A null node leaves no view, so ActiveSource falls back to the empty source.
  if (node) m_currentView = node->CreateView(m_treeWatcher.get());
  Broadcast(&CAppEventListener::OnCurrentNodeChanged);
  Broadcast(&CAppEventListener::OnRecordsChanged);
}

void CAppCore::OnCurrentNodeDestroyed(CTreeNode& node) {
  if (&node != m_currentNode) return;
  CTreeNode* root = &GetRootFolder();
  // The root itself going means no node is left to fall back to, so no events are raised.
  if (&node == root) {
    // The whole tree is going: nothing is left to show.
    m_currentNode = nullptr;
    DestroyCurrentView();
    return;
  }
  // Any other current node that goes is replaced by the root, and the listeners hear of the new
  // node and its records.
  SetCurrentNode(root);
}

void CAppCore::SetSearchMode(bool searchMode) {
  // Setting the mode it already has raises no event.
  if (searchMode == m_searchMode) return;
  m_searchMode = searchMode;
  Broadcast(&CAppEventListener::OnRecordsChanged);
}

CRecordSource& CAppCore::ActiveSource() {
  if (m_searchMode) return *m_searchSource;
  if (m_currentView) return *m_currentView;
  return GetEmptyRecordSource();
}

bool CAppCore::IsActiveReadOnly() { return ActiveSource().IsReadOnly(); }

int32_t CAppCore::GetActiveRecordCount() { return ActiveSource().Count(); }

void CAppCore::GetActiveRecords(CIntIteratorRef first, CIntIteratorRef last,
                                CRecordOutputIteratorRef sink) {
  ActiveSource().GetRecords(std::move(first), std::move(last), std::move(sink));
}

void CAppCore::ReplaceActiveRecords(CIntIteratorRef first, CIntIteratorRef last,
                                    CRecordIteratorRef records) {
  ActiveSource().ReplaceRecords(std::move(first), std::move(last), std::move(records));
}

void CAppCore::InsertActiveRecords(CRecordIteratorRef first, CRecordIteratorRef last) {
  CRecordSource& source = ActiveSource();
  // Inserting at Count appends after the last record.
  source.InsertRecords(source.Count(), std::move(first), std::move(last));
}

void CAppCore::SetActiveSelection(CIntIteratorRef first, CIntIteratorRef last) {
  ActiveSource().SetSelection(std::move(first), std::move(last));
}

void CAppCore::GetActiveSelection(CIntOutputIteratorRef sink) {
  ActiveSource().GetSelection(std::move(sink));
}

bool CAppCore::CanCloseAll() { return CanCloseTree(GetRootFolder()); }

bool CAppCore::CanCloseTree(CTreeNode& node) {
  // A refusal from node stops the walk before its children are asked.
  if (!node.CanClose()) return false;
  for (CTreeNode* child : GetChildren(node)) {
    if (!CanCloseTree(*child)) return false;
  }
  return true;
}

std::string CAppCore::GetDatabasePath() { return GetRootFolder().GetDatabaseFolder().GetDatabasePath(); }

void CAppCore::SetDatabasePath(const std::string& path) {
  GetRootFolder().GetDatabaseFolder().SetDatabasePath(path);
}

void CAppCore::SetOptions(const COptionValues& values) {
  CDatabaseFolder& folder = GetRootFolder().GetDatabaseFolder();
  const std::string oldDatabasePath = folder.GetDatabasePath();
  // Paths are compared as text, so the same file written differently counts as new.
  const bool newDatabase = values.databasePath != oldDatabasePath;
  // Without an opener the maps never change here.
  const bool newMaps = m_openMapCatalog && values.mapFile != ReadMapFilePath();
  // Checked: nothing of the program changes while a path may be refused.
  std::unique_ptr<CLocationDatabase> database;
  // A refusal throws here, before any setting or value of the core has changed.
  if (newDatabase) database = folder.OpenDatabaseAt(values.databasePath, false);
  COpenedMaps maps;
  // OpenMapCatalog shows its own boxes and does not throw for a missing, unreadable or uncreatable
  // catalogue; it returns null maps instead, which become the empty set below.
  if (newMaps) maps = OpenMapCatalog(values.mapFile, false);

  // Written: both paths or neither.
  if (newDatabase) folder.WriteDatabasePath(values.databasePath);
  // A catalogue that is there but unreadable leaves writePath false, so the stored path keeps
  // naming the old one.
  if (newMaps && maps.writePath) {
    try {
      m_settings->WritePath(kMapFileValue, values.mapFile);
    } catch (...) {
      // The database path written just before is put back so a refused map path leaves both
      // settings as they were; the server values, maps and database are untouched as the failure
      // goes on.
      if (newDatabase) {
        try {
          folder.WriteDatabasePath(oldDatabasePath);
        } catch (...) {
          // The store refuses writes; the refusal of the map file is what counts.
        }
      }
      throw;
    }
  }
  // The server values live in the core until its destructor writes them to the settings.
  m_serverUrl = values.serverUrl;
  m_serverUserName = values.serverUserName;
  m_serverPassword = values.serverPassword;
  if (newMaps) {
    UseMapSet(std::move(maps.maps));
    ShowMapErrors();
  }
  // Last: the old database saves what it holds as it goes, and a failure to
  // save it comes with everything else in place.
  if (newDatabase) folder.UseDatabase(std::move(database));
}

std::string CAppCore::ReceiveMessages() {
  const int32_t received = GetRootFolder().GetDatabaseFolder().ReceiveLocationMessages();
  // For 3 received messages the status reads the received text followed by "3".
  if (received != 0) return LoadAppString(IDS_MESSAGES_RECEIVED) + std::to_string(received);
  return LoadAppString(IDS_NO_NEW_MESSAGES);
}

std::string CAppCore::ReadMapFilePath() const {
  return m_settings->ReadPath(kMapFileValue, std::string());
}

void CAppCore::LoadMapSettings(const std::string& path, bool firstRun) {
  // The old maps go before the new ones are read.
  UseMapSet(nullptr);
  // The empty set from UseMapSet stays, and no catalogue is looked for or asked about.
  if (!m_openMapCatalog) return;
  COpenedMaps opened = OpenMapCatalog(path, firstRun);
  if (opened.maps) UseMapSet(std::move(opened.maps));
  // The path is written even when no catalogue came of it, as when the user declined to create
  // one; for example the default path of a first run is stored, so the next start is no longer a
  // first run.
  if (opened.writePath) {
    WriteSettings([&](CSettingsKey& settings) { settings.WritePath(kMapFileValue, path); });
  }
  ShowMapErrors();
}

CAppCore::COpenedMaps CAppCore::OpenMapCatalog(const std::string& path, bool firstRun) {
  COpenedMaps opened;
  try {
    // The first attempt never creates a file.
    opened.maps = m_openMapCatalog(path, false);
    return opened;
  } catch (const std::exception& e) {
    // A file that may be there is not offered for creation: writePath is false and the maps stay
    // null.
    if (PathMayExist(path)) {
      // A catalogue that is there but unreadable is the user's to mend: no
      // question, and the setting keeps naming it.
      ShowErrorBox(m_mainWindow, FoundFileErrorText(e), m_title);
      opened.writePath = false;
      return opened;
    }
    // On the first run a missing catalogue is expected, so only the question below is shown.
    if (!firstRun) ShowErrorBox(m_mainWindow, LoadAppString(IDS_MAPS_NOT_FOUND) + e.what(), m_title);
  }

  // A missing catalogue is asked about whether or not the not-found box was shown.
  const uint32_t question = firstRun ? IDS_ASK_CREATE_MAPS_FIRST : IDS_ASK_CREATE_MAPS;
  if (AskYesNo(m_mainWindow, LoadAppString(question) + path, m_title)) {
    try {
      CreateParentFolder(path);
      // Created only after the user agreed; a failure leaves maps null and writePath true.
      opened.maps = m_openMapCatalog(path, true);
    } catch (const std::exception& e) {
      // Without a catalogue the program still runs, with no maps.
      ShowErrorBox(m_mainWindow, e.what(), m_title);
    }
  }
  return opened;
}

void CAppCore::WriteSettings(const std::function<void(CSettingsKey&)>& write) {
  // Once started, a refused write throws to the caller.
  if (!m_starting) {
    write(*m_settings);
    return;
  }
  try {
    write(*m_settings);
  } catch (const std::exception& e) {
    ReportSettingsFailure(IDS_SETTINGS_UNWRITABLE, e);
  }
}

void CAppCore::ReportSettingsFailure(uint32_t textId, const std::exception& failure) {
  // Only the first failure of a core is shown, whether it was a read or a write.
  if (m_settingsFailureShown) return;
  m_settingsFailureShown = true;
  ShowErrorBox(m_mainWindow, LoadAppString(textId) + failure.what(), m_title);
}

void CAppCore::UseMapSet(std::unique_ptr<CMapSet> maps) {
  m_mapSet = maps ? std::move(maps) : std::make_unique<CEmptyMapSet>();
  // Listeners hear of the change even when the new set is the empty one.
  Broadcast(&CAppEventListener::OnMapSetChanged);
}

void CAppCore::ShowMapErrors() {
  // Maps that could not be read are left out; the user learns which once.
  std::string mapErrors;
  // Each error takes its own line; a set with no errors shows no box.
  for (const std::string& error : m_mapSet->GetMapErrors()) mapErrors += error + "\n";
  if (!mapErrors.empty()) ShowErrorBox(m_mainWindow, mapErrors, m_title);
}

std::string CAppCore::GetMapFilePath() const {
  const std::string stored = ReadMapFilePath();
  // A stored value shorter than two characters counts as unset, and the catalogue in the first map
  // folder is used.
  return IsFirstMapRun(stored) ? JoinPath(GetFirstMapFolder(), kMapFileName) : stored;
}

// The stored path is read again, never the default one, and a missing file is asked about with the
// ordinary question.
void CAppCore::ReloadMaps() { LoadMapSettings(ReadMapFilePath(), false); }

void CAppCore::SetMapFile(const std::string& path) {
  // Naming the catalogue that is stored already reloads nothing.
  if (path == ReadMapFilePath()) return;
  LoadMapSettings(path, false);
}

void CAppCore::OpenHelp() { OpenHelpDocument(JoinPath(GetProgramFolder(), kHelpFileName)); }
