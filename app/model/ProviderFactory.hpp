#pragma once

#include "auth/TokenManager.hpp"
#include "imapprovider/SentCopies.hpp"
#include "model/Account.hpp"
#include "provider/MailProvider.hpp"
#include "storage/MailCache.hpp"

#include <memory>
#include <string>

namespace qp {

// Builds an account's mail service once AppModel has decided the account may
// have one (a client id for Google and Microsoft, a stored password for IMAP).
// The cache may be null: services work without one. Called on the GUI thread;
// building opens no connection. A null result means this build has no such
// service; a thrown error means the account cannot have one (an IMAP account
// without server settings). `sentCopies` is the account's Sent copies that
// wait for the server, kept by the app across the account's providers.
class ProviderFactory {
public:
    virtual ~ProviderFactory() = default;

    virtual std::shared_ptr<MailProvider> makeGoogle(const Account& account,
                                                     std::shared_ptr<TokenManager> tokens,
                                                     std::shared_ptr<MailCache> cache) = 0;
    virtual std::shared_ptr<MailProvider>
    makeIMAP(const Account& account, const std::string& password, std::shared_ptr<MailCache> cache,
             std::shared_ptr<SentCopies::Shared> sentCopies) = 0;
    virtual std::shared_ptr<MailProvider>
    makeMicrosoft(const Account& account, std::shared_ptr<TokenManager> tokens,
                  std::shared_ptr<MailCache> cache,
                  std::shared_ptr<SentCopies::Shared> sentCopies) = 0;
};

// The services this build has: Gmail for Google accounts, IMAP and SMTP (with
// the password, or with OAuth tokens for Microsoft) for the others.
class DefaultProviderFactory final : public ProviderFactory {
public:
    std::shared_ptr<MailProvider> makeGoogle(const Account& account,
                                             std::shared_ptr<TokenManager> tokens,
                                             std::shared_ptr<MailCache> cache) override;
    std::shared_ptr<MailProvider> makeIMAP(const Account& account, const std::string& password,
                                           std::shared_ptr<MailCache> cache,
                                           std::shared_ptr<SentCopies::Shared> sentCopies) override;
    std::shared_ptr<MailProvider>
    makeMicrosoft(const Account& account, std::shared_ptr<TokenManager> tokens,
                  std::shared_ptr<MailCache> cache,
                  std::shared_ptr<SentCopies::Shared> sentCopies) override;
};

} // namespace qp
