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

}  // namespace
}  // namespace lirra
