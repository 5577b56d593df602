#include "reception/CurlTransfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "reception/InternetError.h"

namespace {

// Keeps a handed-over body counted until the last copy of it is dropped.
template <typename Budget>
struct CHold {
  explicit CHold(std::shared_ptr<Budget> counted) : budget(std::move(counted)) {}
  ~CHold() { budget->Release(bytes); }
  CHold(const CHold&) = delete;
  CHold& operator=(const CHold&) = delete;
  std::shared_ptr<Budget> budget;
  std::size_t bytes = 0;  // set under the budget's lock as it is handed over
};

}  // namespace

void CCurlTransfers::CBudget::Release(std::size_t bytes) {
  std::lock_guard lock(mutex);
  handed -= bytes;
  // Waiting transfers may fit now.
  if (wake) curl_multi_wakeup(wake);
}

CCurlTransfers::CCurlTransfers(const CCurlTimeouts& timeouts, std::size_t bodyLimit)
    : m_timeouts(timeouts), m_bodyLimit(bodyLimit) {
  if (!CurlReady() || !(m_multi = curl_multi_init())) {
    throw MakeInternetException(kErrorInternetOutOfHandles);
  }
  // Each transfer on a connection of its own: streams of one HTTP/2
  // connection share its flow window, which paused ones could fill, holding
  // back the transfer that may go on.
  curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  m_budget->wake = m_multi;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (...) {
    curl_multi_cleanup(m_multi);
    throw;
  }
}

CCurlTransfers::~CCurlTransfers() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  curl_multi_wakeup(m_multi);
  m_thread.join();
  {
    // Holds dropped from now on wake nothing.
    std::lock_guard lock(m_budget->mutex);
    m_budget->wake = nullptr;
  }
  curl_multi_cleanup(m_multi);
}

CCurlTransfers::CId CCurlTransfers::Begin(const std::string& url, CDone done) {
  CCurlTimeouts timeouts = m_timeouts;
  if (m_bodyLimit != 0) {
    // libcurl's clocks run on while a transfer is paused: these are kept
    // here, counting only the time it ran.
    timeouts.total = {};
    timeouts.lowSpeedTime = {};
  }
  std::unique_ptr<CTransfer> transfer(new CTransfer{0, CCurlGet(timeouts), std::move(done)});
  transfer->get.Prepare(url);
  if (m_bodyLimit != 0) {
    CTransfer* const admitted = transfer.get();
    transfer->get.SetAdmit(
        [this, admitted](std::size_t kept, std::size_t bytes, std::size_t declared) {
          return Admit(*admitted, kept, bytes, declared);
        });
  }
  CId id = 0;
  {
    std::lock_guard lock(m_mutex);
    id = transfer->id = ++m_lastId;
    m_begun.push_back(std::move(transfer));
    m_live.insert(id);
  }
  curl_multi_wakeup(m_multi);
  return id;
}

void CCurlTransfers::Abandon(CId id) {
  std::unique_ptr<CTransfer> dropped;
  {
    std::lock_guard lock(m_mutex);
    if (m_live.erase(id) == 0) return;
    const auto begun = std::find_if(m_begun.begin(), m_begun.end(),
                                    [id](const auto& transfer) { return transfer->id == id; });
    if (begun != m_begun.end()) {
      // Not on the multi handle yet: nothing to wake the thread for.
      dropped = std::move(*begun);
      m_begun.erase(begun);
      return;
    }
    m_abandoned.push_back(id);
  }
  curl_multi_wakeup(m_multi);
}

std::size_t CCurlTransfers::GetCount() const {
  std::lock_guard lock(m_mutex);
  return m_live.size();
}

std::size_t CCurlTransfers::GetHeldBytes() const {
  std::lock_guard lock(m_budget->mutex);
  return m_budget->flowing + m_budget->handed;
}

bool CCurlTransfers::Leads(const CTransfer& transfer) const {
  for (const auto& entry : m_running) {
    const CTransfer& other = *entry.second;
    if (other.counted > transfer.counted ||
        (other.counted == transfer.counted && other.id < transfer.id)) {
      return false;
    }
  }
  return true;
}

