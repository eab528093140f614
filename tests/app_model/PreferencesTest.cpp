#include "app/model/Preferences.hpp"

#include "app/model/BadgeSink.hpp"
#include "app/model/BuildSettings.hpp"
#include "app/model/TextSizeKeys.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qp::test {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return QString::fromStdString((folder.path() / "prefs.ini").string()); }
    TempDir folder;
    Preferences preferences{path()};
};

TEST_F(PreferencesTest, AFreshInstallReadsTheDefaultsWithoutWritingThem) {
    preferences.registerAppDefaults();
    EXPECT_EQ(preferences.listPageSize(), 25);
    EXPECT_EQ(preferences.currentTextSize(), 13.0);
    EXPECT_EQ(preferences.currentAccentChoice(), AccentChoice::quillpost);
    EXPECT_EQ(preferences.integer("refreshMinutes"), 5);
    EXPECT_TRUE(preferences.boolean("showDockBadge"));
    EXPECT_FALSE(preferences.boolean("loadRemoteContent"));
    EXPECT_EQ(preferences.real("composeFontSize"), 13.0);
    EXPECT_FALSE(preferences.storedDefaultAccountID());
    EXPECT_EQ(preferences.signatureBlock(), "");
    EXPECT_EQ(Preferences::registeredDefaults().size(), 16u);
    // Unregistered keys have no default.
    EXPECT_FALSE(preferences.value("collapsedAccounts").isValid());
    EXPECT_TRUE(preferences.accountsData().isEmpty());
    QSettings file(path(), QSettings::IniFormat);
    EXPECT_TRUE(file.allKeys().isEmpty());
}

TEST_F(PreferencesTest, ValuesSurviveAReopenAndEveryWriteIsAnnounced) {
    QSignalSpy changed(&preferences, &Preferences::changed);
    preferences.setValue("pageSize", 50);
    preferences.setValue("pageSize", 50);
    preferences.setValue("showDockBadge", false);
    preferences.remove("showDockBadge");
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changed.at(0).at(0).toString(), "pageSize");
    EXPECT_EQ(changed.at(3).at(0).toString(), "showDockBadge");
    preferences.setValue("showPreview", false);
    preferences.setAccountsData(QByteArray("[{\"a\":1}]"));
    Preferences reopened(path());
    EXPECT_EQ(reopened.listPageSize(), 50);
    EXPECT_TRUE(reopened.boolean("showDockBadge"));
    EXPECT_FALSE(reopened.boolean("showPreview"));
    EXPECT_EQ(reopened.accountsData(), QByteArray("[{\"a\":1}]"));
}

