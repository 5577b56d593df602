/*
 * Wraps a libcurl easy handle for GETs. The constructor sets headers, protocols, time-outs and the
 * size cap, and points the write callback at this object. For each transfer, Prepare empties the
 * body and sets the URL; AppendBody then collects the pieces libcurl delivers. TakeAnswer moves
 * the body out and turns libcurl's result into an exception or an HTTP status.
 */
#include "reception/CurlGet.h"

#include <curl/curl.h>

#include <cstdint>
#include <new>
#include <utility>

#include "reception/InternetError.h"

// libcurl turns a short count into a write error, which ends the transfer.
size_t CCurlGet::AppendBody(char* data, size_t size, size_t count, void* target) {
  auto& get = *static_cast<CCurlGet*>(target);
  std::string& body = get.m_body;
  const size_t bytes = size * count;
  // Checked by subtraction so no sum can overflow; body.size() never exceeds kMaxAnswerBytes,
  // because only pieces that fit in the remainder are appended.
  if (bytes > kMaxAnswerBytes - body.size()) return 0;
  std::size_t declared = 0;
  if (get.m_admit) {
    curl_off_t length = -1;
    // Starts at -1, so an unknown length leaves declared at 0.
    curl_easy_getinfo(get.m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::size_t>(length) <= kMaxAnswerBytes) {
      declared = static_cast<std::size_t>(length);
    }
    if (!get.m_admit(body.size(), bytes, declared)) return CURL_WRITEFUNC_PAUSE;
  }
  try {
    // Counted whole at once, so it takes its length, not the double that
    // growing piece by piece may leave it.
    if (declared != 0 && body.empty()) body.reserve(declared);
    body.append(data, bytes);
    return bytes;
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a short count that ends the transfer, so bad_alloc never
    // propagates out through libcurl.
    return 0;
  }
}

namespace {

template <typename T>
void SetOption(CURL* curl, CURLoption option, T value) {
  // Every option failure becomes the same internal error, so the constructor and Prepare throw one
  // kind of exception.
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) {
    throw MakeInternetException(kErrorInternetInternalError);
  }
}

// The transfer error code for a libcurl result.
uint32_t InternetErrorFromCurl(CURLcode code) {
  // Unlisted codes fall to the internal error: for example, CURLE_TOO_MANY_REDIRECTS after the ten
  // redirects allowed below.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kErrorInternetUnrecognizedScheme;
    case CURLE_URL_MALFORMAT:
      return kErrorInternetInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return kErrorInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return kErrorInternetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrorInternetTimeout;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR:
      return kErrorInternetConnectionAborted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return kErrorInternetConnectionReset;
    case CURLE_PEER_FAILED_VERIFICATION:
      return kErrorInternetSecCertErrors;
    case CURLE_SSL_CACERT_BADFILE:
      return kErrorInternetInvalidCa;
    default:
      return kErrorInternetInternalError;
  }
}

}  // namespace

// libcurl's global state is set up once for the process and never torn down:
// other threads may still hold handles at exit.
bool CurlReady() {
  // A function-local static is initialised once, even when first calls race; a failed init is
  // remembered and never retried.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

CCurlGet::CCurlGet(const CCurlTimeouts& timeouts) {
  // A null handle throws before the try, so nothing needs freeing there.
  if (!CurlReady() || !(m_curl = curl_easy_init())) {
    throw MakeInternetException(kErrorInternetOutOfHandles);
  }
  try {
    // Never answered from a cache nor stored in one.
    for (const char* header : {"Pragma: no-cache", "Cache-Control: no-cache"}) {
      // On failure curl_slist_append returns null and leaves the old list intact, so m_headers
      // changes only on success and the catch can free what was built.
      curl_slist* grown = curl_slist_append(m_headers, header);
      if (!grown) throw MakeInternetException(kErrorInternetOutOfHandles);
      m_headers = grown;
    }
    SetOption(m_curl, CURLOPT_HTTPHEADER, m_headers);
    SetOption(m_curl, CURLOPT_USERAGENT, "QuorLumoFolvane");
    SetOption(m_curl, CURLOPT_HTTPGET, 1L);
    SetOption(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(m_curl, CURLOPT_MAXREDIRS, 10L);
    SetOption(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, since handles may be driven on any
    // thread.
    SetOption(m_curl, CURLOPT_NOSIGNAL, 1L);
    SetOption(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    SetOption(m_curl, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytes);
    SetOption(m_curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedTime.count()));
    SetOption(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    // A declared length over the limit fails before any of the body comes.
    SetOption(m_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    SetOption(m_curl, CURLOPT_WRITEFUNCTION, &AppendBody);
    SetOption(m_curl, CURLOPT_WRITEDATA, static_cast<void*>(this));
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the handle and header list are
    // freed here.
    curl_slist_free_all(m_headers);
    curl_easy_cleanup(m_curl);
    throw;
  }
}

CCurlGet::~CCurlGet() {
  // The handle goes first, because it still refers to the header list given as CURLOPT_HTTPHEADER.
  curl_easy_cleanup(m_curl);
  curl_slist_free_all(m_headers);
}

void CCurlGet::Prepare(const std::string& url) {
  m_body.clear();
  SetOption(m_curl, CURLOPT_URL, url.c_str());
}

CHttpAnswer CCurlGet::TakeAnswer(int result) {
  CHttpAnswer answer;
  answer.body = std::move(m_body);
  m_body.clear();
  // The body leaves the handle before the result is checked, so a failed transfer also leaves the
  // buffer empty for the next Prepare.
  if (result != CURLE_OK) {
    throw MakeInternetException(InternetErrorFromCurl(static_cast<CURLcode>(result)));
  }
  if (curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &answer.status) != CURLE_OK) {
    throw MakeInternetException(kErrorInternetInternalError);
  }
  return answer;
}
