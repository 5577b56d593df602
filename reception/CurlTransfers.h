// Many HTTP GETs at once, all driven by one thread of their own through
// libcurl's multi interface: a server that is silent or drips its answer
// holds back only its own transfer, however many there are.
#pragma once

#include <chrono>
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
  // With a body limit, hold keeps the answer's body counted against it until
  // the last copy of hold is dropped (from any thread, even after the
  // transfers are gone); otherwise it is null.
  using CDone = std::function<void(CHttpAnswer answer, std::exception_ptr failure,
                                   std::shared_ptr<void> hold)>;

  // Each transfer has the time-outs and the size cap of CCurlGet. With a
  // bodyLimit, the bodies on their way (one of a declared length counted
  // whole from its first byte) and those whose hold is still kept take at
  // most that many bytes together, but for one body: a transfer that would
  // pass it waits, paused, until held bytes are dropped. A body within
  // kSmallBodyBytes never waits, and while no hold is kept the transfer
  // holding the most (the oldest of equals) goes on past the limit, so the
  // bytes always drain. Time spent waiting counts towards neither time-out.
  // Throws CWin32Exception (ERROR_INTERNET_OUT_OF_HANDLES) when libcurl
  // cannot start, std::system_error when the thread cannot.
  explicit CCurlTransfers(const CCurlTimeouts& timeouts = {}, std::size_t bodyLimit = 0);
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
  // Body bytes on their way and handed over with a hold still kept.
  std::size_t GetHeldBytes() const;

  // A body up to this size never waits for the body limit.
  static constexpr std::size_t kSmallBodyBytes = 1u << 20;

 private:
  using CClock = std::chrono::steady_clock;
  // The body bytes counted against the limit; shared with the holds, which
  // may outlive this.
  struct CBudget {
    std::mutex mutex;
    // Guarded by mutex.
    CURLM* wake = nullptr;    // the multi handle while it is there
    std::size_t flowing = 0;  // bodies on their way
    std::size_t handed = 0;   // handed over, hold kept
    void Release(std::size_t bytes);
  };
  struct CTransfer {
    CId id;
    CCurlGet get;
    CDone done;
    // The thread's own, with a body limit: its bytes counted as flowing,
    // whether it is paused for the limit and the total it was refused, and
    // the time it has run unpaused, for the time-outs kept here instead of
    // by libcurl.
    std::size_t counted = 0;
    bool paused = false;
    std::size_t refused = 0;
    CClock::duration ran{};
    CClock::time_point since{};  // when it last began or resumed
    CClock::duration windowStart{};
    std::size_t windowBytes = 0;
    bool slow = false;
    CClock::duration slowSince{};
  };
  void Run();
  // On the thread: hands over the transfers begun and drops those abandoned.
  void TakeChanges();
  void Finish(std::unique_ptr<CTransfer> transfer, int result);
  // On the thread, with a body limit.
  bool Admit(CTransfer& transfer, std::size_t kept, std::size_t bytes, std::size_t declared);
  // With the budget's lock held.
  // Whether the transfer may count total body bytes.
  bool MayGrow(const CTransfer& transfer, std::size_t total) const;
  bool Leads(const CTransfer& transfer) const;
  void ResumeWaiting();
  void EndTimedOut();
  void Drop(CTransfer& transfer);

  CCurlTimeouts m_timeouts;
  const std::size_t m_bodyLimit;
  const std::shared_ptr<CBudget> m_budget = std::make_shared<CBudget>();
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
