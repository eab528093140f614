#pragma once

#include <QLoggingCategory>

namespace qp {

// What the message view refused or ended, for whoever looks into a message
// that misbehaved; never a message's content.
Q_DECLARE_LOGGING_CATEGORY(readerLog)

} // namespace qp
