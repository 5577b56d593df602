/*
 * Fetches one url on the calling thread. A new transport begins the transfer, and its done stores
 * the result under a mutex and wakes the caller. The caller waits for that result or for stop,
 * then returns the body's bytes or rethrows the transfer's exception.
 */
#include "mapview/MapImageTransport.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

std::string FetchOverTransport(const CMapImageTransportFactory& transport, const std::string& url,
                               std::stop_token stop) {
  struct CWait {
    std::mutex mutex;
    std::condition_variable_any ended;
    std::optional<CMapImageTransport::CResult> result;
  };
  // Done holds its own shared pointer to this state, so a done that runs after this returns still
  // has valid state.
  const auto wait = std::make_shared<CWait>();
  std::unique_ptr<CMapImageTransport> own = transport ? transport() : nullptr;
  if (!own) throw std::runtime_error("No HTTP transport");
  own->Begin(url, [wait](CMapImageTransport::CResult result) {
    std::lock_guard lock(wait->mutex);
    wait->result = std::move(result);
    wait->ended.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  // A stop ends the wait, and the transport going ends the transfer.
  if (!wait->ended.wait(lock, stop, [&wait] { return wait->result.has_value(); })) {
    throw std::runtime_error("Map image transfer abandoned");
  }
  if (auto* failure = std::get_if<std::exception_ptr>(&*wait->result)) {
    std::rethrow_exception(*failure);
  }
  return std::move(std::get<CMapImageBody>(*wait->result).bytes);
}
