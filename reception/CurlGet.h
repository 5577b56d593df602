// One libcurl GET as the program makes them, whichever way it is driven: the
// time-outs that keep a silent server from hanging the program, the cap on
// an answer's size, and libcurl's results as transfer error codes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "reception/HttpGetter.h"

typedef void CURL;
struct curl_slist;

struct CCurlTimeouts {
  std::chrono::milliseconds connect{30000};
  // The transfer is abandoned when it moves fewer than lowSpeedBytes bytes a
  // second for lowSpeedTime, including the wait for the answer to begin.
  std::chrono::seconds lowSpeedTime{30};
  long lowSpeedBytes = 1;
  // The whole transfer, redirects included; zero for no limit.
  std::chrono::milliseconds total{0};
};

// An answer longer than this is abandoned as a failed transfer: the server's
// bytes must not be able to exhaust memory. Message lines are short, so this
// leaves room for hundreds of thousands of them.
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// A libcurl easy handle set up for GETs: never from a cache nor into one,
// redirects followed within http and https, the time-outs and the size cap.
// The answer's body collects in the handle's own buffer.
class CCurlGet {
 public:
  // Throws CWin32Exception (ERROR_INTERNET_OUT_OF_HANDLES) when libcurl
  // cannot start.
  explicit CCurlGet(const CCurlTimeouts& timeouts);
  ~CCurlGet();
  CCurlGet(const CCurlGet&) = delete;
  CCurlGet& operator=(const CCurlGet&) = delete;

  CURL* Handle() const { return m_curl; }
  // Readies the handle for a GET of url with an empty body.
  void Prepare(const std::string& url);
  // The answer of a transfer that ended with libcurl's result, its body
  // taken from the handle. Throws CWin32Exception with the transfer error
  // code for a failed transfer.
  CHttpAnswer TakeAnswer(int result);
  // Drops what a transfer given up on brought.
  void Forget() { std::string().swap(m_body); }

  // Asked, on the thread driving the transfer, before each piece of the body
  // is kept, with the bytes kept so far, the piece's size and the body's
  // declared length (0 when unknown or over the cap): false pauses
  // the transfer (CURL_WRITEFUNC_PAUSE), and libcurl offers the same piece
  // again once it is resumed. Unset, every piece is kept.
  using CAdmit = std::function<bool(std::size_t kept, std::size_t bytes, std::size_t declared)>;
  void SetAdmit(CAdmit admit) { m_admit = std::move(admit); }

 private:
  static size_t AppendBody(char* data, size_t size, size_t count, void* target);

  CURL* m_curl = nullptr;
  curl_slist* m_headers = nullptr;
  std::string m_body;
  CAdmit m_admit;
};

// False when libcurl's global state could not be set up.
bool CurlReady();
