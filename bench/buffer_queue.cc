/*
 * Moves a fixed set of buffers round between threads: each one sits in the empty list, in the full
 * list or with the thread that took it. Both lists share one mutex and one condition variable, and
 * a take blocks until its list has something.
 */
#include "bench/buffer_queue.h"

#include <cstdlib>
#include <new>

namespace kestro::bench {

BufferQueue::BufferQueue(int count, std::size_t capacity,
                         std::size_t alignment) {
  for (int i = 0; i < count; ++i) {
    void* memory = nullptr;
    if (::posix_memalign(&memory, alignment, capacity) != 0) {
      throw std::bad_alloc();
    }
    memory_.push_back(static_cast<char*>(memory));
    empty_.push_back(Buffer{static_cast<char*>(memory), 0});
  }
}

BufferQueue::~BufferQueue() {
  for (char* memory : memory_) std::free(memory);
}

BufferQueue::Buffer BufferQueue::TakeEmpty() {
  Buffer buffer = Take(empty_);
  buffer.size = 0;
  return buffer;
}

void BufferQueue::PutFull(Buffer buffer) { Put(full_, buffer); }

BufferQueue::Buffer BufferQueue::TakeFull() { return Take(full_); }

void BufferQueue::PutEmpty(Buffer buffer) { Put(empty_, buffer); }

BufferQueue::Buffer BufferQueue::Take(std::deque<Buffer>& from) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !from.empty(); });
  const Buffer buffer = from.front();
  from.pop_front();
  return buffer;
}

void BufferQueue::Put(std::deque<Buffer>& to, Buffer buffer) {
  {
    const std::lock_guard lock(mutex_);
    to.push_back(buffer);
  }
  // Wakes all waiters because those for empty and those for full buffers share this condition; a
  // single wake-up could go to a thread whose list is still empty.
  changed_.notify_all();
}

}  // namespace kestro::bench
