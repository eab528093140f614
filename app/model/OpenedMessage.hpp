#pragma once

#include "mime/ParsedMessage.hpp"

#include <string>

namespace qp {

// The parsed message the reader shows, with the id of the message it belongs
// to, so nothing pairs one message's summary with another's content.
struct OpenedMessage {
    std::string id;
    ParsedMessage message;
};

} // namespace qp
