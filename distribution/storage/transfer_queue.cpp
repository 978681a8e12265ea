#include "distribution/storage/transfer_queue.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/failure.h"

namespace backup {

TransferQueue::TransferQueue(int atOnce) : atOnce_(std::max(atOnce, 1)) {}

void TransferQueue::Add(Work work) {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back({{added_++}, std::move(work)});
  changed_.notify_one();
}

void TransferQueue::Next::Add(std::vector<Work> work) {
  std::vector<Waiting> ranked;
  for (std::uint64_t i = 0; i < work.size(); ++i) {
    Rank rank = rank_;
    rank.push_back(i);
    ranked.push_back({std::move(rank), std::move(work[i])});
  }
  const std::lock_guard<std::mutex> lock(queue_.mutex_);
  queue_.waiting_.insert(queue_.waiting_.begin(), std::make_move_iterator(ranked.begin()),
                         std::make_move_iterator(ranked.end()));
  queue_.changed_.notify_all();
}

void TransferQueue::Serve() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Idle while others run: their work may add more.
    changed_.wait(lock, [&] { return failure_ || !waiting_.empty() || running_ == 0; });
    if (failure_ || waiting_.empty()) {
      changed_.notify_all();
      return;
    }
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    std::optional<std::string> failure;
    try {
      Next more(*this, next.rank);
      next.work(more);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an unknown failure";
    }
    lock.lock();
    --running_;
    if (failure && (!failure_ || next.rank < failedRank_)) {
      failure_ = std::move(failure);
      failedRank_ = std::move(next.rank);
    }
    changed_.notify_all();
  }
}

void TransferQueue::Run() {
  std::vector<std::thread> threads;
  for (int i = 1; i < atOnce_; ++i) {
    try {
      threads.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  Serve();
  for (std::thread& thread : threads) thread.join();
  if (failure_) throw Failure(*failure_);
}

}  // namespace backup
