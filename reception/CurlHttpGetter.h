// HTTP GET through libcurl, with time-outs so that a silent server cannot hang
// the program.
#pragma once

#include <stop_token>

#include "reception/CurlGet.h"
#include "reception/HttpGetter.h"

typedef void CURLM;

class CCurlHttpGetter : public CHttpGetter {
 public:
  // Throws CWin32Exception (ERROR_INTERNET_OUT_OF_HANDLES) when libcurl
  // cannot start.
  explicit CCurlHttpGetter(const CCurlTimeouts& timeouts = {});
  ~CCurlHttpGetter() override;
  CCurlHttpGetter(const CCurlHttpGetter&) = delete;
  CCurlHttpGetter& operator=(const CCurlHttpGetter&) = delete;

  CHttpAnswer Get(const std::string& url) override { return Get(url, {}); }
  // Get that gives up at once when stop is requested (from any thread),
  // throwing CWin32Exception (ERROR_INTERNET_OPERATION_CANCELLED).
  CHttpAnswer Get(const std::string& url, std::stop_token stop);

 private:
  // The transfer's result, run on the multi handle: its wait is one that a
  // stop request can wake.
  int Perform(const std::stop_token& stop);

  CCurlGet m_get;
  CURLM* m_multi = nullptr;
};
