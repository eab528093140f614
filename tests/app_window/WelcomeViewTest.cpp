/*
 * Tests the welcome view's sign-in buttons: which ones are enabled for the build's client ids, the
 * note and tooltips that explain a missing provider, the lock while a sign-in runs, and what each
 * click does. Each test sets the fixture's build settings and model state, then reads the view's
 * widgets.
 */
#include "app/window/WelcomeView.hpp"

#include "support/WidgetFixture.hpp"

#include <QLabel>
#include <QPushButton>

namespace qp::test {
namespace {

class WelcomeViewTest : public WidgetFixture {};

// Each entry is a pair of client ids for the build settings. Only the exact strings "google-id"
// and "microsoft-id" are expected to enable their buttons, so the empty, blank and other texts
// must leave them off. The IMAP button never depends on an id.
TEST_F(WelcomeViewTest, ButtonsFollowClientIdsAndSignIn) {
    const struct {
        const char* google;
        const char* microsoft;
    } builds[] = {{"google-id", "microsoft-id"},
                  {"", "microsoft-id"},
                  {"  ", ""},
                  {"$(GOOGLE)", "@QP_MICROSOFT_CLIENT_ID@"}};
    for (const auto& ids : builds) {
        SCOPED_TRACE(std::string(ids.google) + " / " + ids.microsoft);
        // The settings are set before start(), and the model and windows are reset at the end of
        // each pass, so the next start() runs with the next pair.
        build = BuildSettings{"", ids.google, "", ids.microsoft};
        start();
        WelcomeView view(*model, commands, [](const QString&) {});
        const bool googleOK = std::string_view(ids.google) == "google-id";
        const bool microsoftOK = std::string_view(ids.microsoft) == "microsoft-id";
        EXPECT_EQ(view.googleButton()->isEnabled(), googleOK);
        EXPECT_EQ(view.microsoftButton()->isEnabled(), microsoftOK);
        EXPECT_TRUE(view.imapButton()->isEnabled());
        // A button this build cannot offer says why, under the buttons and on
        // hover.
        const QString googleWhy = QStringLiteral("Google sign-in isn't available in this build.");
        const QString microsoftWhy =
            QStringLiteral("Microsoft sign-in isn't available in this build.");
        const QString note = view.unavailableNote()->text();
        EXPECT_EQ(note.contains(googleWhy), !googleOK);
        EXPECT_EQ(note.contains(microsoftWhy), !microsoftOK);
        // The note is hidden only when both providers are available.
        EXPECT_EQ(view.unavailableNote()->isHidden(), googleOK && microsoftOK);
        EXPECT_EQ(view.googleButton()->toolTip(), googleOK ? QString() : googleWhy);
        EXPECT_EQ(view.microsoftButton()->toolTip(), microsoftOK ? QString() : microsoftWhy);
        // A running sign-in turns every button off; ending it restores the availability worked out
        // from the ids.
        model->setSigningIn(true);
        EXPECT_FALSE(view.googleButton()->isEnabled());
        EXPECT_FALSE(view.microsoftButton()->isEnabled());
        EXPECT_FALSE(view.imapButton()->isEnabled());
        model->setSigningIn(false);
        EXPECT_EQ(view.googleButton()->isEnabled(), googleOK);
        EXPECT_TRUE(view.imapButton()->isEnabled());
        windows.reset();
        model.reset();
    }
}

// Google is the default button. The Google and Microsoft clicks are recorded as sign-ins in that
// order, and the IMAP button opens "imap-setup" through the view's callback.
TEST_F(WelcomeViewTest, TextsAndActions) {
    start();
    std::vector<QString> opened;
    WelcomeView view(*model, commands, [&](const QString& id) { opened.push_back(id); });
    EXPECT_TRUE(view.googleButton()->isDefault());
    EXPECT_FALSE(view.microsoftButton()->isDefault());
    EXPECT_EQ(view.googleButton()->text(), QStringLiteral("Sign In with Google…"));
    EXPECT_EQ(view.microsoftButton()->text(), QStringLiteral("Sign In with Microsoft…"));
    EXPECT_EQ(view.imapButton()->text(), QStringLiteral("Other Mail Account (IMAP)…"));
    bool described = false;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        described =
            described ||
            label->text().endsWith(QStringLiteral("with a password kept in your system keyring."));
    }
    EXPECT_TRUE(described);

    QTest::mouseClick(view.googleButton(), Qt::LeftButton);
    QTest::mouseClick(view.microsoftButton(), Qt::LeftButton);
    EXPECT_EQ(recorded.signIns,
              (std::vector<ProviderKind>{ProviderKind::google, ProviderKind::microsoft}));

    // Left over from renewing an account's password: cleared first.
    model->setImapSetupAccountID(UUID::random());
    // The IMAP click clears an account id left over from a password renewal before it opens setup.
    QTest::mouseClick(view.imapButton(), Qt::LeftButton);
    EXPECT_EQ(model->imapSetupAccountID(), std::nullopt);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("imap-setup")});
}

} // namespace
} // namespace qp::test
