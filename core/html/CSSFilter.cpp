#include "html/CSSFilter.hpp"

#include "html/SanitizerLimits.hpp"
#include "util/AsciiText.hpp"
#include "util/Hex.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <memory>
#include <mutex>
#include <unicode/uregex.h>

namespace qp::HTMLSanitizer {
namespace {

struct Rule {
    const char16_t* pattern;
    std::u16string_view replacement;
    // A piece of text every match must contain (lower-case ASCII): when pure
    // ASCII text lacks it, the rule cannot match and ICU is not asked.
    std::u16string_view trigger;
    std::string_view asciiTrigger; // the same, for UTF-8 text
    // A failed match may have read to the end of the text (an unclosed
    // comment or @font-face block); every other failure stops within the
    // white space after the trigger.
    bool mayFailLate = false;
};

// Comments go first in every pass, then the rules in this order; a later rule
// sees what the earlier ones left.
constexpr std::array<Rule, 10> rules{{
    {u"/\\*[\\s\\S]*?\\*/", u"", u"/*", "/*", true},
    {u"(?i)@import[^;]*;?", u"", u"@import", "@import"},
    {u"(?i)@font-face\\s*\\{[^}]*\\}", u"", u"@font-face", "@font-face", true},
    {u"(?i)url\\s*\\([^)]*\\)?", u"none", u"url", "url"},
    {u"(?i)image-set\\s*\\([^)]*\\)?", u"none", u"image-set", "image-set"},
    {u"(?i)expression\\s*\\(", u"(", u"expression", "expression"},
    {u"(?i)behavior\\s*:", u"x:", u"behavior", "behavior"},
    {u"(?i)-moz-binding\\s*:", u"x:", u"-moz-binding", "-moz-binding"},
    {u"(?i)javascript\\s*:", u"", u"javascript", "javascript"},
    {u"(?i)position\\s*:\\s*(fixed|sticky|absolute)", u"position:static", u"position", "position"},
}};

struct RegexCloser {
    void operator()(URegularExpression* re) const { uregex_close(re); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// Compiled once; each thread then works on clones of its own (a
// URegularExpression carries its match state, so one object must not be used
// by two threads at once).
const std::array<Regex, rules.size()>& compiledRules() {
    static const auto compiled = [] {
        std::array<Regex, rules.size()> out;
        for (size_t i = 0; i < rules.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            out[i].reset(uregex_open(reinterpret_cast<const UChar*>(rules[i].pattern), -1, 0,
                                     &parseError, &status));
            if (U_FAILURE(status)) {
                out[i].reset();
            }
        }
        return out;
    }();
    return compiled;
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

// Position of the first occurrence of `needle` (lower-case ASCII) at or after
// `from`, comparing ASCII letters without regard to case.
size_t findIgnoringAsciiCase(std::u16string_view text, std::u16string_view needle, size_t from) {
    const char16_t first = needle[0];
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? first - (u'a' - u'A') : first;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (text[i] != first && text[i] != firstUpper) {
            continue;
        }
        size_t j = 1;
        while (j < needle.size() && asciiLower(text[i + j]) == needle[j]) {
            ++j;
        }
        if (j == needle.size()) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// ICU calls back once per tick of matching (about 10,000 engine steps)
// within one operation, so many short operations are not seen there: the
// anchored matches of the ASCII path also charge the code units they may
// have read.
UBool U_CALLCONV onTick(const void* context, int32_t /*steps*/) {
    auto* budget = const_cast<CSSBudget*>(static_cast<const CSSBudget*>(context));
    return --budget->ticks > 0;
}

// This thread's matcher for a rule, cloned from the shared pattern on first
// use and bounded in time and stack.
URegularExpression* ruleForThisThread(size_t index) {
    thread_local std::array<Regex, rules.size()> clones;
    if (!clones[index]) {
        const Regex& shared = compiledRules()[index];
        if (!shared) {
            return nullptr;
        }
        UErrorCode status = U_ZERO_ERROR;
        Regex re(uregex_clone(shared.get(), &status));
        uregex_setTimeLimit(re.get(), cssRegexTimeLimit, &status);
        uregex_setStackLimit(re.get(), cssRegexStackLimit, &status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        clones[index] = std::move(re);
    }
    return clones[index].get();
}

// The matchers of one filter call: the thread's own, charged to the call's
// shared tick budget while the call lasts.
class Matchers {
public:
    explicit Matchers(CSSBudget budget) : budget_(budget) {}
    ~Matchers() {
        // The budget and the text end with the call.
        for (URegularExpression* re : bound_) {
            if (re != nullptr) {
                UErrorCode status = U_ZERO_ERROR;
                uregex_setMatchCallback(re, nullptr, nullptr, &status);
                status = U_ZERO_ERROR;
                uregex_setText(re, u"", 0, &status);
            }
        }
    }
    Matchers(const Matchers&) = delete;
    Matchers& operator=(const Matchers&) = delete;

    CSSBudget& budget() { return budget_; }
    const CSSBudget& budget() const { return budget_; }

    URegularExpression* get(size_t index) {
        if (bound_[index] == nullptr) {
            URegularExpression* re = ruleForThisThread(index);
            if (re == nullptr) {
                return nullptr;
            }
            UErrorCode status = U_ZERO_ERROR;
            uregex_setMatchCallback(re, onTick, &budget_, &status);
            if (U_FAILURE(status)) {
                return nullptr;
            }
            bound_[index] = re;
        }
        return bound_[index];
    }

private:
    CSSBudget budget_;
    std::array<URegularExpression*, rules.size()> bound_{};
};

// ICU replaces every non-overlapping match, left to right, with the literal
// replacement (none of ours holds "$" or "\\").
bool replaceAllWithICU(URegularExpression* re, const char16_t* replacement, std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(re, reinterpret_cast<const UChar*>(text.data()),
                   static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return false;
    }
    const auto* repl = reinterpret_cast<const UChar*>(replacement);
    // A replacement grows the text by at most one unit per match
    // ("position:fixed" to "position:static"), so this usually fits at once.
    std::u16string out(text.size() + text.size() / 8 + 16, u'\0');
    int32_t length = uregex_replaceAll(re, repl, -1, reinterpret_cast<UChar*>(out.data()),
                                       static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<size_t>(length), u'\0');
        length = uregex_replaceAll(re, repl, -1, reinterpret_cast<UChar*>(out.data()),
                                   static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) {
        return false;
    }
    out.resize(static_cast<size_t>(length));
    text = std::move(out);
    return true;
}

// The same replacement for pure ASCII text, where every match begins with the
// rule's trigger: ICU is asked only at those places (anchored), so ordinary
// style sheets are not scanned character by character once per rule.
bool replaceAtTriggers(URegularExpression* re, const Rule& rule, std::u16string& text,
                       CSSBudget& budget) {
    size_t at = findIgnoringAsciiCase(text, rule.trigger, 0);
    if (at == std::u16string::npos) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(re, reinterpret_cast<const UChar*>(text.data()),
                   static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return false;
    }
    std::u16string out;
    size_t copied = 0;
    while (at != std::u16string::npos) {
        const bool matched = uregex_lookingAt(re, static_cast<int32_t>(at), &status);
        if (U_FAILURE(status)) {
            return false;
        }
        if (matched) {
            const int32_t end = uregex_end(re, 0, &status);
            if (U_FAILURE(status)) {
                return false;
            }
            budget.units -= static_cast<std::int64_t>(end) - static_cast<std::int64_t>(at);
            out.append(text, copied, at - copied);
            out += rule.replacement;
            copied = static_cast<size_t>(end);
            at = findIgnoringAsciiCase(text, rule.trigger, copied);
        } else {
            budget.units -= static_cast<std::int64_t>(rule.mayFailLate ? text.size() - at
                                                                       : rule.trigger.size());
            at = findIgnoringAsciiCase(text, rule.trigger, at + 1);
        }
        if (budget.units <= 0) {
            return false;
        }
    }
    if (copied == 0 && out.empty()) {
        return true; // no match at all
    }
    out.append(text, copied);
    text = std::move(out);
    return true;
}

bool hasAtIgnoringAsciiCase(std::string_view text, size_t at, std::string_view lowerNeedle) {
    if (text.size() - at < lowerNeedle.size()) {
        return false;
    }
    for (size_t j = 0; j < lowerNeedle.size(); ++j) {
        const auto c = static_cast<unsigned char>(text[at + j]);
        if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != static_cast<unsigned char>(lowerNeedle[j])) {
            return false;
        }
    }
    return true;
}

unsigned char asciiLowerByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// What every text that the filter changes holds (lower-case ASCII): the
// rules' triggers, and the marks of custom properties and var().
const std::array<std::string_view, rules.size() + 2>& triggers() {
    static const auto all = [] {
        std::array<std::string_view, rules.size() + 2> list{};
        for (size_t i = 0; i < rules.size(); ++i) {
            list[i] = rules[i].asciiTrigger;
        }
        list[rules.size()] = "--";
        list[rules.size() + 1] = "var";
        return list;
    }();
    return all;
}

// The first two bytes of every trigger in any ASCII case, as a bit set over
// byte pairs: ordinary CSS rarely has a candidate, so it is checked with one
// look-up per byte.
const std::bitset<65536>& triggerPairs() {
    static const std::bitset<65536> pairs = [] {
        std::bitset<65536> set;
        for (std::string_view trigger : triggers()) {
            const auto a = static_cast<unsigned char>(trigger[0]);
            const auto b = static_cast<unsigned char>(trigger[1]);
            for (unsigned char x : {a, static_cast<unsigned char>(std::toupper(a))}) {
                for (unsigned char y : {b, static_cast<unsigned char>(std::toupper(b))}) {
                    set.set(static_cast<size_t>(x) << 8 | y);
                }
            }
        }
        return set;
    }();
    return pairs;
}

bool isCSSWhitespace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// A character of a custom property's name after its "--" (CSS Syntax 3's
// ident code points; escapes are decoded by now).
bool isNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_' || c >= 0x80;
}

// "var" followed by CSS white space and "(", at `at`, in any ASCII case.
bool isVarFunctionAt(std::u16string_view text, size_t at) {
    if (text.size() - at < 4 || asciiLower(text[at]) != u'v' || asciiLower(text[at + 1]) != u'a' ||
        asciiLower(text[at + 2]) != u'r') {
        return false;
    }
    size_t i = at + 3;
    while (i < text.size() && isCSSWhitespace(text[i])) {
        ++i;
    }
    return i < text.size() && text[i] == u'(';
}

// "--name:" after white space: a custom property declaration. "-->" is not.
bool isCustomPropertyDeclaration(std::u16string_view declaration) {
    size_t i = 0;
    while (i < declaration.size() && isCSSWhitespace(declaration[i])) {
        ++i;
    }
    if (declaration.substr(i, 2) != u"--") {
        return false;
    }
    i += 2;
    while (i < declaration.size() && isNameCharacter(declaration[i])) {
        ++i;
    }
    while (i < declaration.size() && isCSSWhitespace(declaration[i])) {
        ++i;
    }
    return i < declaration.size() && declaration[i] == u':';
}

// Removes every custom property declaration and every declaration whose
// value uses var(): a value put together from variables is judged by the
// position rule only after the browser has put it together, which is too
// late ("--p:fixed;position:var(--p)"). A declaration here is the text between
// two of ";", "{" and "}", so a brace or semicolon inside a string splits it
// too; that can only remove more. Whatever holds "var(" goes, wherever it
// stands, so no variable is ever read. Returns whether anything was removed.
bool removeVariableDeclarations(std::u16string& text) {
    std::u16string out;
    bool removed = false;
    size_t start = 0;
    while (true) {
        const size_t found = text.find_first_of(u";{}", start);
        const size_t end = found == std::u16string::npos ? text.size() : found;
        const std::u16string_view declaration(text.data() + start, end - start);
        const bool terminated = end < text.size();
        const char16_t terminator = terminated ? text[end] : u'\0';
        bool usesVar = false;
        for (size_t i = 0; i < declaration.size() && !usesVar; ++i) {
            usesVar = isVarFunctionAt(declaration, i);
        }
        if (usesVar || (terminator != u'{' && isCustomPropertyDeclaration(declaration))) {
            removed = true;
            // Its semicolon goes with it; a brace stays, so blocks still pair up.
            if (terminated && terminator != u';') {
                out.push_back(terminator);
            }
        } else {
            out.append(declaration);
            if (terminated) {
                out.push_back(terminator);
            }
        }
        if (!terminated) {
            break;
        }
        start = end + 1;
    }
    if (removed) {
        text = std::move(out);
    }
    return removed;
}

// Whether the text may hold a custom property or a var() function.
bool mayUseVariables(std::u16string_view text) {
    return text.find(u"--") != std::u16string_view::npos ||
           findIgnoringAsciiCase(text, u"var", 0) != std::u16string_view::npos;
}

// Whether pure ASCII text holds any trigger (every trigger has at least two
// bytes).
bool hasAnyTrigger(std::string_view text) {
    const auto& pairs = triggerPairs();
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(text[i]);
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (!pairs.test(static_cast<size_t>(first) << 8 | second)) {
            continue;
        }
        for (std::string_view trigger : triggers()) {
            if (static_cast<unsigned char>(trigger[0]) == asciiLowerByte(first) &&
                hasAtIgnoringAsciiCase(text, i, trigger)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string decodeCSSEscapes(std::string_view input) {
    if (input.find('\\') == std::string_view::npos) {
        return std::string(input);
    }
    // Every byte of a multi-byte scalar is >= 0x80, so working on bytes treats
    // each scalar whole: a backslash before one copies all of its bytes.
    const std::string css = utf8::decodeLossy(input);
    std::string out;
    out.reserve(css.size());
    const size_t n = css.size();
    size_t i = 0;
    while (i < n) {
        const char c = css[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            break; // a trailing backslash is dropped
        }
        if (hex::isDigit(static_cast<unsigned char>(css[i + 1]))) {
            char32_t value = 0;
            size_t j = i + 1;
            while (j < n && j < i + 7 && hex::isDigit(static_cast<unsigned char>(css[j]))) {
                value = value * 16 +
                        static_cast<unsigned>(hex::digitValue(static_cast<unsigned char>(css[j])));
                ++j;
            }
            if (j < n && (css[j] == '\t' || css[j] == '\n' || css[j] == ' ')) {
                ++j;
            }
            if (value != 0 && (value < 0xD800 || value > 0xDFFF) && value < 0x110000) {
                utf8::append(out, value);
            }
            i = j;
            continue;
        }
        if (css[i + 1] == '\n') {
            ++i; // an escaped line break is no escape: the break stays as text
            continue;
        }
        out.push_back(css[i + 1]);
        i += 2;
    }
    // A backslash spelled as an escape ("\5c") must not start a new escape
    // when the result is read again.
    std::erase(out, '\\');
    return out;
}

std::string sanitizeCSS(std::string_view css) {
    CSSBudget budget;
    return sanitizeCSS(css, budget);
}

std::string sanitizeCSS(std::string_view css, CSSBudget& available) {
    if (css.size() > maxCSSBytes) {
        return {};
    }
    // The usual style attribute: nothing to decode, remove or filter.
    if (std::all_of(
            css.begin(), css.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\\' && c != '<'; }) &&
        !hasAnyTrigger(css)) {
        return std::string(css);
    }
    std::string decoded = decodeCSSEscapes(css);
    std::erase(decoded, '<');
    // ICU's case-insensitive matching folds beyond ASCII (U+017F matches "s"),
    // so only pure ASCII text may be searched for triggers first. Most style
    // attributes hold none and never reach ICU.
    const bool ascii = text::isASCII(decoded);
    if (ascii && !hasAnyTrigger(decoded)) {
        return decoded;
    }
    std::u16string text = utf8::toUtf16(decoded);
    // One call spends at most its own share; the caller is charged whatever
    // the outcome.
    const CSSBudget granted{std::min(available.ticks, cssRegexTickBudget),
                            std::min(available.units, cssScanBudget)};
    Matchers matchers(granted);
    struct Charge {
        CSSBudget& available;
        const CSSBudget granted;
        const Matchers& matchers;
        ~Charge() {
            available.ticks -= granted.ticks - std::max(matchers.budget().ticks, 0);
            available.units -= granted.units - std::max<std::int64_t>(matchers.budget().units, 0);
        }
    } charge{available, granted, matchers};
    if (granted.ticks <= 0 || granted.units <= 0) {
        return {};
    }
    for (int pass = 0; pass < maxCSSPasses; ++pass) {
        const std::u16string before = text;
        for (size_t i = 0; i < rules.size(); ++i) {
            URegularExpression* re = matchers.get(i);
            if (!re) {
                return {};
            }
            const bool ok = ascii ? replaceAtTriggers(re, rules[i], text, matchers.budget())
                                  : replaceAllWithICU(re, rules[i].replacement.data(), text);
            if (!ok) {
                return {};
            }
        }
        if (mayUseVariables(text)) {
            removeVariableDeclarations(text);
        }
        if (text == before) {
            return utf8::fromUtf16(text);
        }
    }
    return {}; // still changing after the last pass: a crafted nest of rules
}

} // namespace qp::HTMLSanitizer
