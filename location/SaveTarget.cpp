#include "location/SaveTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "location/Descriptor.h"
#include "location/Exceptions.h"

namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

// The components of a path in order, without empty ones.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> components;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty()) components.emplace_back(component);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return components;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The parent's path. Each component of a walked path is a folder reached by
// its name, never a link, so dropping the last one gives the folder that
// ".." reaches.
std::string Parent(const std::string& folder) {
  if (folder == "/") return folder;
  const std::size_t slash = folder.rfind('/');
  const std::string last = folder.substr(slash == std::string::npos ? 0 : slash + 1);
  if (folder.empty() || last == "..") return Join(folder, "..");
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

CDescriptor OpenStart(bool absolute) {
  return CDescriptor(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The kernel's rule for links in shared folders: there a link counts only
// when this user or the folder's owner made it.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return link.st_uid == ::geteuid() || (folder.st_mode & kShared) != kShared ||
         link.st_uid == folder.st_uid;
}

// Where the walk ends.
struct CWalked {
  CDescriptor folder;
  std::string folderPath;
  std::string name;
  std::optional<struct stat> existing;
  std::string path;
};

CWalked Walk(const std::string& path, bool followLast) {
  if (path.empty() || path.back() == '/') ThrowPathError(EISDIR, path);
  std::deque<std::string> pending;
  for (std::string& component : Components(path)) pending.push_back(std::move(component));
  CDescriptor folder = OpenStart(path.front() == '/');
  std::string folderPath = path.front() == '/' ? "/" : "";
  if (folder.Get() < 0) ThrowPathError(errno, path);

  // The first link followed as the last component: the target itself when
  // what it leads to cannot be reached, as it would be to a plain write.
  std::optional<CWalked> lastLink;
  const auto fail = [&](int error) {
    if (!lastLink) ThrowPathError(error, path);
    return std::move(*lastLink);
  };

  int links = 0;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (!last && component == ".") continue;
    struct stat info {};
    if (::fstatat(folder.Get(), component.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!last || lastLink) return fail(errno);
      return {std::move(folder), std::move(folderPath), component, std::nullopt, path};
    }
    if (S_ISLNK(info.st_mode) && (!last || followLast)) {
      struct stat folderInfo {};
      if (::fstat(folder.Get(), &folderInfo) != 0) return fail(errno);
      if (!MayFollow(folderInfo, info)) {
        throw CWin32Exception(EACCES,
                              std::string(kForeignLinkText) + ": " + Join(folderPath, component));
      }
      if (++links > kMaxLinks) return fail(ELOOP);
      std::string target(PATH_MAX, '\0');
      const ssize_t size =
          ::readlinkat(folder.Get(), component.c_str(), target.data(), target.size());
      if (size < 0) return fail(errno);
      if (size == 0 || static_cast<std::size_t>(size) >= target.size()) return fail(ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(size));
      if (last && !lastLink) {
        CDescriptor copy(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
        if (copy.Get() < 0) ThrowPathError(errno, path);
        lastLink = CWalked{std::move(copy), folderPath, component, info, path};
      }
      std::vector<std::string> components = Components(target);
      if (components.empty()) components.emplace_back(".");  // the root itself
      pending.insert(pending.begin(), components.begin(), components.end());
      if (target.front() == '/') {
        folder = OpenStart(true);
        folderPath = "/";
        if (folder.Get() < 0) return fail(errno);
      }
      continue;
    }
    if (last) {
      std::string reached = !lastLink          ? path
                            : component == "." ? folderPath
                                               : Join(folderPath, component);
      return {std::move(folder), std::move(folderPath), component, info, std::move(reached)};
    }
    if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    // No link is followed here: one put in the folder's place since it was
    // looked at fails the open.
    CDescriptor next(
        ::openat(folder.Get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.Get() < 0) return fail(errno);
    folder = std::move(next);
    folderPath = component == ".." ? Parent(folderPath) : Join(folderPath, component);
  }
  ThrowPathError(EISDIR, path);  // a path of no components, already refused
}

}  // namespace

CSaveTarget::CSaveTarget(const std::string& path, bool followLast) {
  CWalked walked = Walk(path, followLast);
  m_folder = std::move(walked.folder);
  m_folderPath = walked.folderPath.empty() ? "." : std::move(walked.folderPath);
  m_name = std::move(walked.name);
  m_path = std::move(walked.path);
  m_existing = walked.existing;
}
