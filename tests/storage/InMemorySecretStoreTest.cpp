/*
 * Tests InMemorySecretStore, which keeps Credentials by account UUID. Reading an absent key gives
 * nullopt, a write replaces any earlier value, removing an absent key is quiet, and concurrent
 * writers to different keys each keep their last value.
 */
#include "storage/InMemorySecretStore.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace qp {
namespace {

TEST(InMemorySecretStore, ReadWriteReplaceDelete) {
    InMemorySecretStore store;
    const auto a = UUID::random();
    const auto b = UUID::random();
    EXPECT_EQ(store.read(a), std::nullopt);
    store.remove(a); // absent: no error

    store.write(Credential::password("one"), a);
    store.write(Credential::oauth(TokenSet{"t", "r", Date{5}, std::nullopt}), b);
    EXPECT_EQ(store.read(a), Credential::password("one"));
    store.write(Credential::password("two"), a);
    EXPECT_EQ(store.read(a), Credential::password("two"));

    store.remove(a);
    EXPECT_EQ(store.read(a), std::nullopt);
    EXPECT_EQ(store.read(b), Credential::oauth(TokenSet{"t", "r", Date{5}, std::nullopt}));
}

TEST(InMemorySecretStore, ConcurrentWritersOfDifferentAccountsAllLand) {
    InMemorySecretStore store;
    std::vector<UUID> ids(16);
    for (auto& id : ids) {
        id = UUID::random();
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&, i] {
            // Each thread writes its own account and reads the next thread's, so reads and writes
            // of different keys overlap.
            for (int n = 0; n < 200; ++n) {
                store.write(Credential::password(std::to_string(n)), ids[i]);
                (void)store.read(ids[(i + 1) % ids.size()]);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& id : ids) {
        // After the joins, each account holds its thread's last write, where n = 199.
        EXPECT_EQ(store.read(id), Credential::password("199"));
    }
}

} // namespace
} // namespace qp
