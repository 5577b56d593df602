// An open file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

// Move-only owner of a descriptor, -1 meaning none; declaring the move constructor leaves copying
// deleted.
class CDescriptor {
 public:
  explicit CDescriptor(int fd = -1) : m_fd(fd) {}
  CDescriptor(CDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  CDescriptor& operator=(CDescriptor&& other) noexcept {
    // Without the self check, Reset would close the descriptor being kept.
    if (this != &other) {
      Reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~CDescriptor() { Reset(); }
  int Get() const { return m_fd; }
  // After Release the caller owns and must close it.
  int Release() { return std::exchange(m_fd, -1); }

 private:
  void Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int m_fd;
};
