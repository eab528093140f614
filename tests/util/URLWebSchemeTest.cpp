// http and https read as a browser reads them, so that the host we judge is
// the host the browser opens.
#include "util/URL.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(URLWebScheme, ReadsSlashesAndBackslashesAsABrowserDoes) {
    struct Case {
        std::string input;
        std::optional<std::string> host;
        std::string text; // the absolute text, which reads the same everywhere
    };
    const Case cases[] = {
        {"https:attacker.example/login", "attacker.example", "https://attacker.example/login"},
        {"https:/x", "x", "https://x"},
        {"https:///attacker.example", "attacker.example", "https://attacker.example"},
        {"https:////attacker.example/", "attacker.example", "https://attacker.example/"},
        {"https:\\\\attacker.example\\a\\b", "attacker.example", "https://attacker.example/a/b"},
        {"https:/\\attacker.example", "attacker.example", "https://attacker.example"},
        {"HTTP:attacker.example", "attacker.example", "http://attacker.example"},
        {"https:paypal.com@attacker.example/", "attacker.example",
         "https://paypal.com@attacker.example/"},
        {"http:2130706433/", "2130706433", "http://2130706433/"},
        {"https:host.example?q=\\#f\\", "host.example", "https://host.example?q=%5C#f%5C"},
        {"https:host.example:8443", "host.example", "https://host.example:8443"},
        // Safe neighbours: the usual form is unchanged.
        {"https://paypal.com/a/b?c=d#e", "paypal.com", "https://paypal.com/a/b?c=d#e"},
        {"http://[::1]:8080/", "::1", "http://[::1]:8080/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = URL::parse(c.input);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(URL::parse(url->absoluteString()), url);
    }
}

TEST(URLWebScheme, WithoutAHostIsNoURL) {
    for (const std::string input :
         {"https:", "http:", "https://", "https:///", "https:\\\\", "https:?q", "https:#f",
          "https://@/", "https://user@", "https://:443/", "https:///?x"}) {
        EXPECT_FALSE(URL::parse(input)) << input;
    }
    // Other schemes may have no host.
    EXPECT_TRUE(URL::parse("file:///etc/hosts"));
    EXPECT_TRUE(URL::parse("x-app:///a"));
    EXPECT_TRUE(URL::parse("mailto:a@b.example"));
}

TEST(URLWebScheme, RedirectLocationsAreReadTheSameWay) {
    const auto base = URL::parse("https://login.example:8443/a/b");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->resolve("https:other.example/x")->absoluteString(), "https://other.example/x");
    EXPECT_EQ(base->resolve("https:\\\\other.example")->absoluteString(), "https://other.example");
    EXPECT_FALSE(base->resolve("https:///"));
    EXPECT_EQ(base->resolve("c")->absoluteString(), "https://login.example:8443/a/c");
}

} // namespace
} // namespace qp
