// The page the snapshot holds while the server accepts and never answers: it
// is there at once, because it takes neither the connection nor its lease.

#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "support/LoopbackProxy.hpp"

#include <chrono>
#include <future>

namespace qp::test {
namespace {

using CachedPageTest = ProviderTest;

std::vector<std::string> subjectsOf(const MessagePage& page) {
    std::vector<std::string> out;
    for (const auto& message : page.messages) {
        out.push_back(message.subject);
    }
    return out;
}

TEST_F(CachedPageTest, AnswersFromTheSnapshotWhileACallWaitsForTheServer) {
    appendNumbered("INBOX", 30);
    LoopbackProxy proxy(server->tlsPort());
    ServerSettings through = settings();
    through.imapPort = proxy.port();
    const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);
    // An earlier run listed both pages of the inbox.
    {
        auto earlier = makeProvider(through);
        earlier->listMessages(inbox, std::nullopt, 0, 25, true);
        earlier->listMessages(inbox, std::nullopt, 25, 25, false);
    }

    proxy.set(LoopbackProxy::Mode::hold);
    const std::shared_ptr<IMAPProvider> provider = makeProvider(through);
    auto listing = std::async(std::launch::async, [&] {
        return provider->listMessages(inbox, std::nullopt, 0, 25, true);
    });
    // The listing holds the connection, waiting for the server's first word.
    ASSERT_TRUE(proxy.waitForHeld(1));
    ASSERT_EQ(proxy.held(), 1);

    auto stored = std::async(std::launch::async, [&] {
        return std::make_pair(provider->cachedPage(inbox, std::nullopt, 0, 25),
                              provider->cachedPage(inbox, std::nullopt, 25, 25));
    });
    ASSERT_EQ(stored.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the stored page waited for the connection";
    const auto [first, second] = stored.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->messages.size(), 25u);
    EXPECT_EQ(first->messages.front().subject, "Message 30");
    EXPECT_TRUE(first->hasMore);
    EXPECT_EQ(first->total, 30);
    EXPECT_FALSE(first->offlineError) << "nothing failed yet";
    ASSERT_TRUE(second);
    EXPECT_EQ(subjectsOf(*second), (std::vector<std::string>{"Message 5", "Message 4", "Message 3",
                                                             "Message 2", "Message 1"}));
    EXPECT_FALSE(second->hasMore);
    // A text search needs the server.
    EXPECT_FALSE(provider->cachedPage(inbox, std::string("Message"), 0, 25));
    EXPECT_FALSE(listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready);

    // The server answers late: the listing gets its page from it.
    proxy.set(LoopbackProxy::Mode::forward);
    const MessagePage page = listing.get();
    EXPECT_EQ(page.messages.size(), 25u);
    EXPECT_FALSE(page.offlineError);
}

} // namespace
} // namespace qp::test
