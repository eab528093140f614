#pragma once

#include "app/model/CorePool.hpp"
#include "app/model/PendingChanges.hpp"
#include "provider/MailProvider.hpp"

#include <string>
#include <utility>

namespace qp {

// The queue a provider's calls wait in. A service that works one call at a
// time (an account's one IMAP connection) has its calls wait in a queue of
// its account instead of on pool threads; other services' calls run side by
// side.
inline std::string providerQueue(const MailProvider& provider) {
    return provider.servesOneCallAtATime() ? provider.account().id.text() : std::string();
}

// co_await onProviderQueue(provider, call): onPoolInOrder for a call on
// `provider`, in its account's order (see providerQueue), waiting there as
// `place` says. The same naming rules as onPool apply.
template <typename F>
auto onProviderQueue(const MailProvider& provider, F&& call, QueuePlace place = {}) {
    return onPoolInOrder(providerQueue(provider), std::forward<F>(call), std::move(place));
}

// onProviderQueue for a call that changes the server, in the account's order
// of changes whatever the provider serves side by side: counted in
// PendingChanges from now until it has ended (or was dropped unrun), so that
// quitting can tell what has not reached the server yet.
template <typename F> auto onProviderChange(const MailProvider& provider, F&& call) {
    auto counted = [token = PendingChanges::begin(provider.account().id),
                    call = std::forward<F>(call)]() mutable {
        return call();
    };
    if (provider.servesOneCallAtATime()) {
        return onProviderQueue(provider, std::move(counted));
    }
    // Where reads run side by side, the changes still reach the server in
    // the order the user made them: a star and the unstar after it must not
    // cross on the way.
    return onPoolInOrder(provider.account().id.text() + "/changes", std::move(counted));
}

} // namespace qp
