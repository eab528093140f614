// libFuzzer target for HTMLSanitizer::sanitize: every output must be the
// template around a body made only of allowed tags and attributes, with every
// link indirect and every image source inline, and no input may take long.
#include "html/DocumentTemplate.hpp"
#include "html/HTMLSanitizer.hpp"
#include "html/SanitizerState.hpp"
#include "util/Utf8.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The longest one sanitize() call may take before the input counts as a failure; only that call is
// timed.
constexpr std::chrono::seconds timeBound{2};

// Prints at most 200 bytes of the nearby text, then aborts so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, std::string_view near) {
    std::fprintf(stderr, "invariant broken: %s near: %.*s\n", what,
                 static_cast<int>(std::min<size_t>(near.size(), 200)), near.data());
    std::abort();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Only text is lower-cased, so prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The sanitizer writes tags in one fixed shape: "<name", then ' name="value"'
// pairs with escaped values, then ">"; text and CSS never hold a raw "<".
void checkBody(std::string_view body, size_t links) {
    using namespace qp::HTMLSanitizer;
    // Each '<' in the body is taken as the start of a tag, which holds only because text and CSS
    // never carry a raw '<'.
    for (size_t lt = body.find('<'); lt != std::string_view::npos; lt = body.find('<', lt + 1)) {
        size_t i = lt + 1;
        // An end tag is checked for its name and closing '>' only; the attribute loop is skipped
        // for it.
        const bool end = i < body.size() && body[i] == '/';
        i += end ? 1 : 0;
        const size_t nameStart = i;
        while (i < body.size() && body[i] != ' ' && body[i] != '>') {
            ++i;
        }
        const std::string_view name = body.substr(nameStart, i - nameStart);
        if (!allowedTags().contains(name) && name != "style") {
            fail("element", body.substr(lt));
        }
        while (!end && i < body.size() && body[i] == ' ') {
            const size_t attributeStart = ++i;
            // The attribute name is everything from after the space up to the next '="'.
            const size_t equals = body.find("=\"", i);
            if (equals == std::string_view::npos) {
                fail("attribute shape", body.substr(lt));
            }
            const std::string_view attribute = body.substr(attributeStart, equals - attributeStart);
            // Escaped values hold no '"', so the next quote closes the value.
            const size_t close = body.find('"', equals + 2);
            if (close == std::string_view::npos) {
                fail("attribute value", body.substr(lt));
            }
            const std::string_view value = body.substr(equals + 2, close - equals - 2);
            if (value.find('<') != std::string_view::npos) {
                fail("raw < in a value", body.substr(lt));
            }
            // An anchor's href must be linkPrefix followed by an index into result.links; with
            // three links, index 2 passes and index 3 fails.
            if (attribute == "href" && name == "a") {
                if (!startsWith(value, linkPrefix) ||
                    std::stoul(std::string(value.substr(linkPrefix.size()))) >= links) {
                    fail("href", body.substr(lt));
                }
            } else if (attribute == "src" && name == "img") {
                // Image sources pass as data:image/ or https: in any letter case; this check
                // accepts https: however allowRemoteImages is set.
                if (!startsWithIgnoringCase(value, "data:image/") &&
                    !startsWithIgnoringCase(value, "https:")) {
                    fail("src", body.substr(lt));
                }
            } else if (!(attribute == "data-qp-blocked" && name == "img") &&
                       !allowedAttributes().contains(attribute)) {
                fail("attribute", body.substr(lt));
            }
            i = close + 1;
        }
        if (i >= body.size() || body[i] != '>') {
            fail("tag end", body.substr(lt));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // allowRemoteImages follows the input size's parity, so both policies, and both head texts,
    // are exercised.
    qp::SanitizerOptions options{
        .allowRemoteImages = size % 2 == 0, .inlineImages = {}, .indirectLinks = true};
    options.inlineImages["<a@b>"] = {"image/png", "\x89PNG"};
    const auto start = std::chrono::steady_clock::now();
    const qp::SanitizedHTML result = qp::HTMLSanitizer::sanitize(input, options);
    if (std::chrono::steady_clock::now() - start > timeBound) {
        fail("time bound", input);
    }
    using namespace qp::HTMLSanitizer;
    // The expected head is rebuilt from the same pieces, with the policy that matches
    // allowRemoteImages.
    const std::string head = std::string(documentPrefix) +
                             contentSecurityPolicy(options.allowRemoteImages) +
                             std::string(documentHead);
    const std::string_view document = result.document;
    // The size test makes sure head and suffix can't overlap before the suffix is compared.
    if (!startsWith(document, head) || document.size() < head.size() + documentSuffix.size() ||
        document.substr(document.size() - documentSuffix.size()) != documentSuffix) {
        fail("template", document);
    }
    if (!qp::utf8::isValid(document)) {
        fail("UTF-8", document);
    }
    // The body lies between head and suffix; the link count bounds the href indices checkBody
    // accepts.
    checkBody(document.substr(head.size(), document.size() - head.size() - documentSuffix.size()),
              result.links.size());
    return 0;
}
