#include "app/model/ProviderFactory.hpp"

namespace qp {

std::shared_ptr<MailProvider> DefaultProviderFactory::makeGoogle(const Account&,
                                                                 std::shared_ptr<TokenManager>,
                                                                 std::shared_ptr<MailCache>) {
    return nullptr;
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
