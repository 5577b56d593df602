// The network underneath remote map images: many transfers at once, each
// ending on its own, so that a server that is silent or drips its answer
// holds back only its own image.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

// The bytes of an image that came, and what keeps them counted against the
// transport's limit on the bytes it holds until the last copy of hold is
// dropped (null for a transport without one).
struct CMapImageBody {
  std::string bytes;
  std::shared_ptr<void> hold;
};

class CMapImageTransport {
 public:
  using CId = std::uint64_t;
  // How a transfer ended: the bytes of the image, or an exception whose text
  // says why they did not come (an HTTP status other than 200 is one).
  using CResult = std::variant<CMapImageBody, std::exception_ptr>;
  using CDone = std::function<void(CResult result)>;

  // Ends every transfer; once it returns, no done runs any more.
  virtual ~CMapImageTransport() = default;
  // Starts fetching url at once, however many transfers run. done is called
  // once when it has ended, on a thread of the transport's (never within
  // Begin), unless it is abandoned first. Throws when it cannot be started.
  virtual CId Begin(const std::string& url, CDone done) = 0;
  // Gives the transfer up at once, keeping nothing of it; its done is not
  // called afterwards except by a call already under way. Never waits for
  // a done.
  virtual void Abandon(CId id) = 0;
};

// Makes the transport when the first remote image is asked for.
using CMapImageTransportFactory = std::function<std::unique_ptr<CMapImageTransport>()>;

// Fetches on the calling thread through a transport of its own for each
// fetch: for a map image wanted at once, apart from its tiles.
std::string FetchOverTransport(const CMapImageTransportFactory& transport, const std::string& url,
                               std::stop_token stop);