bool CCurlTransfers::MayGrow(const CTransfer& transfer, std::size_t total) const {
  if (total <= transfer.counted || total <= kSmallBodyBytes) return true;
  const CBudget& budget = *m_budget;
  const std::size_t held = budget.flowing + budget.handed;
  const std::size_t more = total - transfer.counted;
  if (held <= m_bodyLimit && more <= m_bodyLimit - held) return true;
  // Past the limit only while every byte held is on its way: the bodies
  // handed over drain by themselves, these only by ending.
  return budget.handed == 0 && Leads(transfer);
}

bool CCurlTransfers::Admit(CTransfer& transfer, std::size_t kept, std::size_t bytes,
                           std::size_t declared) {
  // A body of a declared length counts whole from its first piece: those
  // that go on are sure to end, and the rest wait holding nothing.
  const std::size_t total = std::max(kept + bytes, declared);
  std::lock_guard lock(m_budget->mutex);
  if (!MayGrow(transfer, total)) {
    if (!transfer.paused) transfer.ran += CClock::now() - transfer.since;
    transfer.paused = true;
    transfer.refused = total;
    return false;
  }
  if (total > transfer.counted) {
    m_budget->flowing += total - transfer.counted;
    transfer.counted = total;
  }
  transfer.windowBytes += bytes;
  return true;
}

void CCurlTransfers::Drop(CTransfer& transfer) {
  std::lock_guard lock(m_budget->mutex);
  m_budget->flowing -= transfer.counted;
  transfer.counted = 0;
}

void CCurlTransfers::ResumeWaiting() {
  std::vector<CTransfer*> waiting;
  for (auto& entry : m_running) {
    if (entry.second->paused) waiting.push_back(entry.second.get());
  }
  std::sort(waiting.begin(), waiting.end(),
            [](const CTransfer* a, const CTransfer* b) { return a->id < b->id; });
  for (CTransfer* transfer : waiting) {
    {
      std::lock_guard lock(m_budget->mutex);
      if (!MayGrow(*transfer, transfer->refused)) continue;
    }
    transfer->paused = false;
    transfer->since = CClock::now();
    // libcurl offers the refused piece again, perhaps at once, to Admit.
    curl_easy_pause(transfer->get.Handle(), CURLPAUSE_CONT);
  }
}

void CCurlTransfers::EndTimedOut() {
  const CClock::time_point now = CClock::now();
  std::vector<CId> ended;
  for (auto& entry : m_running) {
    CTransfer& transfer = *entry.second;
    if (transfer.paused) continue;
    const CClock::duration ran = transfer.ran + (now - transfer.since);
    if (m_timeouts.total.count() > 0 && ran >= m_timeouts.total) {
      ended.push_back(transfer.id);
      continue;
    }
    if (m_timeouts.lowSpeedTime.count() <= 0) continue;
    // The speed over each second run, as libcurl's low-speed check.
    const CClock::duration window = ran - transfer.windowStart;
    if (window >= std::chrono::seconds(1)) {
      const double seconds = std::chrono::duration<double>(window).count();
      const bool slow = static_cast<double>(transfer.windowBytes) <
                        static_cast<double>(m_timeouts.lowSpeedBytes) * seconds;
      if (slow && !transfer.slow) transfer.slowSince = transfer.windowStart;
      transfer.slow = slow;
      transfer.windowStart = ran;
      transfer.windowBytes = 0;
    }
    if (transfer.slow && ran - transfer.slowSince >= m_timeouts.lowSpeedTime) {
      ended.push_back(transfer.id);
    }
  }
  for (const CId id : ended) {
    const auto found = m_running.find(id);
    curl_multi_remove_handle(m_multi, found->second->get.Handle());
    std::unique_ptr<CTransfer> transfer = std::move(found->second);
    m_running.erase(found);
    Finish(std::move(transfer), CURLE_OPERATION_TIMEDOUT);
  }
}

