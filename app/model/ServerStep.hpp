#pragma once

#include "provider/MailProvider.hpp"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qp {

// The server half of a message action: given the account's mail service and
// the ids of the messages acted on, it does the work on the server (its
// provider calls run on the core pool) and throws when the server refuses.
using ServerStep =
    std::function<QCoro::Task<>(std::shared_ptr<MailProvider>, std::vector<std::string>)>;

} // namespace qp
