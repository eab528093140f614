#include "WebViewTestSupport.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

TEST(SecureMessageView, ShowsTheDocument) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<p>Hello reader</p>")), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_EQ(pageText(view.page()), QStringLiteral("Hello reader"));
}

} // namespace
} // namespace qp::test