void CCurlTransfers::TakeChanges() {
  std::vector<std::unique_ptr<CTransfer>> begun;
  std::vector<CId> abandoned;
  {
    std::lock_guard lock(m_mutex);
    begun.swap(m_begun);
    abandoned.swap(m_abandoned);
  }
  for (const CId id : abandoned) {
    const auto found = m_running.find(id);
    if (found == m_running.end()) continue;
    curl_multi_remove_handle(m_multi, found->second->get.Handle());
    Drop(*found->second);
    m_running.erase(found);
  }
  for (std::unique_ptr<CTransfer>& transfer : begun) {
    transfer->since = CClock::now();
    if (curl_multi_add_handle(m_multi, transfer->get.Handle()) != CURLM_OK) {
      Finish(std::move(transfer), CURLE_FAILED_INIT);
      continue;
    }
    const CId id = transfer->id;
    m_running.emplace(id, std::move(transfer));
  }
}

void CCurlTransfers::Finish(std::unique_ptr<CTransfer> transfer, int result) {
  CHttpAnswer answer;
  std::exception_ptr failure;
  try {
    answer = transfer->get.TakeAnswer(result);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // The body stays counted, handed over, until its hold is dropped.
  std::shared_ptr<void> hold;
  if (!failure && m_bodyLimit != 0) {
    try {
      hold = std::make_shared<CHold<CBudget>>(m_budget);
    } catch (const std::bad_alloc&) {
      failure = std::current_exception();
    }
  }
  if (hold) {
    std::lock_guard lock(m_budget->mutex);
    m_budget->flowing -= transfer->counted;
    m_budget->handed += transfer->counted;
    static_cast<CHold<CBudget>*>(hold.get())->bytes = transfer->counted;
    transfer->counted = 0;
  } else {
    Drop(*transfer);
  }
  {
    std::lock_guard lock(m_mutex);
    // Abandoned as it ended: nobody wants it any more.
    if (m_live.erase(transfer->id) == 0) return;
  }
  try {
    transfer->done(std::move(answer), failure, std::move(hold));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QlFolvane: a transfer's end could not be handled: %s\n", e.what());
  }
}

void CCurlTransfers::Run() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) break;
    }
    TakeChanges();
    if (m_bodyLimit != 0) ResumeWaiting();
    int running = 0;
    const CURLMcode performed = curl_multi_perform(m_multi, &running);
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* const easy = message->easy_handle;
      const int result = message->data.result;
      const auto found =
          std::find_if(m_running.begin(), m_running.end(),
                       [easy](const auto& entry) { return entry.second->get.Handle() == easy; });
      curl_multi_remove_handle(m_multi, easy);
      if (found == m_running.end()) continue;
      std::unique_ptr<CTransfer> transfer = std::move(found->second);
      m_running.erase(found);
      Finish(std::move(transfer), result);
    }
    if (performed != CURLM_OK) {
      // The multi handle itself failed: every transfer on it ends so.
      for (auto& entry : m_running) curl_multi_remove_handle(m_multi, entry.second->get.Handle());
      std::unordered_map<CId, std::unique_ptr<CTransfer>> failed = std::move(m_running);
      m_running.clear();
      for (auto& entry : failed) Finish(std::move(entry.second), CURLE_FAILED_INIT);
    }
    if (m_bodyLimit != 0) EndTimedOut();
    // The handles' own time-outs end this wait early; a new transfer, an
    // abandoned one, a dropped hold or the stop wake it at once. The
    // time-outs kept here are looked at often enough.
    const bool clocked = m_bodyLimit != 0 && !m_running.empty();
    curl_multi_poll(m_multi, nullptr, 0, clocked ? 100 : 1000, nullptr);
  }
  for (auto& entry : m_running) {
    curl_multi_remove_handle(m_multi, entry.second->get.Handle());
    Drop(*entry.second);
  }
  m_running.clear();
  std::lock_guard lock(m_mutex);
  m_begun.clear();
  m_live.clear();
}
