#include "app/HttpMapImageTransport.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "reception/CurlTransfers.h"

namespace {

CCurlTimeouts MapImageTimeouts() {
  CCurlTimeouts timeouts;
  timeouts.total = kMapImageTransferLimit;
  return timeouts;
}

// Its own transfers, apart from the getter through which the interface
// thread may be receiving messages.
class CHttpMapImageTransport final : public CMapImageTransport {
 public:
  CHttpMapImageTransport() : m_transfers(MapImageTimeouts()) {}

  CId Begin(const std::string& url, CDone done) override {
    return m_transfers.Begin(
        url, [done = std::move(done)](CHttpAnswer answer, std::exception_ptr failure) {
          if (failure) return done(failure);
          if (answer.status != 200) {
            return done(std::make_exception_ptr(
                std::runtime_error("HTTP Status " + std::to_string(answer.status))));
          }
          done(std::move(answer.body));
        });
  }
  void Abandon(CId id) override { m_transfers.Abandon(id); }

 private:
  CCurlTransfers m_transfers;
};

}  // namespace

std::unique_ptr<CMapImageTransport> MakeHttpMapImageTransport() {
  return std::make_unique<CHttpMapImageTransport>();
}
