// Map images named by http and https URLs, read through the program's libcurl
// transport: every transfer at once, on one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "mapview/MapImageTransport.h"

// The most one image's transfer may take, however steadily its bytes come.
inline constexpr std::chrono::seconds kMapImageTransferLimit{60};
// The most bytes the images on their way and those come and not yet decoded
// take together, but for one image: the transfers past it wait.
inline constexpr std::size_t kMapImageBodyLimit = std::size_t{512} << 20;

// GETs with the transport's time-outs and size cap, kMapImageTransferLimit and
// kMapImageBodyLimit; the time a transfer waits for the latter counts towards
// no time-out.
// A transfer fails with CWin32Exception (12002 past the limit) or, for any
// answer other than 200, std::runtime_error "HTTP Status " + code. Throws
// CWin32Exception when libcurl cannot start, std::system_error when its
// thread cannot.
std::unique_ptr<CMapImageTransport> MakeHttpMapImageTransport();
