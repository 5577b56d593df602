#include "mapview/MapImageTransfers.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

bool IsShortage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

CMapImageTransfers::CMapImageTransfers(CMapImageTransportFactory transport, CMapImageCache& images,
                                       CWorker& worker)
    : m_makeTransport(std::move(transport)),
      m_images(images),
      m_worker(worker),
      m_decodes(std::size_t{kMapImageAllocationLimitMb} << 20,
                [&images] { return images.GetBytes(); }) {}

CMapImageTransfers::~CMapImageTransfers() { Stop(); }

CMapImageTransport& CMapImageTransfers::Transport() {
  if (!m_transport) {
    if (!m_makeTransport) throw std::runtime_error("No HTTP transport");
    m_transport = m_makeTransport();
    if (!m_transport) throw std::runtime_error("No HTTP transport");
  }
  return *m_transport;
}

void CMapImageTransfers::Request(const void* key, const std::string& location, CThreadJob* job) {
  std::lock_guard lock(m_mutex);
  if (m_stopped) return;
  if (const auto found = m_transfers.find(key); found != m_transfers.end()) {
    found->second->waiting.push_back(job);
    return;
  }
  // Looked up under this lock: a transfer that ends meanwhile has either
  // kept its image already or still has the job to hand it to.
  if (std::optional<CLoadedMapImage> kept = m_images.Find(key)) {
    const QImage* image = std::get_if<QImage>(&*kept);
    job->SetImage(image ? CLoadedMapImage(m_decodes.Charged(*image)) : *kept);
    m_worker.Enqueue(job);
    return;
  }
  auto transfer = std::make_shared<CTransfer>(CTransfer{key, location, {job}});
  // Every image asked for is on its way at once, whatever the others do.
  transfer->transport = Transport().Begin(
      location, [this, transfer](auto result) { Arrived(transfer, std::move(result)); });
  m_transfers.emplace(key, std::move(transfer));
}

void CMapImageTransfers::Withdraw(std::span<CThreadJob* const> jobs) {
  std::lock_guard lock(m_mutex);
  std::vector<std::shared_ptr<CTransfer>> deserted;
  for (const auto& entry : m_transfers) {
    std::vector<CThreadJob*>& waiting = entry.second->waiting;
    std::erase_if(waiting, [&jobs](CThreadJob* job) {
      return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
    });
    if (waiting.empty()) deserted.push_back(entry.second);
  }
  for (const std::shared_ptr<CTransfer>& transfer : deserted) Abandon(transfer);
}

bool CMapImageTransfers::IsCurrent(const std::shared_ptr<CTransfer>& transfer) const {
  const auto found = m_transfers.find(transfer->key);
  return !m_stopped && found != m_transfers.end() && found->second == transfer;
}

void CMapImageTransfers::Abandon(const std::shared_ptr<CTransfer>& transfer) {
  // Neither waits for a thread: their late calls find the transfer gone.
  if (transfer->transport != 0 && m_transport) m_transport->Abandon(transfer->transport);
  if (transfer->decode != 0) m_decodes.Abandon(transfer->decode);
  m_transfers.erase(transfer->key);
}

void CMapImageTransfers::Stop() {
  std::unique_ptr<CMapImageTransport> transport;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    while (!m_transfers.empty()) Abandon(std::shared_ptr<CTransfer>(m_transfers.begin()->second));
    transport = std::move(m_transport);
  }
  // Their threads may be waiting for the lock to hand over a late result.
  transport.reset();
  m_decodes.Stop();
}

void CMapImageTransfers::Arrived(const std::shared_ptr<CTransfer>& transfer,
                                 CMapImageTransport::CResult result) {
  std::lock_guard lock(m_mutex);
  if (!IsCurrent(transfer)) return;  // abandoned as it ended
  transfer->transport = 0;
  if (auto* failure = std::get_if<std::exception_ptr>(&result)) {
    std::exception_ptr error;
    try {
      std::rethrow_exception(*failure);
    } catch (const std::exception& e) {
      error = std::make_exception_ptr(
          std::runtime_error("Image File Not Found: " + transfer->location + "\n" + e.what()));
    } catch (...) {
      error = std::make_exception_ptr(
          std::runtime_error("Image File Not Found: " + transfer->location));
    }
    m_transfers.erase(transfer->key);
    Finish(*transfer, error, true);
    return;
  }
  try {
    CMapImageBody& body = std::get<CMapImageBody>(result);
    transfer->decode = m_decodes.Add(
        transfer->location, std::move(body.bytes),
        [this, transfer](CLoadedMapImage loaded) { Decoded(transfer, std::move(loaded)); },
        std::move(body.hold));
  } catch (const std::exception&) {
    // No thread to decode on: the next tile tries again.
    m_transfers.erase(transfer->key);
    Finish(*transfer, std::current_exception(), false);
  }
}

void CMapImageTransfers::Decoded(const std::shared_ptr<CTransfer>& transfer,
                                 CLoadedMapImage loaded) {
  std::lock_guard lock(m_mutex);
  if (!IsCurrent(transfer)) return;  // abandoned as it ended
  m_transfers.erase(transfer->key);
  const auto* error = std::get_if<std::exception_ptr>(&loaded);
  // A shortage may pass: the next tile tries again.
  Finish(*transfer, loaded, !error || !IsShortage(*error));
}

void CMapImageTransfers::Finish(CTransfer& transfer, const CLoadedMapImage& loaded, bool keep) {
  try {
    if (keep) m_images.Put(transfer.key, loaded);
  } catch (const std::bad_alloc&) {
    // Not kept: the next tile fetches it again.
  }
  // The tiles' copy counts towards the decodes' memory until they have
  // drawn it.
  const QImage* image = std::get_if<QImage>(&loaded);
  const CLoadedMapImage handed = image ? CLoadedMapImage(m_decodes.Charged(*image)) : loaded;
  for (CThreadJob* job : transfer.waiting) {
    job->SetImage(handed);
    try {
      m_worker.Enqueue(job);
    } catch (const std::exception& e) {
      // The tile stays hatched until it is drawn anew.
      std::fprintf(stderr, "QlFolvane: a tile could not be queued: %s\n", e.what());
    }
  }
}
