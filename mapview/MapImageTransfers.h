// Map images that come over the network. Every image that tiles wait for is
// on its way at once, through the transport, so a slow one holds back only
// the tiles of its own map; what comes is decoded apart from the transfers,
// within a memory limit. The tile worker gets a tile's job once its image is
// here.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapview/MapImage.h"
#include "mapview/MapImageDecodes.h"
#include "mapview/MapImageTransport.h"
#include "mapview/Tile.h"
#include "mapview/Worker.h"

class CMapImageTransfers {
 public:
  // Decoded images and failures go into images, under the key they were
  // asked for; jobs whose image has come are queued at worker. The decodes
  // and the decoded images still waiting for their tiles take at most the
  // allocation limit together with the images kept, but for one decode
  // alone.
  CMapImageTransfers(CMapImageTransportFactory transport, CMapImageCache& images, CWorker& worker);
  // Stop.
  ~CMapImageTransfers();
  CMapImageTransfers(const CMapImageTransfers&) = delete;
  CMapImageTransfers& operator=(const CMapImageTransfers&) = delete;

  // Hands job the image kept under key and queues it at once; when none is
  // kept, the job waits for the image at location, which one transfer fetches
  // for all the jobs that wait for it. Throws when the transfer cannot be
  // started, and then does not keep the job.
  void Request(const void* key, const std::string& location, CThreadJob* job);
  // Once this returns, no transfer queues the jobs. A transfer that no job
  // waits for any more is abandoned at once, its decode too, and nothing of
  // it is kept.
  void Withdraw(std::span<CThreadJob* const> jobs);
  // Abandons every transfer and decode and waits for their threads to end;
  // the jobs still waiting are never queued. Later requests do nothing.
  void Stop();

 private:
  struct CTransfer {
    const void* key;
    std::string location;
    std::vector<CThreadJob*> waiting;
    CMapImageTransport::CId transport = 0;  // while its bytes come
    CMapImageDecodes::CId decode = 0;       // once they are here
  };
  // With the lock held.
  CMapImageTransport& Transport();
  bool IsCurrent(const std::shared_ptr<CTransfer>& transfer) const;
  void Abandon(const std::shared_ptr<CTransfer>& transfer);
  // Keeps what the transfer brought (unless keep is false) and queues its
  // jobs with it.
  void Finish(CTransfer& transfer, const CLoadedMapImage& loaded, bool keep);
  // On the transport's thread and the decode threads.
  void Arrived(const std::shared_ptr<CTransfer>& transfer, CMapImageTransport::CResult result);
  void Decoded(const std::shared_ptr<CTransfer>& transfer, CLoadedMapImage loaded);

  CMapImageTransportFactory m_makeTransport;
  CMapImageCache& m_images;
  CWorker& m_worker;
  CMapImageDecodes m_decodes;
  std::mutex m_mutex;
  // Guarded by m_mutex, as is all below.
  std::unique_ptr<CMapImageTransport> m_transport;  // made when first needed
  // Every transfer jobs wait for, by key.
  std::unordered_map<const void*, std::shared_ptr<CTransfer>> m_transfers;
  bool m_stopped = false;
};
