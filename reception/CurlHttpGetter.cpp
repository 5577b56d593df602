#include "reception/CurlHttpGetter.h"

#include <curl/curl.h>

#include "reception/InternetError.h"

CCurlHttpGetter::CCurlHttpGetter(const CCurlTimeouts& timeouts) : m_get(timeouts) {
  if (!(m_multi = curl_multi_init())) throw MakeInternetException(kErrorInternetOutOfHandles);
}

CCurlHttpGetter::~CCurlHttpGetter() { curl_multi_cleanup(m_multi); }

int CCurlHttpGetter::Perform(const std::stop_token& stop) {
  CURL* const curl = m_get.Handle();
  if (curl_multi_add_handle(m_multi, curl) != CURLM_OK) {
    throw MakeInternetException(kErrorInternetInternalError);
  }
  struct CRemoveOnExit {
    CURLM* multi;
    CURL* easy;
    ~CRemoveOnExit() { curl_multi_remove_handle(multi, easy); }
  } added{m_multi, curl};
  // Runs on the thread that asks for the stop; a wake-up that comes while
  // no wait is under way ends the next one at once.
  const std::stop_callback wake(stop, [this] { curl_multi_wakeup(m_multi); });
  for (;;) {
    if (stop.stop_requested()) throw MakeInternetException(kErrorInternetOperationCancelled);
    int running = 0;
    if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
      throw MakeInternetException(kErrorInternetInternalError);
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
        return message->data.result;
      }
    }
    if (running == 0) throw MakeInternetException(kErrorInternetInternalError);
    // The time-outs are the handle's own; this wait ends early for them.
    if (curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      throw MakeInternetException(kErrorInternetInternalError);
    }
  }
}

CHttpAnswer CCurlHttpGetter::Get(const std::string& url, std::stop_token stop) {
  m_get.Prepare(url);
  int result = 0;
  try {
    result = Perform(stop);
  } catch (...) {
    m_get.Forget();
    throw;
  }
  return m_get.TakeAnswer(result);
}
