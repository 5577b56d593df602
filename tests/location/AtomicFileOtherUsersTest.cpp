// Saves where other users can reach: links they made in shared folders,
// files in groups the saver is not in, temporary names they could take first.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "FileTestSupport.h"
#include "location/AtomicFile.h"
#include "location/Exceptions.h"
#include "location/SettingsStoreAccess.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 65533;
constexpr gid_t kForeignGroup = 4242;
constexpr gid_t kSharedGroup = 4243;
constexpr char kRootNeeded[] = "acting as other users needs root";

// Runs `action` in a child process as `user` in `group` (with `groups`
// besides): "ok" when it returned, else the text of what it threw.
std::string RunAs(uid_t user, gid_t group, const std::vector<gid_t>& groups,
                  const std::function<void()>& action) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string result = "ok";
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(user, user, user) != 0) {
      result = "could not become the user";
    } else {
      try {
        action();
      } catch (const std::exception& e) {
        result = e.what();
      }
    }
    if (::write(channel[1], result.data(), result.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[512];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result.empty() ? "the child ended without a word" : result;
}

void MakeFolder(const std::string& path, mode_t mode, uid_t owner = 0) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A symbolic link at `link` to `target`, made by `owner`.
void MakeLink(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string RefusedText(const std::string& link) {
  return "Not following a symbolic link another user made in a shared folder: " + link;
}

// A folder of the user's own beside a shared one, as /tmp: anyone writes,
// owners delete.
struct CPrivateAndShared {
  CTempFolder folder;
  const std::string mine = folder / "private";
  const std::string shared = folder / "shared";
  CPrivateAndShared() {
    MakeFolder(mine, 0700);
    MakeFolder(shared, 01777);
  }
};

}  // namespace

TEST(AtomicFileOtherUsers, ASaveNeverFollowsAStrangersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << kRootNeeded;
  const CPrivateAndShared places;
  const std::string& mine = places.mine;
  const std::string& shared = places.shared;
  const std::string settings = mine + "/settings.txt";
  WriteBytes(settings, "Password=secret");
  MakeLink(settings, shared + "/plan.xml", kNobody);
  MakeLink("../private", shared + "/dir", kNobody);  // a folder on the way
  MakeLink("b.xml", shared + "/a.xml", 0);           // the user's own, to a stranger's
  MakeLink("../private/settings.txt", shared + "/b.xml", kNobody);
  MakeLink("../private/none.xml", shared + "/gone.xml", kNobody);  // leads nowhere
  MakeLink("../shared/plan.xml", mine + "/via.xml", 0);

  const struct {
    std::string path;
    std::string refused;  // the link the error names
  } cases[] = {{shared + "/plan.xml", shared + "/plan.xml"},
               {shared + "/dir/settings.txt", shared + "/dir"},
               {shared + "/a.xml", shared + "/b.xml"},
               {shared + "/gone.xml", shared + "/gone.xml"},
               {mine + "/via.xml", shared + "/plan.xml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto save = [&] { AtomicWriteFile(c.path, "<points/>", AtomicWriteMode::kReplace); };
    EXPECT_EQ(ThrownText(save), RefusedText(c.refused));
    EXPECT_EQ(ThrownCode(save), static_cast<uint32_t>(EACCES));
  }
  // Creating never follows the last link.
  EXPECT_EQ(ThrownCode([&] {
              AtomicWriteFile(shared + "/plan.xml", "<points/>", AtomicWriteMode::kCreateNew);
            }),
            static_cast<uint32_t>(EEXIST));
  EXPECT_EQ(ReadBytes(settings), "Password=secret");
  for (const char* name : {"plan.xml", "dir", "a.xml", "b.xml", "gone.xml"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/" + name)) << name;
  }
  EXPECT_EQ(NamesIn(mine), (std::vector<std::string>{"settings.txt", "via.xml"}));

  // A new file there is made as anywhere else.
  AtomicWriteFile(shared + "/new.xml", "<points/>", AtomicWriteMode::kReplace);
  EXPECT_EQ(ReadBytes(shared + "/new.xml"), "<points/>");

  // A database there: a section entry that is a stranger's link to a
  // location file of the user's.
  const std::string trip = mine + "/trip.xml";
  LoadLocationFile(trip, XmlOpenMode::kCreateExclusive);
  const std::string tripBytes = ReadBytes(trip);
  MakeLink(trip, shared + "/200501.xml", kNobody);
  WriteBytes(shared + "/index.xml",
             "<?xml version=\"1.0\"?>\n<index><section><begin>2005-01-01T00:00:00Z</begin>"
             "<end>2005-02-01T00:00:00Z</end><include href=\"200501.xml\"/></section></index>\n");
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(shared + "/index.xml", false);
  File(*database, {MakeRecord(Utc(2005, 1, 20), "new")});
  EXPECT_EQ(ThrownText([&] { LocationDatabaseRelease(std::move(database)); }),
            RefusedText(shared + "/200501.xml"));
  EXPECT_EQ(ReadBytes(trip), tripBytes);
}

// A new section takes no name that is a stranger's link in a shared folder,
// though it leads to a location file: its saves would be refused for good.
TEST(AtomicFileOtherUsers, ANewSectionTakesNoNameAStrangerLinkedInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << kRootNeeded;
  const CPrivateAndShared places;
  const std::string& mine = places.mine;
  const std::string& shared = places.shared;
  const std::string trip = mine + "/trip.xml";
  LoadLocationFile(trip, XmlOpenMode::kCreateExclusive);
  const std::string tripBytes = ReadBytes(trip);
  MakeLink(trip, shared + "/200501.xml", kNobody);
  MakeLink(trip, shared + "/200502.xml", 0);  // the user's own is taken
  const std::string indexPath = shared + "/index.xml";
  LocationDatabaseRelease(OpenLocationDatabase(indexPath, true));
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
    File(*database, {MakeRecord(Utc(2005, 1, 20), "new")});
    LocationDatabaseRelease(std::move(database));
  }
  std::unique_ptr<CLocationDatabase> database = OpenLocationDatabase(indexPath, false);
  ASSERT_EQ(ListSections(*database).size(), 1u);
  EXPECT_EQ(ListSections(*database)[0].href, "200501-2.xml");
  EXPECT_EQ(ReadRecords(shared + "/200501-2.xml").size(), 1u);
  EXPECT_EQ(ReadBytes(trip), tripBytes);

  File(*database, {MakeRecord(Utc(2005, 2, 20), "own")});
  LocationDatabaseRelease(std::move(database));
  EXPECT_EQ(ListSections(*OpenLocationDatabase(indexPath, false))[1].href, "200502.xml");
  EXPECT_EQ(ReadRecords(trip).size(), 1u);
}

TEST(AtomicFileOtherUsers, LinksOfTheUserOrTheFoldersOwnerOrInOtherFoldersAreFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << kRootNeeded;
  CTempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string mine = folder / "private";
  MakeFolder(mine, 0755);
  MakeFolder(folder / "shared", 01777);
  MakeFolder(folder / "theirs", 01777, kNobody);  // a shared folder of another user's
  MakeFolder(folder / "open", 0777);              // anyone deletes too
  MakeFolder(folder / "sticky", 01755);           // only its owner writes
  const std::string notes = mine + "/notes.xml";
  WriteBytes(notes, "old");
  const struct {
    std::string link;
    std::string target;
    uid_t owner;
  } links[] = {{folder / "shared/own.xml", notes, 0},
               {folder / "theirs/owners.xml", "../private/notes.xml", kNobody},
               {folder / "open/strangers.xml", notes, kNobody},
               {folder / "sticky/strangers.xml", notes, kNobody},
               {folder / "shared/chain.xml", "../open/hop.xml", 0},
               {folder / "open/hop.xml", "../private/./notes.xml", kNobody}};
  for (const auto& l : links) MakeLink(l.target, l.link, l.owner);
  for (const auto& l : links) {
    SCOPED_TRACE(l.link);
    AtomicWriteFile(l.link, l.link, AtomicWriteMode::kReplace);
    EXPECT_EQ(ReadBytes(notes), l.link);
    EXPECT_TRUE(std::filesystem::is_symlink(l.link));
  }
  EXPECT_EQ(NamesIn(mine), (std::vector<std::string>{"notes.xml"}));

  // "This user" is whoever saves: another user's own link, and one of the
  // folder's owner, are followed for them; a third user's is not.
  const std::string theirs = folder / "nobody";
  MakeFolder(theirs, 0755, kNobody);
  const std::string plan = theirs + "/plan.xml";
  WriteBytes(plan, "old");
  ASSERT_EQ(::chown(plan.c_str(), kNobody, kNobody), 0);
  MakeLink(plan, folder / "shared/nobodys.xml", kNobody);
  MakeLink(plan, folder / "shared/roots.xml", 0);
  MakeLink(plan, folder / "shared/thirds.xml", kStranger);
  for (const char* name : {"nobodys.xml", "roots.xml"}) {
    EXPECT_EQ(RunAs(kNobody, kNobody, {},
                    [&] {
                      AtomicWriteFile(folder / ("shared/" + std::string(name)), name,
                                      AtomicWriteMode::kReplace);
                    }),
              "ok");
    EXPECT_EQ(ReadBytes(plan), name);
  }
  EXPECT_EQ(
      RunAs(kNobody, kNobody, {},
            [&] { AtomicWriteFile(folder / "shared/thirds.xml", "x", AtomicWriteMode::kReplace); }),
      RefusedText(folder / "shared/thirds.xml"));
  EXPECT_EQ(ReadBytes(plan), "roots.xml");
}

// The lock beside the settings store is taken as the store is saved: a
// stranger's link in a shared folder is not followed to make or open it.
TEST(AtomicFileOtherUsers, SettingsTakeTheirLockThroughNoStrangersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << kRootNeeded;
  const CPrivateAndShared places;
  const std::string& mine = places.mine;
  const std::string& shared = places.shared;
  const std::string notes = mine + "/notes.txt";
  WriteBytes(notes, "notes");
  const auto touch = [](SettingsKeyNode& store) {
    store.FindOrCreate({"k"});
    return true;
  };
  for (const std::string& target : {mine + "/made", notes}) {
    SCOPED_TRACE(target);
    const std::string store = shared + "/settings.txt";
    MakeLink(target, store + ".lock", kNobody);
    EXPECT_EQ(ThrownText([&] { UpdateSettingsStore(store, touch); }), RefusedText(store + ".lock"));
    EXPECT_EQ(NamesIn(mine), (std::vector<std::string>{"notes.txt"}));
    EXPECT_FALSE(std::filesystem::exists(store));
    ASSERT_EQ(::unlink((store + ".lock").c_str()), 0);
  }
  EXPECT_EQ(ReadBytes(notes), "notes");

  // The user's own link is followed, as the system would.
  const std::string store = shared + "/own.txt";
  MakeLink(notes, store + ".lock", 0);
  UpdateSettingsStore(store, touch);
  EXPECT_TRUE(std::filesystem::is_regular_file(store));
  EXPECT_EQ(ReadBytes(notes), "notes");
}

TEST(AtomicFileOtherUsers, AReplacementOpensToNoOneTheOldFileWasClosedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << kRootNeeded;
  CTempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string open = folder / "open";
  MakeFolder(open, 0777);
  // Each file is replaced by the user nobody, who is in no group but its
  // own unless `groups` says so.
  const struct {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<gid_t> groups;
    std::optional<mode_t> permissions;
    mode_t expectedMode;
    gid_t expectedGroup;
  } cases[] = {
      // Its own file in a group it is not in: that group's bits go.
      {"own.xml", kNobody, kForeignGroup, 0640, {}, std::nullopt, 0600, kNobody},
      // Another user's files it may write: the new group and everyone else
      // get only what the old group and everyone else both had.
      {"theirs.xml", 0, kForeignGroup, 0664, {}, std::nullopt, 0644, kNobody},
      {"open.xml", 0, kForeignGroup, 0666, {}, std::nullopt, 0666, kNobody},
      {"denied.xml", 0, kForeignGroup, 0606, {}, std::nullopt, 0600, kNobody},
      {"setgid.xml", 0, kForeignGroup, 02666, {}, std::nullopt, 0666, kNobody},
      // A group it is in is kept, though the owner cannot be.
      {"group.xml", 0, kSharedGroup, 0660, {kSharedGroup}, std::nullopt, 0660, kSharedGroup},
      // Settings are the user's alone whatever they were.
      {"settings.txt", kNobody, kForeignGroup, 0640, {}, mode_t{0600}, 0600, kNobody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = open + "/" + c.name;
    WriteBytes(path, "old");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(
        RunAs(kNobody, kNobody, c.groups,
              [&] { AtomicWriteFile(path, "new", AtomicWriteMode::kReplace, c.permissions); }),
        "ok");
    EXPECT_EQ(ReadBytes(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
    EXPECT_EQ(info.st_gid, c.expectedGroup);
    EXPECT_EQ(info.st_uid, kNobody);
  }
  EXPECT_EQ(NamesIn(open).size(), std::size(cases));
}

namespace {

// The parts of a temporary name after the pid: its random part and count.
struct CTemporaryName {
  std::string prefix;  // ".NAME.tmpPID-"
  std::string random;
  unsigned long count;
};

std::optional<CTemporaryName> SplitTemporaryName(const std::string& name) {
  static const std::regex pattern(R"((\..+\.tmp[0-9]+-)([0-9a-f]+)-([0-9]+))");
  std::smatch match;
  if (!std::regex_match(name, match, pattern)) return std::nullopt;
  return CTemporaryName{match[1], match[2], std::stoul(match[3])};
}

std::string NameOfDescriptor(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
  if (size <= 0) return {};
  const std::string path(target, static_cast<std::size_t>(size));
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

TEST(AtomicFileOtherUsers, TemporaryNamesCannotBeForetold) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  std::vector<std::string> names;
  {
    CCreateHookScope hook([&](int fd) { names.push_back(NameOfDescriptor(fd)); });
    for (int save = 0; save < 20; ++save) AtomicWriteFile(path, "x", AtomicWriteMode::kReplace);
  }
  std::set<std::string> randoms;
  for (const std::string& name : names) {
    const auto parts = SplitTemporaryName(name);
    ASSERT_TRUE(parts) << name;
    EXPECT_EQ(parts->prefix, ".a.xml.tmp" + std::to_string(::getpid()) + "-");
    EXPECT_GE(parts->random.size(), 16u) << name;  // 64 bits
    randoms.insert(parts->random);
  }
  EXPECT_EQ(randoms.size(), names.size());

  // Another user who saw the last name takes the 150 names that would follow
  // it were the random part kept for the run or counted on.
  const auto last = SplitTemporaryName(names.back());
  ASSERT_TRUE(last);
  const unsigned long long random = std::stoull(last->random, nullptr, 16);
  const auto hex = [](unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return std::string(text);
  };
  for (unsigned long step = 1; step <= 150; ++step) {
    for (const std::string& taken :
         {last->prefix + last->random + "-" + std::to_string(last->count + step),
          last->prefix + hex(random + step) + "-" + std::to_string(last->count + step)}) {
      WriteBytes(folder / taken, "");
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown((folder / taken).c_str(), kNobody, kNobody), 0);
      }
    }
  }
  AtomicWriteFile(path, "saved", AtomicWriteMode::kReplace);
  EXPECT_EQ(ReadBytes(path), "saved");
  EXPECT_EQ(folder.Names().size(), 301u);

  // The temporary of a save cut short still goes once its writer has ended.
  CTempFolder other;
  const std::string plan = other / "plan.xml";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      AtomicWriteFile(plan, "cut short", AtomicWriteMode::kReplace, std::nullopt,
                      [] { ::_exit(0); });
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::vector<std::string> left = other.Names();
  ASSERT_EQ(left.size(), 1u);
  const auto parts = SplitTemporaryName(left.front());
  ASSERT_TRUE(parts) << left.front();
  EXPECT_EQ(parts->prefix, ".plan.xml.tmp" + std::to_string(child) + "-");
  AtomicWriteFile(other / "b.xml", "x", AtomicWriteMode::kReplace);
  EXPECT_EQ(other.Names(), (std::vector<std::string>{"b.xml"}));
}
