/*
 * Exercises AtomicWriteFile, which writes a file's whole contents in kReplace or kCreateNew mode,
 * given either as a string or through a producer callback that fills a CAtomicFileContents. Each
 * test works in its own CTempFolder and checks both the resulting bytes and folder.Names(), so any
 * temporary left beside a target fails the test. Scoped hooks either throw from inside writes or
 * record each temporary's mode as it is created. Several tests plant temporaries named after an
 * ended process and check that writing the folder or loading a file through LoadLocationFile
 * sweeps them. Tests that change the umask or working directory put them back.
 */
#include "location/AtomicFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "FileTestSupport.h"
#include "location/Exceptions.h"
#include "location/LocationFile.h"

namespace {

TEST(AtomicFile, WritesNewFilesAndReplacesExistingOnes) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  // kReplace both creates a missing file and overwrites an existing one, and kCreateNew accepts
  // empty contents.
  AtomicWriteFile(path, "first", AtomicWriteMode::kReplace);
  EXPECT_EQ(ReadBytes(path), "first");
  AtomicWriteFile(path, "second", AtomicWriteMode::kReplace);
  EXPECT_EQ(ReadBytes(path), "second");
  AtomicWriteFile(folder / "b.xml", "", AtomicWriteMode::kCreateNew);
  EXPECT_EQ(ReadBytes(folder / "b.xml"), "");
  // Only the two targets remain, so no temporary outlives a successful write.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.xml", "b.xml"}));
}

TEST(AtomicFile, ExclusiveCreationNeverReplaces) {
  CTempFolder folder;
  const std::string path = folder / "2004-05.xml";
  WriteBytes(path, "records");
  // kCreateNew onto an existing name must fail with EEXIST and leave "records" untouched.
  EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(path, "", AtomicWriteMode::kCreateNew); }),
            static_cast<uint32_t>(EEXIST));
  EXPECT_EQ(ReadBytes(path), "records");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"2004-05.xml"}));
}

TEST(AtomicFile, FailureMidWriteLeavesTheOldFileAndNoTemporary) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  WriteBytes(path, "old contents");
  const std::string large(300000, 'x');
  {
    // The hook throws at any nonzero count, so both writes below fail partway through.
    CWriteHookScope hook([](std::size_t written) {
      if (written > 0) throw CWin32Exception(EIO);
    });
    EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(path, large, AtomicWriteMode::kReplace); }),
              static_cast<uint32_t>(EIO));
    EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(folder / "new.xml", large,
                                               AtomicWriteMode::kCreateNew); }),
              static_cast<uint32_t>(EIO));
  }
  EXPECT_EQ(ReadBytes(path), "old contents");
  // Neither the replaced a.xml nor the never-created new.xml is affected, and no temporary of
  // either write remains.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.xml"}));
}

TEST(AtomicFile, UnwritableFolderOrTargetFailsCleanly) {
  CTempFolder folder;
  // Tests may run as root, so an unwritable folder is a path through a file.
  WriteBytes(folder / "plain", "not a folder");
  // Because plain is a regular file, a path under it fails with ENOTDIR.
  const std::string underFile = folder / "plain/a.xml";
  EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(underFile, "x", AtomicWriteMode::kReplace); }),
            static_cast<uint32_t>(ENOTDIR));
  // The rename itself fails: a folder stands where the file should go.
  std::filesystem::create_directory(folder / "taken");
  // Any nonzero code is accepted here; the fifo test further down pins the code for a folder
  // target to EISDIR.
  EXPECT_NE(ThrownCode([&] { AtomicWriteFile(folder / "taken", "x", AtomicWriteMode::kReplace); }),
            0u);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"plain", "taken"}));
  EXPECT_EQ(ReadBytes(folder / "plain"), "not a folder");
}

TEST(AtomicFile, ErrorTextNamesThePath) {
  CTempFolder folder;
  WriteBytes(folder / "plain", "");
  const std::string path = folder / "plain/a.xml";
  // The message is the system text for the code, then ": ", then the path as given.
  EXPECT_EQ(ThrownText([&] { AtomicWriteFile(path, "x", AtomicWriteMode::kReplace); }),
            SystemErrorText(ENOTDIR) + ": " + path);
}

