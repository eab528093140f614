/*
 * Stores the account list as one JSON array, in order, with each element written by
 * Account::toJson and read back by Account::fromJson.
 */
#include "model/AccountStore.hpp"

#include "util/Json.hpp"

namespace qp::AccountStore {

std::string encode(const std::vector<Account>& accounts) {
    Json array = Json::array();
    for (const auto& account : accounts) {
        array.push_back(account.toJson());
    }
    return array.dump();
}

std::vector<Account> decode(std::string_view data) {
    std::vector<Account> accounts;
    Json array;
    // Unreadable data, or data that is not an array, yields an empty list rather than an error.
    try {
        array = json::parse(data);
    } catch (const std::exception&) {
        return accounts;
    }
    if (!array.is_array()) {
        return accounts;
    }
    // The accounts that do decode keep their order.
    for (const auto& element : array) {
        try {
            accounts.push_back(Account::fromJson(element));
        } catch (const std::exception&) {
            // One bad record must not cost the user the other accounts.
        }
    }
    return accounts;
}

} // namespace qp::AccountStore
