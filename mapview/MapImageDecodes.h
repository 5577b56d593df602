// Decodes of fetched map images on threads of their own, as many at once as
// the memory they take allows: a decode waits while the decodes under way,
// the decoded images still waiting for their tiles, and the images kept
// elsewhere would pass the limit with its own. One alone always decodes.
#pragma once

#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "mapview/MapImage.h"

// Decode threads at most; more decodes wait for one of them.
inline constexpr std::size_t kMaxMapImageDecodes = 4;

class CMapImageDecodes {
 public:
  using CId = std::uint64_t;
  // Called on a decode thread with the image, or the error that kept it
  // away (std::bad_alloc for a shortage that may pass).
  using CDone = std::function<void(CLoadedMapImage loaded)>;
  // What a decode costs: the most memory it takes, from the bytes.
  using CCost = std::function<std::size_t(const std::string& bytes)>;
  using CDecode = std::function<QImage(const std::string& bytes, const std::string& location,
                                       std::stop_token stop)>;

  // held tells the bytes of the decoded images kept elsewhere: they count
  // towards limitBytes, but never hold back a decode that would run alone.
  CMapImageDecodes(std::size_t limitBytes, std::function<std::size_t()> held = {},
                   CCost cost = MapImageDecodeBytes, CDecode decode = DecodeMapImage);
  // Stops.
  ~CMapImageDecodes();
  CMapImageDecodes(const CMapImageDecodes&) = delete;
  CMapImageDecodes& operator=(const CMapImageDecodes&) = delete;

  // Decodes bytes, the image at location, and hands the result to done.
  // hold is kept, as the bytes are, until the decode has ended or is dropped.
  // Throws std::system_error when no decode thread can be started for it.
  CId Add(std::string location, std::string bytes, CDone done, std::shared_ptr<void> hold = {});
  // Drops the decode: a waiting one never starts, a running one is stopped
  // within moments. Its done is not called afterwards, except by a call
  // already under way. Never waits for a decode.
  void Abandon(CId id);
  // Abandons every decode and waits for the threads to end. Later additions
  // are dropped.
  void Stop();

  // A copy of image that counts towards the limit until the last copy made
  // of it is gone: for decoded images handed to tiles that are still to
  // draw them.
  QImage Charged(const QImage& image);
  // Bytes of the decodes under way and of the charged images.
  std::size_t GetChargedBytes() const;
  // Decodes under way.
  std::size_t GetRunningCount() const;

 private:
  struct CTask {
    CId id;
    std::string location;
    std::string bytes;
    std::shared_ptr<void> hold;
    CDone done;
    std::optional<std::size_t> cost;  // once read from the header
    bool sizing = false;              // its cost is being read
    std::stop_source stop;
  };
  // Shared with the charged images, which may outlive this.
  struct CShared {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t charged = 0;  // guarded by mutex
    void Release(std::size_t bytes);
  };
  void Run();
  // With the lock held: the first waiting task that may start now.
  std::deque<std::shared_ptr<CTask>>::iterator FirstStartable();
  std::deque<std::shared_ptr<CTask>>::iterator FirstUnsized();

  const std::size_t m_limit;
  const std::function<std::size_t()> m_held;
  const CCost m_cost;
  const CDecode m_decode;
  const std::shared_ptr<CShared> m_shared = std::make_shared<CShared>();
  // Guarded by m_shared->mutex, as is all below.
  CId m_lastId = 0;
  std::deque<std::shared_ptr<CTask>> m_waiting;
  std::vector<std::shared_ptr<CTask>> m_running;
  std::vector<std::thread> m_threads;
  std::size_t m_idle = 0;
  bool m_stopped = false;
};