TEST(AtomicFile, ReplacedFileKeepsItsModeAndReadOnlyFilesAreLeftAlone) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  WriteBytes(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  AtomicWriteFile(path, "new", AtomicWriteMode::kReplace);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The replaced file keeps the 0640 permission bits the old one had.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // A 0444 target is refused with EACCES and keeps "new", even though the folder itself is
  // writable.
  EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(path, "newer", AtomicWriteMode::kReplace); }),
            static_cast<uint32_t>(EACCES));
  EXPECT_EQ(ReadBytes(path), "new");
}

TEST(AtomicFile, ReplacingThroughALinkKeepsTheLink) {
  CTempFolder folder;
  std::filesystem::create_directory(folder / "data");
  WriteBytes(folder / "data/index.xml", "old");
  std::filesystem::create_symlink(folder / "data/index.xml", folder / "index.xml");
  // Writing through a link replaces the file it points at and leaves the link in place.
  AtomicWriteFile(folder / "index.xml", "new", AtomicWriteMode::kReplace);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "index.xml"));
  EXPECT_EQ(ReadBytes(folder / "data/index.xml"), "new");
  // A chain of relative links through a linked folder, and ".." after it,
  // which leads to the parent of the folder it links to.
  std::filesystem::create_symlink("data", folder / "current");
  std::filesystem::create_symlink("../index.xml", folder / "data/up.xml");
  // current leads to data, and up.xml there resolves from data, so ../index.xml is
  // folder/index.xml, which links on to data/index.xml.
  AtomicWriteFile(folder / "current/up.xml", "newer", AtomicWriteMode::kReplace);
  EXPECT_EQ(ReadBytes(folder / "data/index.xml"), "newer");
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(folder / "data");
  // From inside data, ../current is data again and the ".." after it is folder, so this write also
  // ends at data/index.xml.
  AtomicWriteFile("../current/../index.xml", "newest", AtomicWriteMode::kReplace);
  std::filesystem::current_path(working);
  EXPECT_EQ(ReadBytes(folder / "data/index.xml"), "newest");
  for (const char* link : {"index.xml", "current", "data/up.xml"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder / link)) << link;
  }
  // No temporary or replacement file is left beside any link in the chain.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"current", "data", "index.xml"}));
}

}  // namespace

namespace {

// The id of a process that has ended and been reaped.
pid_t EndedProcessId() {
  // The child exits at once and the parent reaps it, so the returned id belongs to a process that
  // has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST(AtomicFile, TemporariesOfEndedWritersGoWhenTheFolderIsNextWritten) {
  CTempFolder folder;
  const std::string ended = std::to_string(EndedProcessId());
  const std::string running = std::to_string(::getpid());
  // Stale names are "." + base name + ".tmp" + ended id + "-" + hex field + "-" + digits, and the
  // base may itself hold dots and ".tmp", as in "..a.tmp.b.tmp".
  const std::vector<std::string> stale = {".index.xml.tmp" + ended + "-1f3a-0",
                                          ".200405.xml.tmp" + ended + "-0-17",
                                          "..a.tmp.b.tmp" + ended + "-abc-2"};
  // A write in progress elsewhere, names that only look alike, and files of
  // the user's own.
  const std::vector<std::string> kept = {".index.xml.tmp" + running + "-1f3a-0",
                                         ".index.xml.tmp" + ended + "-1F3A-0",
                                         ".index.xml.tmp" + ended + "-1f3a-",
                                         ".index.xml.tmp" + ended + "-1f3a",
                                         ".index.xml.tmp-1f3a-0",
                                         ".tmp" + ended + "-1f3a-0",
                                         "index.xml.tmp" + ended + "-1f3a-0",
                                         ".index.xml.tmp" + ended + "-1f3a-0~",
                                         "notes.txt"};
  for (const std::string& name : stale) WriteBytes(folder / name, "partial");
  // Each kept name breaks one part of that pattern: the running test's own id, uppercase 1F3A
  // (while lowercase abc is swept), an empty or missing last field, no id, no base name, no
  // leading dot, or a trailing "~".
  for (const std::string& name : kept) WriteBytes(folder / name, "keep");
  // A folder and a link with matching names are not regular files and must survive the sweep.
  std::filesystem::create_directory(folder / (".dir.tmp" + ended + "-1-1"));
  std::filesystem::create_symlink("notes.txt", folder / (".link.tmp" + ended + "-1-1"));

  // Writing any file in the folder, here other.xml, sweeps the temporaries of ended writers.
  AtomicWriteFile(folder / "other.xml", "x", AtomicWriteMode::kReplace);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".dir.tmp" + ended + "-1-1", ".link.tmp" + ended + "-1-1",
                                   "other.xml"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Names(), expected);
  // Kept files must be unmodified, not merely present.
  for (const std::string& name : kept) EXPECT_EQ(ReadBytes(folder / name), "keep") << name;
}

