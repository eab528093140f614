/*
 * Checks the account-adding menu that AddAccountItems fills. There are three items, and Google and
 * Microsoft are enabled only with a usable client ID in the build and no sign-in running. The IMAP
 * item depends only on whether a sign-in is running. The fixture's recorder collects the window
 * IDs that items ask to open, and recorded.signIns shows the provider sign-ins started.
 */
#include "app/shell/AddAccountItems.hpp"

#include "support/WidgetFixture.hpp"

#include <QAction>
#include <QMenu>

namespace qp::test {
namespace {

class AddAccountItemsTest : public WidgetFixture {
protected:
    std::vector<QString> opened;
    // The callback captures this, so it must not outlive the fixture. It appends each window ID it
    // is asked to open to opened.
    std::function<void(const QString&)> recorder() {
        return [this](const QString& id) {
            opened.push_back(id);
        };
    }
};

TEST_F(AddAccountItemsTest, EnabledByClientIdAndSignIn) {
    // Blank, whitespace-only and the two marker-like strings must all count as unusable; only the
    // last entry is expected to enable the provider items.
    const struct {
        const char* clientID;
        bool usable;
    } ids[] = {{"", false},
               {"  \t", false},
               {"$(QP_GOOGLE_CLIENT_ID)", false},
               {"@X@", false},
               {"1234.apps.example", true}};
    for (const auto& id : ids) {
        for (bool signingIn : {false, true}) {
            SCOPED_TRACE(std::string("id \"") + id.clientID + "\" signingIn " +
                         (signingIn ? "yes" : "no"));
            // The same ID fills both the second and fourth BuildSettings fields, so both providers
            // see it in each row.
            build = BuildSettings{"", id.clientID, "", id.clientID};
            start();
            QMenu menu;
            AddAccountItems items(*model, commands, recorder(), menu);
            ASSERT_EQ(menu.actions().size(), 3);
            EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Google…"));
            EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Microsoft (Outlook.com)…"));
            EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("Other Mail Account (IMAP)…"));
            // A sign-in this build cannot offer says why on hover.
            EXPECT_TRUE(menu.toolTipsVisible());
            const QString googleReason =
                QStringLiteral("Google sign-in isn't available in this build.");
            const QString microsoftReason =
                QStringLiteral("Microsoft sign-in isn't available in this build.");
            EXPECT_EQ(items.unavailableReason(items.google()), id.usable ? "" : googleReason);
            EXPECT_EQ(items.unavailableReason(items.microsoft()), id.usable ? "" : microsoftReason);
            // A usable item's tooltip is just its text; an unusable one shows the reason.
            EXPECT_EQ(items.google()->toolTip(), id.usable ? "Google…" : googleReason);
            EXPECT_EQ(items.microsoft()->toolTip(),
                      id.usable ? "Microsoft (Outlook.com)…" : microsoftReason);
            EXPECT_EQ(items.unavailableReason(items.imap()), "");
            model->setSigningIn(signingIn);
            EXPECT_EQ(items.google()->isEnabled(), id.usable && !signingIn);
            EXPECT_EQ(items.microsoft()->isEnabled(), id.usable && !signingIn);
            EXPECT_EQ(items.imap()->isEnabled(), !signingIn);
            // And back when the sign-in ends, whatever its outcome.
            model->setSigningIn(false);
            EXPECT_EQ(items.google()->isEnabled(), id.usable);
            EXPECT_TRUE(items.imap()->isEnabled());
            // Windows and model are reset at the end of each of the ten iterations, so the next
            // start() builds them afresh from that row's build settings.
            windows.reset();
            model.reset();
        }
    }
}

TEST_F(AddAccountItemsTest, ItemsStartTheirSignIns) {
    start();
    QMenu menu;
    AddAccountItems items(*model, commands, recorder(), menu);
    items.google()->trigger();
    items.microsoft()->trigger();
    EXPECT_EQ(recorded.signIns,
              (std::vector<ProviderKind>{ProviderKind::google, ProviderKind::microsoft}));
    // Provider items start a sign-in rather than opening a window.
    EXPECT_TRUE(opened.empty());
}

TEST_F(AddAccountItemsTest, OtherAccountAddsANewOneEvenAfterARenewal) {
    start();
    // A leftover renewal ID; triggering the IMAP item must clear it so the form opens for a new
    // account.
    model->setImapSetupAccountID(UUID::random());
    QMenu menu;
    AddAccountItems items(*model, commands, recorder(), menu);
    items.imap()->trigger();
    EXPECT_EQ(model->imapSetupAccountID(), std::nullopt);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("imap-setup")});
}

} // namespace
} // namespace qp::test
