/*
 * Builds each account kind's mail service. Google accounts get a Gmail service over their token
 * manager, while IMAP and Microsoft accounts both get an IMAP service over network transports,
 * differing only in how they sign in.
 */
#include "app/model/ProviderFactory.hpp"

#include "gmail/GmailProvider.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "net/MailTransports.hpp"

namespace qp {

std::shared_ptr<MailProvider>
DefaultProviderFactory::makeGoogle(const Account& account, std::shared_ptr<TokenManager> tokens,
                                   std::shared_ptr<MailCache> cache) {
    // No Sent copies are passed here: only the IMAP-based services take them.
    return std::make_shared<GmailProvider>(account, std::move(tokens), std::move(cache));
}

std::shared_ptr<MailProvider>
DefaultProviderFactory::makeIMAP(const Account& account, const std::string& password,
                                 std::shared_ptr<MailCache> cache,
                                 std::shared_ptr<SentCopies::Shared> sentCopies) {
    return std::make_shared<IMAPProvider>(account, password, std::move(cache),
                                          MailTransports::network(), std::move(sentCopies));
}

std::shared_ptr<MailProvider>
DefaultProviderFactory::makeMicrosoft(const Account& account, std::shared_ptr<TokenManager> tokens,
                                      std::shared_ptr<MailCache> cache,
                                      std::shared_ptr<SentCopies::Shared> sentCopies) {
    // The token manager is wrapped as OAuth sign-in, where makeIMAP passes the password itself.
    return std::make_shared<IMAPProvider>(account, MailAuth::oauth(std::move(tokens)),
                                          std::move(cache), MailTransports::network(),
                                          std::move(sentCopies));
}

} // namespace qp
