// WorkQueue.h
//
// A queue of work items shared by threads: any number put items in, any
// number take them out in the order put, and closing it lets the takers
// finish what is left and then stop. A queue may be given a capacity, past
// which putting waits. The scan's two thread pools (the
// workers that list folders, the threads that merge a stream's batches)
// are each built on it.
//
//   WorkQueue<Job*> q;
//   std::thread t([&] { Job* j; while (q.Pop(j)) Do(*j); });
//   q.Push(&job);
//   q.Close();  // t ends once the queue is empty
//   t.join();
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace kwfs {

template <class T>
class WorkQueue {
 public:
  // `capacity`: items the queue holds at most, so that those who put items
  // in wait for the takers instead of running ahead; 0 holds any number.
  explicit WorkQueue(size_t capacity = 0) : capacity_(capacity) {}

  // Adds an item and wakes one taker; waits while the queue is full.
  // Pushing after Close is a caller error (the item would never be taken).
  void Push(T item) {
    {
      std::unique_lock<std::mutex> lk(m_);
      if (capacity_) room_.wait(lk, [&] { return items_.size() < capacity_; });
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }

  // Waits for an item and moves it out; false once the queue is closed and
  // empty.
  bool Pop(T& out) {
    {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [&] { return !items_.empty() || closed_; });
      if (items_.empty()) return false;
      out = std::move(items_.front());
      items_.pop_front();
    }
    if (capacity_) room_.notify_one();
    return true;
  }

  // No more items will come; every taker returns false once the rest are
  // taken.
  void Close() {
    {
      std::lock_guard<std::mutex> lk(m_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex m_;
  std::condition_variable cv_, room_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace kwfs
