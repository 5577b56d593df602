#include "reception/CurlTransfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "reception/InternetError.h"

CCurlTransfers::CCurlTransfers(const CCurlTimeouts& timeouts) : m_timeouts(timeouts) {
  if (!CurlReady() || !(m_multi = curl_multi_init())) {
    throw MakeInternetException(kErrorInternetOutOfHandles);
  }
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
  curl_multi_cleanup(m_multi);
}

CCurlTransfers::CId CCurlTransfers::Begin(const std::string& url, CDone done) {
  std::unique_ptr<CTransfer> transfer(new CTransfer{0, CCurlGet(m_timeouts), std::move(done)});
  transfer->get.Prepare(url);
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
    m_running.erase(found);
  }
  for (std::unique_ptr<CTransfer>& transfer : begun) {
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
  {
    std::lock_guard lock(m_mutex);
    // Abandoned as it ended: nobody wants it any more.
    if (m_live.erase(transfer->id) == 0) return;
  }
  try {
    transfer->done(std::move(answer), failure);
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
    // The handles' own time-outs end this wait early; a new transfer, an
    // abandoned one or the stop wake it at once.
    curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
  }
  for (auto& entry : m_running) curl_multi_remove_handle(m_multi, entry.second->get.Handle());
  m_running.clear();
  std::lock_guard lock(m_mutex);
  m_begun.clear();
  m_live.clear();
}
