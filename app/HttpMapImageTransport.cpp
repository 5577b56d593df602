/*
 * Builds the map-image transport on CCurlTransfers with the limits declared with it, and turns
 * each finished transfer into either a failure or the body for the caller's callback.
 */
#include "app/HttpMapImageTransport.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "reception/CurlTransfers.h"

namespace {

// Only the total time is limited here; the other time-outs keep the defaults of CCurlTimeouts.
CCurlTimeouts MapImageTimeouts() {
  CCurlTimeouts timeouts;
  timeouts.total = kMapImageTransferLimit;
  return timeouts;
}

// Its own transfers, apart from the getter through which the interface
// thread may be receiving messages.
class CHttpMapImageTransport final : public CMapImageTransport {
 public:
  CHttpMapImageTransport() : m_transfers(MapImageTimeouts(), kMapImageBodyLimit) {}

  // A status of 404, for example, reaches done as std::runtime_error "HTTP Status 404"; a 200
  // hands over the body together with hold, so whatever hold keeps stays with the body.
  CId Begin(const std::string& url, CDone done) override {
    return m_transfers.Begin(
        url, [done = std::move(done)](CHttpAnswer answer, std::exception_ptr failure,
                                      std::shared_ptr<void> hold) {
          if (failure) return done(failure);
          if (answer.status != 200) {
            return done(std::make_exception_ptr(
                std::runtime_error("HTTP Status " + std::to_string(answer.status))));
          }
          done(CMapImageBody{std::move(answer.body), std::move(hold)});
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
