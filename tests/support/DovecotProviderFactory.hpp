#pragma once

// For application tests over a real Dovecot: IMAP accounts get the real IMAP
// provider, trusting only the test CA; other kinds get no service.

#include "app/model/ProviderFactory.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "net/MailTransports.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace qp::test {

class DovecotProviderFactory : public ProviderFactory {
public:
    // `idleTimeout`: how long a connection step may go without progress
    // before "The server stopped responding." (tests shorten it).
    explicit DovecotProviderFactory(std::string caFile, std::chrono::milliseconds idleTimeout =
                                                            MailTransports::defaultIdleTimeout)
        : caFile_(std::move(caFile)), idleTimeout_(idleTimeout) {}

    std::shared_ptr<MailProvider> makeGoogle(const Account&, std::shared_ptr<TokenManager>,
                                             std::shared_ptr<MailCache>) override {
        return nullptr;
    }
    std::shared_ptr<MailProvider>
    makeIMAP(const Account& account, const std::string& password, std::shared_ptr<MailCache> cache,
             std::shared_ptr<SentCopies::Shared> sentCopies) override {
        return std::make_shared<IMAPProvider>(
            account, password, std::move(cache),
            MailTransports::trusting(caFile_, StreamTransport::Limits::pace, idleTimeout_),
            std::move(sentCopies));
    }
    std::shared_ptr<MailProvider> makeMicrosoft(const Account&, std::shared_ptr<TokenManager>,
                                                std::shared_ptr<MailCache>,
                                                std::shared_ptr<SentCopies::Shared>) override {
        return nullptr;
    }

private:
    std::string caFile_;
    std::chrono::milliseconds idleTimeout_;
};

} // namespace qp::test
