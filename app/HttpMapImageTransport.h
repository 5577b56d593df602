// Map images named by http and https URLs, read through the program's libcurl
// transport: every transfer at once, on one thread.
#pragma once

#include <chrono>
#include <memory>

#include "mapview/MapImageTransport.h"

// The most one image's transfer may take, however steadily its bytes come.
inline constexpr std::chrono::seconds kMapImageTransferLimit{60};

// GETs with the transport's time-outs and size cap and kMapImageTransferLimit.
// A transfer fails with CWin32Exception (12002 past the limit) or, for any
// answer other than 200, std::runtime_error "HTTP Status " + code. Throws
// CWin32Exception when libcurl cannot start, std::system_error when its
// thread cannot.
std::unique_ptr<CMapImageTransport> MakeHttpMapImageTransport();
