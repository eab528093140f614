/*
 * Defines the reader's logging category, with debug messages off by default.
 */
#include "app/reader/ReaderLog.hpp"

namespace qp {

Q_LOGGING_CATEGORY(readerLog, "quillpost.reader", QtInfoMsg)

} // namespace qp
