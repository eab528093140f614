// libFuzzer target: any bytes from a server go through the IMAP response
// reader and parser, and through one command's exchange, without a crash, a
// hang or a sanitizer report; every failure is a MailError; texts are UTF-8.
#include "imap/IMAPClient.hpp"
#include "imap/IMAPFetch.hpp"
#include "model/MailError.hpp"
#include "util/Utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Hands out the input in chunks of varying size, then ends the stream.
class ChunkedTransport : public qp::MailTransport {
public:
    explicit ChunkedTransport(std::string_view bytes) : bytes_(bytes) {}
    void write(std::string_view) override {}
    std::string read() override {
        if (bytes_.empty()) {
            throw qp::MailError::protocolError("The server closed the connection.");
        }
        // Chunk sizes follow the data itself so that splits vary with it.
        const std::size_t size = 1 + static_cast<unsigned char>(bytes_.front()) % 64;
        const auto chunk = bytes_.substr(0, size);
        bytes_.remove_prefix(chunk.size());
        return std::string(chunk);
    }
    void startTLS() override {}
    void close() noexcept override {}

private:
    std::string_view bytes_;
};

void check(const qp::IMAPValue& value) {
    if (const auto text = value.text(); text && !qp::utf8::isValid(*text)) {
        std::abort();
    }
    (void)value.integer();
    for (const auto& item : value.items()) {
        check(item);
    }
}

void check(const qp::IMAPResponse& response) {
    if (!qp::utf8::isValid(response.text())) {
        std::abort();
    }
    for (const auto& value : response.values) {
        check(value);
    }
    if (response.values.size() >= 3 && response.values[2].isList()) {
        const auto fetch = qp::IMAPFetch::from(response.values[2].items());
        (void)fetch.body();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    try {
        check(qp::IMAPResponse::parse(bytes));
    } catch (const qp::MailError&) {
    }

    // The same bytes as a stream of responses to one command, literal
    // handshake included.
    auto transport = std::make_shared<ChunkedTransport>(bytes);
    qp::IMAPClient client(transport);
    try {
        const auto responses = client.command(
            {qp::IMAPArg::text("APPEND x () "), qp::IMAPArg::literal("abc")}, std::string("c\r\n"));
        for (const auto& response : responses) {
            check(response);
        }
    } catch (const qp::MailError&) {
    }
    return 0;
}
