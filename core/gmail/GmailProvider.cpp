/*
 * Builds a provider whose sync state, listing cache and label names sit behind shared pointers.
 * Also derives the request base URL from the options and looks up the profile address without an
 * account.
 */
#include "gmail/GmailProvider.hpp"

#include "gmail/GmailJSON.hpp"
#include "gmail/GmailMailbox.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

namespace qp {

URL GmailProvider::baseURL(const Options& options) {
    const URL origin = options.apiBase ? *options.apiBase : *URL::parse(defaultAPIBase);
    std::string text = origin.absoluteString();
    while (text.ends_with('/')) {
        text.pop_back();
    }
    return *URL::parse(text + std::string(basePath));
}

GmailProvider::GmailProvider(Account account, std::shared_ptr<TokenManager> tokens,
                             std::shared_ptr<MailCache> cache)
    : GmailProvider(std::move(account), std::move(tokens), std::move(cache), Options{}) {}

GmailProvider::GmailProvider(Account account, std::shared_ptr<TokenManager> tokens,
                             std::shared_ptr<MailCache> cache, Options options)
    : account_(std::move(account)),
      apiBase_(options.apiBase ? *options.apiBase : *URL::parse(defaultAPIBase)),
      api_(baseURL(options), std::move(tokens),
           AuthorizedAPI::Options{options.http, options.sleeper, options.jitter}),
      cache_(std::move(cache)), state_(std::make_shared<GmailSyncState>(cache_)),
      index_(std::make_shared<ListingCache<std::string>>()),
      labelNames_(std::make_shared<GmailLabelNames>()), now_(std::move(options.now)) {}

Date GmailProvider::now() const {
    return now_ ? now_() : Date::now();
}

std::string GmailProvider::profileEmail(std::shared_ptr<TokenManager> tokens) {
    return profileEmail(std::move(tokens), Options{});
}

std::string GmailProvider::profileEmail(std::shared_ptr<TokenManager> tokens,
                                        const Options& options) {
    // A one-off API client with the same transport options, so the lookup needs no Account or
    // provider.
    const AuthorizedAPI api(baseURL(options), std::move(tokens),
                            AuthorizedAPI::Options{options.http, options.sleeper, options.jitter});
    const Json profile =
        gmailjson::readObject(api.request(AuthorizedAPI::Call("profile")), {"emailAddress"});
    if (auto email = gmailjson::text(profile, "emailAddress")) {
        return *email;
    }
    // Reached when the profile has no emailAddress or it is not text.
    throw MailError::protocolError("No email in Gmail profile");
}

std::string GmailProvider::mailboxName(const std::set<std::string>& labelIDs) {
    return gmailmailbox::name(labelIDs);
}

} // namespace qp
