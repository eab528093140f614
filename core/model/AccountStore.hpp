#pragma once

#include "model/Account.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qp {

// The stored form of the account list: one JSON array of Account records, in
// list order. Only the records: credentials and cache keys live in the keyring.
namespace AccountStore {

// Plain JSON text (no pretty printing); absent optionals are left out.
std::string encode(const std::vector<Account>& accounts);

// Never fails. Data that is not a JSON array gives an empty list; an element
// that is not a valid account is dropped alone and the rest keep their stored
// order. Duplicate ids are kept.
std::vector<Account> decode(std::string_view data);

} // namespace AccountStore

} // namespace qp
