#include "location/SettingsStoreAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "location/AtomicFile.h"
#include "location/Descriptor.h"
#include "location/Exceptions.h"
#include "location/FilePath.h"
#include "location/RegularFile.h"
#include "location/SaveTarget.h"
#include "location/SettingsStoreFile.h"

namespace {

// The whole file, or nothing when it does not exist; other failures throw.
// Anything but a regular file is refused unread, so it cannot hold the caller.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  CRegularFile file(path);
  if (file.IsNotRegular()) ThrowPathError(file.GetOpenError(), path, kNotRegularFileText);
  if (const int error = file.GetOpenError()) {
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    ThrowPathError(error, path);
  }
  std::string text(file.GetSize(), '\0');
  const ssize_t got = file.Read(text.data(), text.size());
  if (got < 0) ThrowPathError(errno, path);
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void CreateFolders(const std::string& folder) {
  if (IsFolder(folder)) return;
  const std::string parent = FolderOfPath(folder);
  if (parent != folder && parent != ".") CreateFolders(parent);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowPathError(errno, folder);
  if (!IsFolder(folder)) ThrowPathError(ENOTDIR, folder);
}

// Moves a file that is not a store file out of the way under a name that no
// other file has, and returns that name.
std::string MoveAside(const std::string& path) {
  for (int n = 1;; ++n) {
    std::string aside = path + ".corrupt";
    if (n > 1) {
      aside += '-';
      aside += std::to_string(n);
    }
    const int error = RenameNoReplace(path, aside);
    if (error == 0) return aside;
    if (error != EEXIST) ThrowPathError(error, path);
  }
}

}  // namespace

void CheckSettingsStoreReadable(const std::string& path) { ReadWholeFile(path); }

SettingsKeyNode LoadSettingsStore(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = ReadWholeFile(path);
  } catch (const CWin32Exception&) {
    return SettingsKeyNode();
  }
  if (!text) return SettingsKeyNode();
  std::optional<SettingsKeyNode> store = ParseSettingsStore(*text);
  return store ? std::move(*store) : SettingsKeyNode();
}

void UpdateSettingsStore(const std::string& path,
                         const std::function<bool(SettingsKeyNode&)>& change) {
  CreateFolders(FolderOfPath(path));
  const std::string lockPath = path + ".lock";
  // Reached as the store's save reaches its file, so no stranger's link in a
  // shared folder is followed to make or open it. Without waiting: whatever
  // stands at the lock's path cannot hold the open.
  const CSaveTarget lockTarget(lockPath, true);
  CDescriptor lock(::openat(lockTarget.Folder(), lockTarget.Name().c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                            0600));
  if (lock.Get() < 0) ThrowPathError(errno, lockTarget.Path());
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) ThrowPathError(errno, lockPath);
  }

  SettingsKeyNode store;
  bool unreadable = false;
  if (std::optional<std::string> text = ReadWholeFile(path)) {
    if (std::optional<SettingsKeyNode> parsed = ParseSettingsStore(*text)) {
      store = std::move(*parsed);
    } else {
      unreadable = true;
    }
  }
  if (!change(store)) return;
  // A file that is not a store file is kept aside, never overwritten; it
  // moves only once the new store is safely written, so a failed write leaves
  // it where it was.
  std::string aside;
  std::function<void()> moveAside;
  if (unreadable) moveAside = [&] { aside = MoveAside(path); };
  try {
    AtomicWriteFile(path, FormatSettingsStore(store), AtomicWriteMode::kReplace, 0600, moveAside);
  } catch (...) {
    if (!aside.empty()) RenameNoReplace(aside, path);  // only when nothing took its place
    throw;
  }
}
