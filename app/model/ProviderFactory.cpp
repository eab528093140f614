#include "app/model/ProviderFactory.hpp"

#include "gmail/GmailProvider.hpp"

namespace qp {

std::shared_ptr<MailProvider>
DefaultProviderFactory::makeGoogle(const Account& account, std::shared_ptr<TokenManager> tokens,
                                   std::shared_ptr<MailCache> cache) {
    return std::make_shared<GmailProvider>(account, std::move(tokens), std::move(cache));
}

std::shared_ptr<MailProvider> DefaultProviderFactory::makeIMAP(const Account&, const std::string&,
                                                               std::shared_ptr<MailCache>) {
    return nullptr;
}

std::shared_ptr<MailProvider> DefaultProviderFactory::makeMicrosoft(const Account&,
                                                                    std::shared_ptr<TokenManager>,
                                                                    std::shared_ptr<MailCache>) {
    return nullptr;
}

} // namespace qp
