/*
 * Reads a message for the reader from the account's stored copy on corePool() first, and goes to
 * the server in the provider's queue only when nothing usable is stored.
 */
#include "app/model/MessageFetch.hpp"

#include "app/model/CorePool.hpp"
#include "app/model/ProviderCalls.hpp"
#include "mime/MIMEParser.hpp"

#include <optional>

namespace qp {

QCoro::Task<ParsedMessage> fetchForReader(std::shared_ptr<MailProvider> provider, std::string id,
                                          QueuePlace place) {
    std::optional<ParsedMessage> stored;
    try {
        auto read = [provider, id]() -> std::optional<ParsedMessage> {
            auto raw = provider->cachedMessage(id);
            if (!raw) {
                return std::nullopt;
            }
            return MIMEParser::parse(*raw);
        };
        auto pending = onPool(std::move(read));
        stored = co_await pending;
    } catch (...) {
        // An unreadable cache entry: the server has the message.
    }
    // A cache miss (nullopt) and a read or parse error both leave stored empty, so either one goes
    // on to the server.
    if (stored) {
        co_return std::move(*stored);
    }
    auto call = [provider, id] {
        return provider->fetchMessage(id);
    };
    auto pending = onProviderQueue(*provider, std::move(call), std::move(place));
    co_return co_await pending;
}

} // namespace qp
