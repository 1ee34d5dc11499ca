#ifndef KESTRO_BENCH_BUFFER_QUEUE_H_
#define KESTRO_BENCH_BUFFER_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kestro::bench {

// A fixed set of equal buffers handed between two threads: one fills empty
// buffers and puts them full, the other takes them full and gives them back
// empty. Taking waits until there is one.
class BufferQueue {
 public:
  struct Buffer {
    char* bytes = nullptr;
    std::size_t size = 0;
  };

  BufferQueue(int count, std::size_t capacity, std::size_t alignment);
  ~BufferQueue();
  BufferQueue(const BufferQueue&) = delete;
  BufferQueue& operator=(const BufferQueue&) = delete;

  // An empty buffer, its size 0.
  Buffer TakeEmpty();
  void PutFull(Buffer buffer);
  // The full buffers in the order they were put.
  Buffer TakeFull();
  void PutEmpty(Buffer buffer);

 private:
  Buffer Take(std::deque<Buffer>& from);
  void Put(std::deque<Buffer>& to, Buffer buffer);

  std::vector<char*> memory_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Buffer> empty_;
  std::deque<Buffer> full_;
};

}  // namespace kestro::bench

#endif  // KESTRO_BENCH_BUFFER_QUEUE_H_
