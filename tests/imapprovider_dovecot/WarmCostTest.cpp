// A page read with the snapshot of an earlier run (warm) never costs more
// than the same page read with none (cold): counted in round trips and in the
// bytes the server sent, which the client reads and parses, never in time.
// Windows of UIDs near the top of a dense mailbox save the search where their
// summaries are cached; far from the top, or in a sparse mailbox, the search
// is cheaper, and a warm page must use it as a cold one does.
#include "imapprovider_dovecot/ProviderFixture.hpp"

#include <atomic>
#include <gmock/gmock.h>

namespace qp {
namespace {

using test::ProviderTest;

const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);

// Counts what the server sent over one connection.
class CountingTransport final : public MailTransport {
public:
    CountingTransport(std::shared_ptr<MailTransport> inner,
                      std::shared_ptr<std::atomic<std::uint64_t>> bytes)
        : inner_(std::move(inner)), bytes_(std::move(bytes)) {}
    void write(std::string_view bytes) override { inner_->write(bytes); }
    std::string read() override {
        std::string chunk = inner_->read();
        *bytes_ += chunk.size();
        return chunk;
    }
    void startTLS() override { inner_->startTLS(); }
    void close() noexcept override { inner_->close(); }
    void beginCommand() override { inner_->beginCommand(); }

private:
    std::shared_ptr<MailTransport> inner_;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_;
};

struct Cost {
    std::uint64_t roundTrips = 0;
    std::uint64_t bytes = 0;
};

class WarmCostTest : public ProviderTest, public ::testing::WithParamInterface<bool> {
protected:
    test::DovecotServer::Options options() const override {
        test::DovecotServer::Options o;
        o.esearch = GetParam();
        return o;
    }

    // One page read by a new provider on `store` (none: cold), and its cost.
    std::pair<MessagePage, Cost> page(const std::shared_ptr<MailCache>& store,
                                      const MailboxRef& ref, std::int64_t offset,
                                      std::int64_t limit) {
        auto bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
        std::vector<std::shared_ptr<RecordingTransport>> opened;
        const MailTransportFactory counting = [&](const std::string& host, int port, bool tls) {
            return std::make_shared<CountingTransport>(realFactory(host, port, tls), bytes);
        };
        IMAPProvider provider(account(settings()), MailAuth::password(server->password()), store,
                              RecordingTransport::wrap(counting, [&](const auto& transport) {
                                  opened.push_back(transport);
                              }));
        auto result = provider.listMessages(ref, std::nullopt, offset, limit, false);
        Cost cost;
        for (const auto& transport : opened) {
            cost.roundTrips += transport->roundTrips();
        }
        cost.bytes = *bytes;
        return {std::move(result), cost};
    }

    std::shared_ptr<MailCache> newCache(const std::string& name) {
        return std::make_shared<MailCache>(
            cacheDir.path() / name,
            std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 9)));
    }
};

std::vector<std::string> ids(const MessagePage& page) {
    std::vector<std::string> found;
    for (const auto& message : page.messages) {
        found.push_back(message.id);
    }
    return found;
}

TEST_P(WarmCostTest, AWarmPageNeverCostsMoreThanAColdOne) {
    // Dense: 600 messages. Sparse: 1 % of 1,000 UIDs left.
    appendNumbered("INBOX", 600);
    server->createMailbox("Sparse");
    appendNumbered("Sparse", 1000);
    std::string removed;
    for (int first = 1; first <= 1000; first += 100) {
        removed += (removed.empty() ? "" : ",") + std::to_string(first + 1) + ":" +
                   std::to_string(first + 99);
    }
    server->doveadm({"expunge", "-u", server->user(), "mailbox", "Sparse", "uid", removed});
    const MailboxRef sparse = MailboxRef::label(MailLabel{"Sparse", "Sparse"});

    struct Case {
        const char* name;
        MailboxRef ref;
        std::int64_t offset;
        std::int64_t limit;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"first page", inbox, 0, 25, 25},       {"second page", inbox, 25, 25, 25},
        {"last page", inbox, 575, 25, 25},      {"sparse, first page", sparse, 0, 4, 4},
        {"sparse, last page", sparse, 8, 4, 2},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [cold, coldCost] =
            page(newCache("cold" + std::to_string(++run)), c.ref, c.offset, c.limit);
        // What the app holds after showing the first page.
        const auto store = newCache("warm" + std::to_string(run));
        page(store, c.ref, 0, c.limit);
        const auto [warm, warmCost] = page(store, c.ref, c.offset, c.limit);

        EXPECT_EQ(cold.messages.size(), c.count);
        EXPECT_EQ(ids(warm), ids(cold));
        EXPECT_EQ(warm.total, cold.total);
        EXPECT_LE(warmCost.roundTrips, coldCost.roundTrips);
        // Dovecot's completion lines carry timings ("(0.001 + 0.000 secs)")
        // whose length varies from run to run: a few bytes a round trip.
        EXPECT_LE(warmCost.bytes, coldCost.bytes + 32 * coldCost.roundTrips);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WarmCostTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "WithESEARCH" : "WithoutESEARCH";
                         });

} // namespace
} // namespace qp
