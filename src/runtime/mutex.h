// Mutex<T>: a value behind a mutex that remembers a panic. A guard destroyed while an exception
// unwinds marks the mutex poisoned; later lockers are told and each decides what that means.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace lirra {

template <class T>
class Mutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : m_(std::exchange(o.m_, nullptr)), lock_(std::move(o.lock_)), unwinding_(o.unwinding_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_ && std::uncaught_exceptions() > unwinding_)
        m_->poisoned_.store(true, std::memory_order_relaxed);
    }

    // True when an earlier holder panicked: the value may be half-updated.
    bool poisoned() const { return was_poisoned_; }
    T& operator*() const { return m_->value_; }
    T* operator->() const { return &m_->value_; }

   private:
    friend class Mutex;
    explicit Guard(Mutex& m)
        : m_(&m),
          lock_(m.mu_),
          unwinding_(std::uncaught_exceptions()),
          was_poisoned_(m.poisoned_.load(std::memory_order_relaxed)) {}

    Mutex* m_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
    bool was_poisoned_ = false;
  };

  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace lirra
