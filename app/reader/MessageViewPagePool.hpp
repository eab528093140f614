#pragma once

#include <memory>

namespace qp {

class MessageViewPage;

// Keeps the page of a message view that went away for the next one, so that
// the reader does not start a new renderer process for every message it
// opens. At most one page waits; what is left at the end is deleted before
// the web engine shuts down.
namespace MessageViewPagePool {

// A waiting page, or a new one.
std::unique_ptr<MessageViewPage> take();
// Resets page and keeps it for the next take (or deletes it when one waits).
void give(std::unique_ptr<MessageViewPage> page);

} // namespace MessageViewPagePool

} // namespace qp