TEST(AtomicFile, OpeningAFileRemovesOnlyItsOwnStaleTemporaries) {
  CTempFolder folder;
  const std::string ended = std::to_string(EndedProcessId());
  WriteBytes(folder / "a.xml", "<points/>");
  WriteBytes(folder / (".a.xml.tmp" + ended + "-9-0"), "<points><poi");
  WriteBytes(folder / (".b.xml.tmp" + ended + "-9-1"), "<points><poi");
  // Loading a.xml removes only temporaries named after a.xml, so the one named after b.xml stays.
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{".b.xml.tmp" + ended + "-9-1", "a.xml"}));
}

TEST(AtomicFile, AFolderFoundCleanIsReadAgainOnceItChanges) {
  CTempFolder folder;
  const std::string ended = std::to_string(EndedProcessId());
  WriteBytes(folder / "a.xml", "<points/>");
  // Long unchanged, so the first load finds it clean and need not read it
  // again while it stays so.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  // Sets both access and modification time to 1000000000 seconds, long past, so the folder counts
  // as long unchanged.
  const auto age = [&](const std::string& path) {
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
  };
  age(folder.path().string());
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  // The second load finds the folder's time unchanged and need not read it again.
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  // What a save cut short leaves changes the folder.
  const std::string stale = ".a.xml.tmp" + ended + "-9-0";
  // Adding a file updates the folder's time, so the next load reads the folder and removes the
  // temporary.
  WriteBytes(folder / stale, "<points><poi");
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.xml"}));
  // Another folder at the same path, though it claims the same time.
  age(folder.path().string());
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  // The new folder is a different directory at the same path, aged to the same time; the load
  // below must still notice it and sweep its stale temporary.
  std::filesystem::rename(folder.path().string(), folder.path().string() + ".old");
  std::filesystem::create_directory(folder.path().string());
  WriteBytes(folder / "a.xml", "<points/>");
  WriteBytes(folder / stale, "<points><poi");
  age(folder.path().string());
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.xml"}));
  std::filesystem::remove_all(folder.path().string() + ".old");
}

TEST(AtomicFile, AFolderReadRightAfterAChangeIsReadAgainOnceThatChangeIsLongPast) {
  CTempFolder folder;
  const std::string ended = std::to_string(EndedProcessId());
  WriteBytes(folder / "a.xml", "<points/>");
  // Read at once after the change: until it is long past, loads need not
  // read the folder again while its time stays.
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  struct stat before {};
  // The folder's times as they were right after the first load.
  ASSERT_EQ(::stat(folder.path().c_str(), &before), 0);
  // A file made in the same tick as the change before it: the folder's time
  // stays as it was.
  const std::string stale = ".a.xml.tmp" + ended + "-9-0";
  WriteBytes(folder / stale, "<points><poi");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Restoring the old times imitates a change within the same clock tick, so the folder's time
  // alone does not reveal the new file.
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.path().c_str(), times, 0), 0);
  // After 150 ms the earlier change counts as long past, so this load must read the folder again
  // and sweep the stale file.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  LoadLocationFile(folder / "a.xml", XmlOpenMode::kOpenExisting);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.xml"}));
}

TEST(AtomicFile, WorkBeforeTheReplaceRunsOnceTheNewFileIsCompleteAndCanStopIt) {
  CTempFolder folder;
  const std::string path = folder / "a.txt";
  WriteBytes(path, "old");
  std::vector<std::string> seen;
  std::string temporary;
  EXPECT_EQ(ThrownCode([&] {
              // The fifth argument runs once the temporary is complete and before it takes the
              // file's place; throwing from it aborts the replace with that code.
              AtomicWriteFile(path, "new", AtomicWriteMode::kReplace, std::nullopt, [&] {
                seen = folder.Names();
                // front() is the temporary because Names lists the dot-prefixed name before a.txt.
                temporary = ReadBytes(folder / seen.front());
                throw CWin32Exception(EXDEV);
              });
            }),
            static_cast<uint32_t>(EXDEV));
  ASSERT_EQ(seen.size(), 2u);  // the complete temporary beside the file
  EXPECT_EQ(temporary, "new");
  EXPECT_EQ(ReadBytes(path), "old");
  // The aborted write removed its complete temporary and left "old" in place.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.txt"}));
}

