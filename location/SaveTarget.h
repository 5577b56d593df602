// Where a save puts a file: the folder it lands in, held open, and the name in
// it. The path is walked one component at a time and every link on the way is
// followed as the system would follow it, except a link in a shared folder
// (anyone may write, only owners may delete, as /tmp) made by another user
// than this one or the folder's owner: the kernel refuses those where it
// guards such folders (fs.protected_symlinks), and a save refuses them
// always, for another user could aim one at a file of this user's.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "location/Descriptor.h"

// The reason given for such a link, followed by its path.
inline constexpr char kForeignLinkText[] =
    "Not following a symbolic link another user made in a shared folder";

class CSaveTarget {
 public:
  // Walks `path` from the root, or from the working folder when it is
  // relative. A link as the last component is followed when `followLast`, so
  // that the file it leads to is replaced and the link kept; a link that leads
  // to nothing that can be reached is itself the target. Throws
  // CWin32Exception with the errno and `path` when a folder on the way cannot
  // be reached (EISDIR for a path that ends in a folder), and EACCES with
  // kForeignLinkText and the link's path for a link it refuses.
  CSaveTarget(const std::string& path, bool followLast);
  CSaveTarget(const CSaveTarget&) = delete;
  CSaveTarget& operator=(const CSaveTarget&) = delete;

  // The folder, open with O_PATH: names in it are reached from it, so no link
  // or rename along the path can move the save elsewhere once it is walked.
  int Folder() const { return m_folder.Get(); }
  // The folder's path as walked, links replaced by what they lead to; "."
  // for the working folder.
  const std::string& FolderPath() const { return m_folderPath; }
  const std::string& Name() const { return m_name; }
  // The path errors name: as given, or the file a last link leads to.
  const std::string& Path() const { return m_path; }
  // What stands at the name (not followed), or nothing.
  const std::optional<struct stat>& Existing() const { return m_existing; }

 private:
  CDescriptor m_folder;
  std::string m_folderPath;
  std::string m_name;
  std::string m_path;
  std::optional<struct stat> m_existing;
};
