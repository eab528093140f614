/*
 * Reads lines and exact byte counts from a transport through one buffer whose unread part begins
 * at start_. fill appends a chunk and compacts consumed bytes away, while readLine and readBytes
 * consume by advancing start_. Both reset the buffer once everything is consumed.
 */
#include "net/LineReader.hpp"

#include "model/MailError.hpp"

#include <algorithm>

namespace qp {

void LineReader::fill() {
    std::string chunk = transport_->read();
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_ += chunk;
}

std::string LineReader::readLine(std::size_t maxBytes) {
    // A caller's limit can only tighten the fixed ceiling, never raise it.
    maxBytes = std::min(maxBytes, Limits::maxLineBytes);
    std::size_t searched = start_;
    for (;;) {
        const auto lf = buffer_.find('\n', searched);
        if (lf != std::string::npos) {
            // A long line may arrive whole in one chunk.
            if (lf - start_ > maxBytes) {
                throw MailError::protocolError("Server response too long.");
            }
            std::size_t end = lf;
            // The end > start_ test keeps an empty line from looking back into bytes already
            // consumed.
            if (end > start_ && buffer_[end - 1] == '\r') {
                --end;
            }
            std::string line = buffer_.substr(start_, end - start_);
            start_ = lf + 1;
            if (start_ == buffer_.size()) {
                buffer_.clear();
                start_ = 0;
            }
            return line;
        }
        if (buffer_.size() - start_ > maxBytes) {
            throw MailError::protocolError("Server response too long.");
        }
        // Only the new bytes are searched next time.
        const std::size_t unreadBefore = buffer_.size() - start_;
        fill();
        // With start_ 10 and 30 buffered, 20 unread bytes were searched; fill resets start_ to 0,
        // so the search resumes at 20.
        searched = start_ + unreadBefore;
    }
}

std::string LineReader::readBytes(std::size_t count) {
    if (count > Limits::maxReadBytes) {
        throw MailError::protocolError("Server response too large.");
    }
    // One fill may bring only part of the count, so this loops; transport errors end it.
    while (buffer_.size() - start_ < count) {
        fill();
    }
    std::string bytes = buffer_.substr(start_, count);
    start_ += count;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return bytes;
}

} // namespace qp
