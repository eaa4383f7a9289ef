/*
 * Checks the blocking channel: it closes once its last sender is gone and the queue is drained,
 * sending fails after the receiver is destroyed, a timed receive returns empty on timeout, and
 * close_and_take hands back what is queued and refuses later sends.
 */
#include <gtest/gtest.h>

#include <thread>

#include "runtime/channel.h"

namespace lirra {
namespace {

TEST(Channel, ClosesWithLastSenderAfterDraining) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> tx2 = tx;
  std::thread producer([t = std::move(tx2)]() mutable {
    for (int i = 0; i < 1000; ++i) t.send(i);
  });
  // The channel stays open while the copy in the producer thread lives; recv returns empty only
  // after that copy ends and all 1000 values are read.
  tx.reset();
  int expected = 0;
  while (auto v = rx.recv()) EXPECT_EQ(*v, expected++);
  producer.join();
  EXPECT_EQ(expected, 1000);
  EXPECT_TRUE(rx.closed());
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, DeadlineAndCloseAndTake) {
  using namespace std::chrono_literals;
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.recv_until(std::chrono::steady_clock::now() + 5ms));
  tx.send(7);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 5ms), 7);
  tx.send(8);
  // 8 is still queued when close_and_take runs, so it returns that value and leaves the channel
  // closed.
  EXPECT_EQ(rx.close_and_take(), 8);
  EXPECT_FALSE(tx.send(9)) << "closed for good";
}

}  // namespace
}  // namespace lirra