// What a crash just after a sign-in finds: the list is on disk once the call
// returns, not at some later save.
TEST_F(PreferencesTest, TheAccountListIsOnDiskWhenTheWriteReturns) {
    preferences.setAccountsData(QByteArray("[{\"a\":1}]"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("accounts.v2"));
}

TEST_F(PreferencesTest, StoredValuesReadThroughTheirRules) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<void(Preferences&)> check;
    };
    const UUID id = UUID::random();
    const std::vector<Case> cases = {
        {"pageSize", 40,
         [](Preferences& p) {
             EXPECT_EQ(p.listPageSize(), 25);
         }},
        {"pageSize", 100,
         [](Preferences& p) {
             EXPECT_EQ(p.listPageSize(), 100);
         }},
        {"pageSize", "lots",
         [](Preferences& p) {
             EXPECT_EQ(p.listPageSize(), 25);
         }},
        {"defaultAccountID", QString::fromStdString(id.lowercaseText()),
         [id](Preferences& p) {
             EXPECT_EQ(p.storedDefaultAccountID(), id);
         }},
        {"defaultAccountID", "not-a-uuid",
         [](Preferences& p) {
             EXPECT_FALSE(p.storedDefaultAccountID());
         }},
        {"accent", "system",
         [](Preferences& p) {
             EXPECT_EQ(p.currentAccentChoice(), AccentChoice::system);
         }},
        {"accent", "System",
         [](Preferences& p) {
             EXPECT_EQ(p.currentAccentChoice(), AccentChoice::quillpost);
         }},
        {"signature", " \n\t\n",
         [](Preferences& p) {
             EXPECT_EQ(p.signatureBlock(), "");
         }},
        {"signature", "Jane\n",
         [](Preferences& p) {
             EXPECT_EQ(p.signatureBlock(), "\n\n-- \nJane");
         }},
        {"signature", "  Jane\nDoe  ",
         [](Preferences& p) {
             EXPECT_EQ(p.signatureBlock(), "\n\n-- \nJane\nDoe");
         }},
        {"textSize", 17.0,
         [](Preferences& p) {
             EXPECT_EQ(p.currentTextSize(), 13.0);
         }},
        {"textSize", 22.0,
         [](Preferences& p) {
             EXPECT_EQ(p.currentTextSize(), 22.0);
         }},
        {"composeFontSize", 60.0,
         [](Preferences& p) {
             EXPECT_EQ(p.composeFontSize(), 13.0);
         }},
        {"composeFontSize", 8.0,
         [](Preferences& p) {
             EXPECT_EQ(p.composeFontSize(), 8.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        preferences.setValue(c.key, c.stored);
        c.check(preferences);
    }
}

TEST_F(PreferencesTest, TextSizeStepsAlongTheTableAndStopsAtItsEnds) {
    struct Case {
        double stored;
        int delta;
        double expected;
    };
    const Case cases[] = {{13, +1, 14}, {16, +1, 18}, {24, +1, 28}, {28, +1, 28},
                          {10, -1, 10}, {18, -1, 16}, {17, +1, 14}, {0.5, -1, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        preferences.setValue("textSize", c.stored);
        preferences.stepTextSize(c.delta);
        EXPECT_EQ(preferences.real("textSize"), c.expected);
    }
}

TEST_F(PreferencesTest, TheLaunchAccentIsTheOneStoredAtStart) {
    preferences.setValue("accent", "system");
    preferences.registerAppDefaults();
    preferences.setValue("accent", "quillpost");
    EXPECT_EQ(preferences.launchAccentChoice(), AccentChoice::system);
    EXPECT_EQ(preferences.currentAccentChoice(), AccentChoice::quillpost);
}

TEST(TextSizeKeys, CtrlWithoutAltOrMetaDecides) {
    using enum TextSizeKeyAction;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        TextSizeKeyAction expected;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {Qt::Key_Equal, ctrl, bigger},
        {Qt::Key_Plus, ctrl | Qt::ShiftModifier, bigger},
        {Qt::Key_Minus, ctrl, smaller},
        {Qt::Key_Underscore, ctrl | Qt::ShiftModifier, smaller},
        {Qt::Key_0, ctrl, actualSize},
        {Qt::Key_0, ctrl | Qt::ShiftModifier, passThrough},
        {Qt::Key_Equal, ctrl | Qt::AltModifier, passThrough},
        {Qt::Key_Equal, ctrl | Qt::MetaModifier, passThrough},
        {Qt::Key_Equal, Qt::NoModifier, passThrough},
        {Qt::Key_Equal, Qt::MetaModifier, passThrough},
        {Qt::Key_Plus, ctrl | Qt::KeypadModifier, bigger},
        {Qt::Key_A, ctrl, passThrough},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(textSizeKeyAction(c.key, c.modifiers), c.expected);
    }
}

TEST(BuildSettingsTest, ClientIdsAreAbsentWhenBlankOrNeverSubstituted) {
    struct Case {
        std::string value;
        bool present;
    };
    const Case cases[] = {
        {"123-abc.apps.example", true},
        {" id-with-spaces ", true},
        {"", false},
        {" \t ", false},
        {"$(GOOGLE_CLIENT_ID)", false},
        {"@QP_GOOGLE_CLIENT_ID@", false},
        {"prefix-@QP_X@", false},
        {"a@b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const BuildSettings build{"", c.value, "", c.value};
        const auto google = build.infoPlistString("QPGoogleClientID");
        EXPECT_EQ(google.has_value(), c.present);
        if (google) {
            EXPECT_EQ(*google, c.value) << "the value as it stands, untrimmed";
        }
        EXPECT_EQ(build.infoPlistString("QPMicrosoftClientID").has_value(), c.present);
        EXPECT_FALSE(build.infoPlistString("QPOtherKey"));
    }
    EXPECT_EQ(BuildSettings{}.bundleID(), "org.quillpost.Quillpost");
    EXPECT_EQ((BuildSettings{"org.example.Mail", "", "", ""}.bundleID()), "org.example.Mail");
}

TEST(BadgeText, ZeroIsNoBadgeAndLargeTotalsAreCapped) {
    EXPECT_EQ(badgeText(0), std::nullopt);
    EXPECT_EQ(badgeText(-3), std::nullopt);
    EXPECT_EQ(badgeText(1), "1");
    EXPECT_EQ(badgeText(9999), "9999");
    EXPECT_EQ(badgeText(10000), "9999+");
    EXPECT_EQ(badgeText(123456), "9999+");
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

// The user's own settings (not a test's INI file): the folder and the file are
// private, made so and tightened when an earlier run left them open.
class PrivateSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldMask = ::umask(022);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(config.string()));
    }
    void TearDown() override { ::umask(oldMask); }

    static unsigned modeOf(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    TempDir folder;
    std::filesystem::path config = folder.path() / "config";
    std::filesystem::path own = config / "Quillpost";
    std::filesystem::path file = own / "Quillpost.conf";
    mode_t oldMask = 0;
};

TEST_F(PrivateSettingsTest, AFreshFolderAndFileAreTheUsersAlone) {
    {
        Preferences preferences;
        EXPECT_EQ(preferences.accountsData(), QByteArray());
        EXPECT_EQ(modeOf(own), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        preferences.setAccountsData("[]");
        preferences.setValue("signature", "Ann");
    }
    // Written out (a new file replaces the old one): still private.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(own), 0700u);
    Preferences again;
    EXPECT_EQ(again.accountsData(), QByteArray("[]"));
    EXPECT_EQ(again.text("signature"), "Ann");
}

TEST_F(PrivateSettingsTest, FilesAnEarlierRunLeftOpenAreTightenedAndKept) {
    std::filesystem::create_directories(own);
    { std::ofstream(file) << "[General]\nsignature=Kept\n"; }
    ::chmod(own.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    Preferences preferences;
    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(preferences.text("signature"), "Kept");
    EXPECT_EQ(modeOf(config), 0755u) << "the folder above is not ours";
}

} // namespace
} // namespace qp::test
