#include "location/FilePath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "location/Exceptions.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":". A single
// letter before the colon is a Windows drive, not a scheme.
bool HasUrlScheme(std::string_view path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos || colon < 2 || !IsAsciiLetter(path[0])) return false;
  return std::all_of(path.begin() + 1, path.begin() + colon, [](char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// Whether the path's names (after an optional leading "/") are all names:
// none empty, "." or "..". Such a path is its own normal form.
bool IsPlainPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

std::string ResolveRelativePath(const std::string& filePath, std::string_view path) {
  if (HasUrlScheme(path) || (!path.empty() && path.front() == '/')) return std::string(path);
  std::string converted(path);
  std::replace(converted.begin(), converted.end(), '\\', '/');
  if (!converted.empty() && converted.front() == '/') return converted;
  // Plain names joined to a plain folder are already normal: the database
  // resolves the file of every section it searches.
  const std::size_t slash = filePath.rfind('/');
  if (IsPlainPath(converted) && (slash == std::string::npos || slash + 1 < filePath.size())) {
    if (slash == std::string::npos) return converted;
    if (slash == 0) return "/" + converted;
    const std::string_view folder(filePath.data(), slash);
    if (IsPlainPath(folder)) return std::string(folder) + "/" + converted;
  }
  const std::filesystem::path folder = std::filesystem::path(filePath).parent_path();
  return (folder / converted).lexically_normal().string();
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateDirectoryTree(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return false;
    ThrowPathError(ENOTDIR, folder);
  }
  // Only a missing level is made; any other failure is the reason itself.
  if (errno != ENOENT) ThrowPathError(errno, folder);
  const std::string parent = FolderOfPath(folder);
  if (parent != folder && parent != ".") CreateDirectoryTree(parent);
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  const int error = errno;
  // Made meanwhile by another process.
  if (error == EEXIST && IsFolder(folder)) return false;
  ThrowPathError(error, folder);
}

bool PathMayExist(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}