namespace {

// Sets the umask for the lifetime of the object.
class CUmaskScope {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit CUmaskScope(mode_t mask) : m_old(::umask(mask)) {}
  ~CUmaskScope() { ::umask(m_old); }
  // Copying is deleted so that only one object restores the mask.
  CUmaskScope(const CUmaskScope&) = delete;
  CUmaskScope& operator=(const CUmaskScope&) = delete;

 private:
  mode_t m_old;
};

struct CFileMode {
  unsigned bits;
  gid_t group;
};

CFileMode ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits along with the group id.
  return {info.st_mode & 07777, info.st_gid};
}

// The permission bits of each temporary file as it was created.
class CCreatedModes {
 public:
  // The hook receives each temporary's descriptor as it is created, and fstat on it records the
  // mode it was created with.
  CCreatedModes()
      : m_hook([this](int fd) {
          struct stat info {};
          ASSERT_EQ(::fstat(fd, &info), 0);
          modes.push_back(info.st_mode & 07777);
        }) {}
  std::vector<unsigned> modes;

 private:
  // Declared after modes, so modes is constructed before the hook that appends to it and destroyed
  // after it.
  CCreateHookScope m_hook;
};

}  // namespace

TEST(AtomicFile, TemporariesAreCreatedWithTheModeTheFileEndsWith) {
  CTempFolder folder;
  const std::string points = folder / "a.xml";
  {
    const CUmaskScope mask(0);
    CCreatedModes created;
    // With umask 0, a new file's temporary is created 0666.
    AtomicWriteFile(points, "new", AtomicWriteMode::kCreateNew);
    ASSERT_EQ(::chmod(points.c_str(), 0640), 0);
    // The replacing temporary is created 0640, the target's mode, not 0666.
    AtomicWriteFile(points, "newer", AtomicWriteMode::kReplace);
    EXPECT_EQ(created.modes, (std::vector<unsigned>{0666, 0640}));
    EXPECT_EQ(ModeOf(points).bits, 0640u);
  }
  // The umask narrows what is created, never the mode a replaced file keeps.
  const CUmaskScope mask(027);
  CCreatedModes created;
  // Under umask 027, 0666 narrows to 0640 for the new b.xml.
  AtomicWriteFile(folder / "b.xml", "new", AtomicWriteMode::kCreateNew);
  ASSERT_EQ(::chmod(points.c_str(), 0664), 0);
  // The temporary is created 0664 & ~027 = 0640, yet the replaced file ends at 0664 as before.
  AtomicWriteFile(points, "newest", AtomicWriteMode::kReplace);
  EXPECT_EQ(created.modes, (std::vector<unsigned>{0640, 0640}));
  EXPECT_EQ(ModeOf(folder / "b.xml").bits, 0640u);
  EXPECT_EQ(ModeOf(points).bits, 0664u);
}

TEST(AtomicFile, AReplacementInAnotherGroupIsItsOwnersAloneUntilItHasTheOldGroup) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  WriteBytes(path, "old");
  // The chown only succeeds for root; otherwise the test is skipped.
  const gid_t other = ::getegid() + 4242;  // a group nobody here belongs to
  if (::chown(path.c_str(), static_cast<uid_t>(-1), other) != 0) {
    GTEST_SKIP() << "only root gives a file a group it is not in";
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const CUmaskScope mask(0);
  CCreatedModes created;
  AtomicWriteFile(path, "new", AtomicWriteMode::kReplace);
  // The temporary is created 0600 although the target is 0644, so it is readable only by its owner
  // while it still has the wrong group.
  EXPECT_EQ(created.modes, (std::vector<unsigned>{0600}));
  EXPECT_EQ(ModeOf(path).bits, 0644u);
  // After the replace the file has both the old mode and the old group.
  EXPECT_EQ(ModeOf(path).group, other);
  EXPECT_EQ(ReadBytes(path), "new");
}

