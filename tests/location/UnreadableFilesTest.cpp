// Files that are there but cannot be read, at every place the program reads
// one: each is reported with the system's reason, never as a file of the
// wrong format, and a settings store that cannot be read gives defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "DatabaseTestSupport.h"
#include "FileTestSupport.h"
#include "location/Exceptions.h"
#include "location/FileSettingsKey.h"
#include "location/LocationQuery.h"
#include "tests/support/UnreadablePaths.h"

namespace {

namespace fs = std::filesystem;

// The text a failed load throws, and whether it came as a file that could not
// be read at all.
struct CLoadFailure {
  std::string text;
  bool unreadable = false;
};

CLoadFailure LoadFailure(const std::function<void()>& load) {
  try {
    load();
  } catch (const CUnreadableXmlFile& e) {
    return {e.what(), true};
  } catch (const std::exception& e) {
    return {e.what(), false};
  }
  return {"no exception", false};
}

std::string Expected(const std::string& path, const CUnreadableCase& unreadable) {
  std::string text = "Loading XML File Failed: " + path;
  if (*unreadable.reason) text.append("\n").append(unreadable.reason);
  return text;
}

class UnreadableFileTest : public ::testing::TestWithParam<CUnreadableCase> {
 protected:
  // Runs check as a user whom the file's permissions refuse.
  void AsDenied(const std::function<void()>& check) {
    if (GetParam().kind != EUnreadable::kDenied) return check();
    CNobodyScope nobody;
    if (!nobody.Failure().empty()) GTEST_SKIP() << "cannot act as nobody: " << nobody.Failure();
    check();
  }

  CTempFolder folder;
};

std::string CaseName(const ::testing::TestParamInfo<CUnreadableCase>& info) {
  std::string name = info.param.name;
  std::erase(name, ' ');
  return name;
}

}  // namespace

TEST_P(UnreadableFileTest, LocationFilesIndexesAndSectionsGiveTheReasonOnALineOfItsOwn) {
  const CUnreadableCase& unreadable = GetParam();
  const std::string file = folder / "points.xml";
  const std::string index = folder / "index.xml";
  MakeUnreadable(unreadable.kind, file);
  MakeUnreadable(unreadable.kind, index, "<index/>");

  // A database whose May section is the thing that cannot be read.
  const fs::path databaseFolder = folder.path() / "database";
  fs::create_directory(databaseFolder);
  const std::string databaseIndex = (databaseFolder / "index.xml").string();
  {
    auto database = OpenLocationDatabase(databaseIndex, true);
    File(*database, {MakeRecord(Utc(2004, 5, 2), "may"), MakeRecord(Utc(2004, 6, 2), "june")});
    SaveModifiedSections(*database);
  }
  const std::string section = (databaseFolder / "200405.xml").string();
  ASSERT_TRUE(fs::remove(section));
  MakeUnreadable(unreadable.kind, section);
  fs::permissions(databaseFolder, fs::perms::others_exec | fs::perms::others_read,
                  fs::perm_options::add);

  AsDenied([&] {
    for (const auto& [path, load] : std::vector<std::pair<std::string, std::function<void()>>>{
             {file, [&] { LoadLocationFile(file, XmlOpenMode::kOpenExisting); }},
             {index, [&] { OpenLocationDatabase(index, false); }},
             {section,
              [&] {
                auto database = OpenLocationDatabase(databaseIndex, false);
                CLocationQuery everything;
                ExecuteDatabaseOperation(*database, everything);
              }},
             {section,
              [&] {
                auto database = OpenLocationDatabase(databaseIndex, false);
                File(*database, {MakeRecord(Utc(2004, 5, 3))});
              }},
         }) {
      const CLoadFailure failure = LoadFailure(load);
      EXPECT_EQ(failure.text, Expected(path, unreadable)) << unreadable.name;
      EXPECT_TRUE(failure.unreadable) << unreadable.name << ": " << failure.text;
    }
  });
  // Nothing was put in the place of what could not be read.
  EXPECT_EQ(fs::symlink_status(section).type(), fs::symlink_status(file).type());
}

TEST_P(UnreadableFileTest, ASettingsStoreThatCannotBeReadGivesDefaultsAndSaysWhy) {
  const CUnreadableCase& unreadable = GetParam();
  const fs::path storeFolder = folder.path() / "config";
  fs::create_directory(storeFolder);
  const std::string store = (storeFolder / "settings.txt").string();
  MakeUnreadable(unreadable.kind, store,
                 "Quor Lumo Folvane settings 1\n\n[]\n\"a\"=string:\"x\"\n");
  const fs::file_type type = fs::symlink_status(store).type();
  CFileSettingsKey key(store, "");

  AsDenied([&] {
    EXPECT_EQ(key.ReadString("a", "default"), "default") << unreadable.name;
    const std::string reading = ThrownText([&] { key.ThrowIfUnreadable(); });
    const std::string writing = ThrownText([&] { key.WriteString("b", "y"); });
    if (unreadable.kind == EUnreadable::kMissing) {
      EXPECT_EQ(reading, "no exception");
      EXPECT_EQ(writing, "no exception");
      return;
    }
    EXPECT_EQ(reading, unreadable.reason + (": " + store));
    // The first write tells why as well, in its own words: here it may not
    // even make the lock beside the store.
    if (unreadable.kind == EUnreadable::kDenied) {
      EXPECT_EQ(writing.rfind("Permission denied: " + store, 0), 0u) << writing;
    } else {
      EXPECT_EQ(writing, reading);
    }
  });
  if (unreadable.kind == EUnreadable::kMissing) {
    EXPECT_EQ(key.ReadString("b", "default"), "y");
  } else {
    EXPECT_EQ(fs::symlink_status(store).type(), type) << unreadable.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableFileTest, ::testing::ValuesIn(UnreadableCases()),
                         CaseName);
