// Many HTTP GETs at once, all driven by one thread of their own through
// libcurl's multi interface: a server that is silent or drips its answer
// holds back only its own transfer, however many there are.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reception/CurlGet.h"

typedef void CURLM;

class CCurlTransfers {
 public:
  using CId = std::uint64_t;
  // How a GET ended: its answer, whatever the status, when failure is null;
  // otherwise the failure, a CWin32Exception with a transfer error code.
  using CDone = std::function<void(CHttpAnswer answer, std::exception_ptr failure)>;

  // Each transfer has the time-outs and the size cap of CCurlGet. Throws
  // CWin32Exception (ERROR_INTERNET_OUT_OF_HANDLES) when libcurl cannot
  // start, std::system_error when the thread cannot.
  explicit CCurlTransfers(const CCurlTimeouts& timeouts = {});
  // Abandons every transfer and ends the thread; once this returns no done
  // runs any more.
  ~CCurlTransfers();
  CCurlTransfers(const CCurlTransfers&) = delete;
  CCurlTransfers& operator=(const CCurlTransfers&) = delete;

  // Starts a GET of url at once. done is called once on the transfers'
  // thread when it has ended (never within Begin), unless it is abandoned
  // first. Throws CWin32Exception when no handle can be made for it.
  CId Begin(const std::string& url, CDone done);
  // Ends the transfer at once: its connection is closed and what it brought
  // is dropped. Its done is not called afterwards, except by a call already
  // under way. An unknown or finished transfer is ignored. Never waits for
  // the thread.
  void Abandon(CId id);
  // Transfers begun and not yet ended or abandoned.
  std::size_t GetCount() const;

 private:
  struct CTransfer {
    CId id;
    CCurlGet get;
    CDone done;
  };
  void Run();
  // On the thread: hands over the transfers begun and drops those abandoned.
  void TakeChanges();
  void Finish(std::unique_ptr<CTransfer> transfer, int result);

  CCurlTimeouts m_timeouts;
  CURLM* m_multi = nullptr;
  mutable std::mutex m_mutex;
  // Guarded by m_mutex.
  CId m_lastId = 0;
  bool m_stop = false;
  std::vector<std::unique_ptr<CTransfer>> m_begun;  // not yet on the multi handle
  std::vector<CId> m_abandoned;                     // on it, to be taken off
  std::unordered_set<CId> m_live;                   // begun, not ended nor abandoned
  // The thread's own: the transfers on the multi handle.
  std::unordered_map<CId, std::unique_ptr<CTransfer>> m_running;
  std::thread m_thread;
};