TEST(AtomicFile, AFifoIsNeverWrittenOrReplaced) {
  CTempFolder folder;
  const std::string fifo = folder / "x.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, folder / "link.xml");
  for (const std::string& path : {fifo, folder / "link.xml"}) {
    SCOPED_TRACE(path);
    std::string text;
    // The write must return without blocking on the fifo, whether it is named directly or through
    // the link.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] {
      text = ThrownText([&] { AtomicWriteFile(path, "x", AtomicWriteMode::kReplace); });
    }));
    // Even through the link, the message names the fifo the link leads to.
    EXPECT_EQ(text, "Not a regular file: " + fifo);
    EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(path, "x", AtomicWriteMode::kReplace); }),
              static_cast<uint32_t>(EINVAL));
  }
  // kCreateNew reports EEXIST for the fifo, as for any existing name.
  EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(fifo, "x", AtomicWriteMode::kCreateNew); }),
            static_cast<uint32_t>(EEXIST));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.xml", "x.xml"}));
  // A folder keeps the code a rename onto it would give.
  std::filesystem::create_directory(folder / "taken");
  EXPECT_EQ(ThrownCode([&] { AtomicWriteFile(folder / "taken", "x", AtomicWriteMode::kReplace); }),
            static_cast<uint32_t>(EISDIR));
}

namespace {

// Pieces of many sizes and contents, into the file and into `expected`;
// now and then part of what was put is taken back, from the block being
// gathered or from blocks already written.
void ProducePieces(CAtomicFileContents& out, std::string& expected, std::size_t total) {
  std::size_t round = 0;
  while (expected.size() < total) {
    // The length is 1 + (round*7919) mod 70000, from 1 to 70000 bytes of one letter cycling a to
    // z; round 1 gives 7920 'b's, and round 9 gives 1 + 71271 mod 70000 = 1272.
    const std::string piece(1 + (round * 7919) % 70000, static_cast<char>('a' + round % 26));
    out.Write(piece);
    expected += piece;
    // Rounds 4, 13, 22 and so on take bytes back: even rounds take 100, odd rounds a third of what
    // is held, capped at 400000. After rounds 0 to 4, expected holds 1+7920+15839+23758+31677 =
    // 79195 bytes, and round 4 cuts it to 79095.
    if (round % 9 == 4) {
      const std::size_t back = round % 2 ? std::min<std::size_t>(expected.size() / 3, 400000) : 100;
      // min keeps keep from wrapping below zero when less than back has been put.
      const std::size_t keep = expected.size() - std::min(back, expected.size());
      // Truncating both the file and expected to the same length keeps them in step.
      out.Truncate(keep);
      expected.resize(keep);
    }
    ++round;
  }
}

}  // namespace

TEST(AtomicFile, ContentsPutInPiecesEndUpAsPutWhateverWasTakenBack) {
  CTempFolder folder;
  const std::string path = folder / "pieces.xml";
  // Totals of 1000 bytes, 200000 bytes and 9 MiB (9437184).
  for (const std::size_t total : {std::size_t{1000}, std::size_t{200000}, std::size_t{9} << 20}) {
    std::string expected;
    AtomicWriteFile(
        path, [&](CAtomicFileContents& out) { ProducePieces(out, expected, total); },
        AtomicWriteMode::kReplace);
    ASSERT_EQ(ReadBytes(path), expected) << total;
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"pieces.xml"}));
}

TEST(AtomicFile, AFailureOrThrowWhilePiecesAreWrittenLeavesTheOldFileAndNoTemporary) {
  CTempFolder folder;
  const std::string path = folder / "a.xml";
  WriteBytes(path, "old contents");
  std::string expected;
  {
    // The device fails once several blocks are on their way.
    CWriteHookScope hook([](std::size_t written) {
      // The hook throws EIO once its count passes 2 MiB, far short of the 64 MiB the producer
      // would put.
      if (written > (std::size_t{2} << 20)) throw CWin32Exception(EIO);
    });
    EXPECT_EQ(ThrownCode([&] {
                AtomicWriteFile(
                    path, [&](CAtomicFileContents& out) { ProducePieces(out, expected, 64 << 20); },
                    AtomicWriteMode::kReplace);
              }),
              static_cast<uint32_t>(EIO));
  }
  // The producer fails after the disk has taken part of what it put.
  EXPECT_EQ(ThrownCode([&] {
              AtomicWriteFile(
                  path,
                  [&](CAtomicFileContents& out) {
                    // The producer throws after about 3 MiB, and the whole write fails with its
                    // ENOMEM.
                    ProducePieces(out, expected, 3 << 20);
                    throw CWin32Exception(ENOMEM);
                  },
                  AtomicWriteMode::kReplace);
            }),
            static_cast<uint32_t>(ENOMEM));
  // Neither failure touched the old file or left a temporary.
  EXPECT_EQ(ReadBytes(path), "old contents");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.xml"}));
}
