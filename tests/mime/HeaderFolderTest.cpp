/*
 * Checks how HeaderFolder turns header pieces back into one header string. fold joins the pieces
 * in order and puts a CRLF before a piece only when a line would otherwise grow past its limit;
 * this file checks both the 998-octet hard limit and the preferred limit. splitAtSpaces, capRuns
 * and capSpaceRuns break text into such pieces and bound the runs within it.
 */
#include "mime/HeaderFolder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qp {
namespace {

// The first piece is 4 + 500 + 1 = 505 octets and the second is 1 + 492 = 493, so together they
// make exactly 998. One more "c" makes 999 and forces a break before the second piece.
TEST(HeaderFolder, FoldsOnlyPastTheLineLimit) {
    // Exactly 998 octets stay on one line; 999 are folded.
    std::vector<std::string> pieces = {"To: " + std::string(500, 'a') + ",",
                                       " " + std::string(998 - 506, 'b')};
    EXPECT_EQ(HeaderFolder::fold(pieces), pieces[0] + pieces[1]);
    pieces[1] += "c";
    EXPECT_EQ(HeaderFolder::fold(pieces), pieces[0] + "\r\n" + pieces[1]);
}

// Removing every CRLF must give back exactly the joined pieces, so fold only inserts breaks and
// never changes text. The last two checks show that it never makes an empty line and never breaks
// before a piece that lacks its leading space.
TEST(HeaderFolder, PacksPiecesIntoShortLines) {
    std::vector<std::string> pieces = {"References: <0@x>"};
    for (int i = 1; i < 400; ++i) {
        pieces.push_back(" <" + std::to_string(i) + "@x>");
    }
    const std::string folded = HeaderFolder::fold(pieces);
    std::string unfolded;
    for (size_t i = 0; i < folded.size(); ++i) {
        if (folded.compare(i, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        unfolded.push_back(folded[i]);
    }
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
    }
    EXPECT_EQ(unfolded, joined);
    EXPECT_LE(HeaderFolder::longestLine(folded), mime_limits::preferredHeaderLineOctets);
    EXPECT_EQ(folded.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(folded.find("\r\n<"), std::string::npos);
}

// The line after the embedded break is " =?UTF-8?B?Yg==?=", which is 17 octets. Adding the
// 993-octet second piece would make 1010 > 998, so a break goes in between the two pieces.
TEST(HeaderFolder, PiecesWithTheirOwnBreaksCountFromTheLastBreak) {
    const std::vector<std::string> pieces = {"To: =?UTF-8?B?YQ==?=\r\n =?UTF-8?B?Yg==?=",
                                             " <" + std::string(990, 'x') + ">"};
    const std::string folded = HeaderFolder::fold(pieces);
    EXPECT_EQ(folded, pieces[0] + "\r\n" + pieces[1]);
}

// Each piece after the first begins with its run of spaces; trailing spaces stay on the last
// piece, and an empty input still yields one empty piece.
TEST(HeaderFolder, SplitAtSpaces) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a b  c", {"a", " b", "  c"}},
        {" a", {" a"}},
        {"a  ", {"a  "}},
        {"", {""}},
        {"abc", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderFolder::splitAtSpaces(c.text), c.pieces) << c.text;
    }
}

// Runs longer than max are cut back to a UTF-8 boundary. For example, "a" plus two ä is 5 bytes; a
// cut at 4 would split the second ä, so only 3 bytes are kept. Likewise, two 3-byte € with max 5
// keep one €.
TEST(HeaderFolder, CapRunsNeverCutsACharacter) {
    struct Case {
        std::string text;
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"aaaa bb", 3, "aaa bb"},
        {"aaa bbbb", 3, "aaa bbb"},
        {"a\xC3\xA4\xC3\xA4", 4, "a\xC3\xA4"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
        {"short", 10, "short"},
        // Spaces are not part of a run, and are left alone.
        {"a" + std::string(40, ' ') + "b", 3, "a" + std::string(40, ' ') + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderFolder::capRuns(c.text, c.max), c.expected) << c.text;
    }
}

// Runs of 40 and 33 spaces both drop to 32, while a run of exactly 32 is left unchanged.
TEST(HeaderFolder, CapSpaceRunsBoundsEveryRunOfSpaces) {
    // A folded line can hold only one run of spaces, so each is bounded.
    EXPECT_EQ(HeaderFolder::capSpaceRuns("a" + std::string(40, ' ') + "b" + std::string(33, ' ')),
              "a" + std::string(32, ' ') + "b" + std::string(32, ' '));
    EXPECT_EQ(HeaderFolder::capSpaceRuns(std::string(32, ' ') + "x"), std::string(32, ' ') + "x");
}

} // namespace
} // namespace qp
