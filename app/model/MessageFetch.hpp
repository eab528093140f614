#pragma once

#include "app/model/CorePool.hpp"
#include "mime/ParsedMessage.hpp"
#include "provider/MailProvider.hpp"

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

namespace qp {

// The message `id` of `provider`, parsed, for the reader and for replies,
// forwards and reopened drafts: from what the account has stored when it
// holds the message (read on corePool(), so it never waits behind the
// account's server calls, even a hung one), else from the server in the
// account's queue, waiting there as `place` says. Throws what fetchMessage
// throws. Await it only on the GUI thread.
QCoro::Task<ParsedMessage> fetchForReader(std::shared_ptr<MailProvider> provider, std::string id,
                                          QueuePlace place = {});

} // namespace qp
