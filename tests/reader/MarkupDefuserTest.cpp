/*
 * Checks defuseMarkup, which rewrites the first letter of srcdoc, shadowroot, shadowrootmode and
 * http-equiv as a numeric character reference of that same letter. It matches in any case and
 * anywhere in the bytes, even in plain text outside tags. An http-equiv is kept only when its
 * value is exactly Content-Security-Policy, quoted or not. Input with a UTF-16 byte-order mark in
 * either order comes back as UTF-8.
 */
#include "app/reader/MarkupDefuser.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// One case: a label for failure output, the input bytes and the exact expected output.
struct Case {
    const char* name;
    QByteArray in;
    QByteArray out;
};

TEST(MarkupDefuser, TakesTheNamesThatActUnasked) {
    // The reference keeps the original letter's case: "SrcDoc" becomes "&#83;rcDoc" because S is
    // 83, while s is 115; "policyx" and a value cut off mid-name are no policy and are defused.
    const Case cases[] = {
        {"inline frame", "<iframe srcdoc=\"<img src=x>\">", "<iframe &#115;rcdoc=\"<img src=x>\">"},
        {"any case", "<IFRAME SrcDoc=x>", "<IFRAME &#83;rcDoc=x>"},
        {"shadow root", "<template shadowroot=closed>", "<template &#115;hadowroot=closed>"},
        {"shadow root mode", "<template shadowrootmode=open>",
         "<template &#115;hadowrootmode=open>"},
        {"refresh", "<meta http-equiv=\"refresh\" content=\"0;url=x\">",
         "<meta &#104;ttp-equiv=\"refresh\" content=\"0;url=x\">"},
        {"refresh written with a reference", "<meta HTTP-EQUIV='&#114;efresh'>",
         "<meta &#72;TTP-EQUIV='&#114;efresh'>"},
        {"the policy stays", "<meta http-equiv=\"Content-Security-Policy\" content=\"a\">",
         "<meta http-equiv=\"Content-Security-Policy\" content=\"a\">"},
        {"the policy stays unquoted", "<meta http-equiv = content-security-policy content=a>",
         "<meta http-equiv = content-security-policy content=a>"},
        {"a longer name is no policy", "<meta http-equiv='content-security-policyx'>",
         "<meta &#104;ttp-equiv='content-security-policyx'>"},
        {"cut short", "<meta http-equiv='content-sec", "<meta &#104;ttp-equiv='content-sec"},
        {"text", "a srcdoc b", "a &#115;rcdoc b"},
        {"several", "srcdocsrcdoc", "&#115;rcdoc&#115;rcdoc"},
        {"nothing to take", "<p>shadow srcdo http</p>", "<p>shadow srcdo http</p>"},
        {"empty", "", ""},
        {"UTF-16 little-endian", QByteArray("\xFF\xFE<\0i\0 \0s\0r\0c\0d\0o\0c\0>\0", 22),
         "<i &#115;rcdoc>"},
        {"UTF-16 big-endian", QByteArray("\xFE\xFF\0<\0p\0>\0\xE9", 10), "<p>\xC3\xA9"},
    };
    // Output is compared byte for byte, so any change to the escaping or to the encoding breaks a
    // case.
    for (const Case& c : cases) {
        EXPECT_EQ(defuseMarkup(c.in), c.out) << c.name;
    }
}

} // namespace
} // namespace qp
