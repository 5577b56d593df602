// Things at a path that cannot be read, each made for real: a file that may
// not be read, a link that leads to itself, a socket, a FIFO, nothing at all
// and a folder. The tests run as root, whom permissions stop not: a file that
// may not be read is read under the effective user and group of "nobody".
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

enum class EUnreadable { kDenied, kLinkLoop, kSocket, kFifo, kMissing, kFolder };

struct CUnreadableCase {
  EUnreadable kind;
  const char* name;
  // What a reader names as the reason; empty for a missing file.
  const char* reason;
};

inline const std::vector<CUnreadableCase>& UnreadableCases() {
  static const std::vector<CUnreadableCase> cases = {
      {EUnreadable::kDenied, "denied", "Permission denied"},
      {EUnreadable::kLinkLoop, "link loop", "Too many levels of symbolic links"},
      {EUnreadable::kSocket, "socket", "Not a regular file"},
      {EUnreadable::kFifo, "FIFO", "Not a regular file"},
      {EUnreadable::kMissing, "missing", ""},
      {EUnreadable::kFolder, "folder", "Not a regular file"},
  };
  return cases;
}

// Lets others through the folders between the temporary folder and path, so
// that only the file's own mode refuses them.
inline void OpenFoldersOnTheWay(const std::filesystem::path& path) {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  for (std::filesystem::path folder = path.parent_path();
       folder != temporary && folder.has_relative_path() &&
       folder.string().rfind(temporary.string(), 0) == 0;
       folder = folder.parent_path()) {
    std::filesystem::permissions(
        folder, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
  }
}

// Puts the kind at path; a denied file holds content and has mode 0.
inline void MakeUnreadable(EUnreadable kind, const std::string& path,
                           const std::string& content = "<points/>") {
  switch (kind) {
    case EUnreadable::kDenied:
      std::ofstream(path, std::ios::binary) << content;
      std::filesystem::permissions(path, std::filesystem::perms::none);
      OpenFoldersOnTheWay(path);
      break;
    case EUnreadable::kLinkLoop:
      std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
      break;
    case EUnreadable::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The socket's file stays after its descriptor is closed.
      const bool bound =
          fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);
      if (!bound) throw std::runtime_error("cannot bind a socket at " + path);
      break;
    }
    case EUnreadable::kFifo:
      if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO at " + path);
      break;
    case EUnreadable::kMissing:
      break;
    case EUnreadable::kFolder:
      std::filesystem::create_directory(path);
      break;
  }
}

// While it lives, a process running as root acts as "nobody" (uid and gid
// 65534) towards files; any other user stays as it is, since a file of mode 0
// refuses it already. Every thread of the process changes with it.
class CNobodyScope {
 public:
  CNobodyScope() {
    if (::geteuid() != 0) return;
    m_group = ::getegid();
    if (::setegid(kNobody) != 0) {
      m_failure = std::string("setegid: ") + std::strerror(errno);
      return;
    }
    if (::seteuid(kNobody) != 0) {
      m_failure = std::string("seteuid: ") + std::strerror(errno);
      static_cast<void>(::setegid(m_group));
      return;
    }
    m_switched = true;
  }
  ~CNobodyScope() {
    if (!m_switched) return;
    // The saved user is root: the way back is open.
    if (::seteuid(0) != 0 || ::setegid(m_group) != 0) std::abort();
  }
  CNobodyScope(const CNobodyScope&) = delete;
  CNobodyScope& operator=(const CNobodyScope&) = delete;

  // Why permissions cannot be made to apply; empty when they do.
  const std::string& Failure() const { return m_failure; }

 private:
  static constexpr uid_t kNobody = 65534;
  gid_t m_group = 0;
  bool m_switched = false;
  std::string m_failure;
};
