// The address book's vCard reader on arbitrary bytes: it never crashes, takes
// time in proportion to its input (libFuzzer's -timeout catches the rest), and
// reads the same cards whether lines end in LF or CR LF.
#include "app/compose/VCardReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool same(const qp::VCardContact& a, const qp::VCardContact& b) {
    return a.hasN == b.hasN && a.given == b.given && a.middle == b.middle && a.family == b.family &&
           a.formatted == b.formatted && a.nickname == b.nickname &&
           a.organization == b.organization && a.emails == b.emails;
}

// Every LF that ends a line without a CR gets one.
std::string withCRLF(std::string_view input) {
    std::string out;
    out.reserve(input.size() * 2);
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\n' && (i == 0 || input[i - 1] != '\r')) {
            out += '\r';
        }
        out += input[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto contacts = qp::readVCards(input);
    const auto again = qp::readVCards(withCRLF(input));
    if (contacts.size() != again.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (!same(contacts[i], again[i])) {
            std::abort();
        }
        (void)contacts[i].displayName();
    }
    return 0;
}
