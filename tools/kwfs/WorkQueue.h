// WorkQueue.h
//
// A queue of work items shared by threads: any number put items in, any
// number take them out in the order put, and closing it lets the takers
// finish what is left and then stop. The scan's two thread pools (the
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
#include <deque>
#include <mutex>
#include <utility>

namespace kwfs {

template <class T>
class WorkQueue {
 public:
  // Adds an item and wakes one taker. Pushing after Close is a caller error
  // (the item would never be taken).
  void Push(T item) {
    {
      std::lock_guard<std::mutex> lk(m_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }

  // Waits for an item and moves it out; false once the queue is closed and
  // empty.
  bool Pop(T& out) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return false;
    out = std::move(items_.front());
    items_.pop_front();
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
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace kwfs
