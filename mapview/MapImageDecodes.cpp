#include "mapview/MapImageDecodes.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

CMapImageDecodes::CMapImageDecodes(std::size_t limitBytes, std::function<std::size_t()> held,
                                   CCost cost, CDecode decode)
    : m_limit(limitBytes),
      m_held(std::move(held)),
      m_cost(std::move(cost)),
      m_decode(std::move(decode)) {}

CMapImageDecodes::~CMapImageDecodes() { Stop(); }

void CMapImageDecodes::CShared::Release(std::size_t bytes) {
  {
    std::lock_guard lock(mutex);
    charged -= bytes;
  }
  changed.notify_all();
}

CMapImageDecodes::CId CMapImageDecodes::Add(std::string location, std::string bytes, CDone done,
                                            std::shared_ptr<void> hold) {
  std::lock_guard lock(m_shared->mutex);
  if (m_stopped) return 0;
  auto task = std::make_shared<CTask>();
  task->id = ++m_lastId;
  task->location = std::move(location);
  task->bytes = std::move(bytes);
  task->hold = std::move(hold);
  task->done = std::move(done);
  m_waiting.push_back(task);
  // Each waiting decode has an idle thread of its own, or a new one while
  // there may be more.
  if (m_waiting.size() > m_idle && m_threads.size() < kMaxMapImageDecodes) {
    try {
      m_threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // The threads there are take it in turn.
      if (m_threads.empty()) {
        m_waiting.pop_back();
        throw;
      }
    }
  }
  m_shared->changed.notify_all();
  return task->id;
}

void CMapImageDecodes::Abandon(CId id) {
  std::lock_guard lock(m_shared->mutex);
  auto matches = [id](const std::shared_ptr<CTask>& task) { return task->id == id; };
  std::erase_if(m_waiting, matches);
  // Its reads fail from now on, so the decoder gives up.
  for (const std::shared_ptr<CTask>& task : m_running) {
    if (matches(task)) task->stop.request_stop();
  }
}

void CMapImageDecodes::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_shared->mutex);
    m_stopped = true;
    m_waiting.clear();
    for (const std::shared_ptr<CTask>& task : m_running) task->stop.request_stop();
    threads = std::move(m_threads);
    m_threads.clear();
  }
  m_shared->changed.notify_all();
  for (std::thread& thread : threads) thread.join();
}

QImage CMapImageDecodes::Charged(const QImage& image) {
  if (image.isNull()) return image;
  struct CHeld {
    QImage image;
    std::shared_ptr<CShared> shared;
    std::size_t bytes;
  };
  const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
  auto* held = new CHeld{image, m_shared, bytes};
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->charged += bytes;
  }
  // Read-only over the same pixels: whoever draws from it never copies them.
  QImage charged(
      image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format(),
      [](void* info) {
        const std::unique_ptr<CHeld> gone(static_cast<CHeld*>(info));
        gone->shared->Release(gone->bytes);
      },
      held);
  if (charged.isNull()) {
    // Qt keeps no cleanup for an image it could not make.
    m_shared->Release(bytes);
    delete held;
    return image;
  }
  return charged;
}

std::size_t CMapImageDecodes::GetChargedBytes() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->charged;
}

std::size_t CMapImageDecodes::GetRunningCount() const {
  std::lock_guard lock(m_shared->mutex);
  return m_running.size();
}

std::deque<std::shared_ptr<CMapImageDecodes::CTask>>::iterator CMapImageDecodes::FirstUnsized() {
  return std::find_if(m_waiting.begin(), m_waiting.end(), [](const std::shared_ptr<CTask>& task) {
    return !task->cost && !task->sizing;
  });
}

std::deque<std::shared_ptr<CMapImageDecodes::CTask>>::iterator CMapImageDecodes::FirstStartable() {
  const std::size_t charged = m_shared->charged;
  const std::size_t held = charged == 0 || !m_held ? 0 : m_held();
  // In the order they came; one that would pass the limit lets those behind
  // it go first, but one whose cost is still being read holds them back.
  for (auto task = m_waiting.begin(); task != m_waiting.end(); ++task) {
    if (!(*task)->cost) break;
    // Alone, whatever it takes.
    if (charged == 0) return task;
    if (charged + held <= m_limit && *(*task)->cost <= m_limit - charged - held) return task;
  }
  return m_waiting.end();
}

void CMapImageDecodes::Run() {
  std::unique_lock lock(m_shared->mutex);
  for (;;) {
    ++m_idle;
    // What to do next is chosen once, where the wait ends: the images kept
    // elsewhere change without this lock, so a decode that may start now
    // need not be one a moment later.
    std::deque<std::shared_ptr<CTask>>::iterator unsized, startable;
    m_shared->changed.wait(lock, [&] {
      if (m_stopped) return true;
      unsized = FirstUnsized();
      if (unsized != m_waiting.end()) return true;
      startable = FirstStartable();
      return startable != m_waiting.end();
    });
    --m_idle;
    if (m_stopped) return;

    if (unsized != m_waiting.end()) {
      // The header is read apart from the lock; meanwhile the task may go.
      const std::shared_ptr<CTask> task = *unsized;
      task->sizing = true;
      lock.unlock();
      std::size_t cost = m_limit;
      try {
        cost = m_cost(task->bytes);
      } catch (const std::exception&) {
        // Unknown: it goes alone.
      }
      lock.lock();
      task->sizing = false;
      task->cost = cost;
      m_shared->changed.notify_all();
      continue;
    }

    const std::shared_ptr<CTask> task = *startable;
    m_waiting.erase(startable);
    m_running.push_back(task);
    m_shared->charged += *task->cost;
    lock.unlock();

    CLoadedMapImage loaded;
    bool abandoned = false;
    try {
      loaded = m_decode(task->bytes, task->location, task->stop.get_token());
    } catch (const CMapLoadAbandoned&) {
      abandoned = true;
    } catch (const std::exception&) {
      loaded = std::current_exception();
    }
    std::string().swap(task->bytes);
    task->hold.reset();

    lock.lock();
    m_shared->charged -= *task->cost;
    std::erase(m_running, task);
    m_shared->changed.notify_all();
    if (abandoned || task->stop.stop_requested()) continue;
    lock.unlock();
    try {
      task->done(std::move(loaded));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "QlFolvane: a decoded map image could not be handed on: %s\n", e.what());
    }
    loaded = CLoadedMapImage();
    lock.lock();
  }
}
