/*
 * Checks two D-Bus adapters against the session bus, with other test connections playing the far
 * ends. The launcher badge is watched by a listener that records each Update signal it sends, one
 * per setBadge call. The wake source is driven by a connection that owns the logind bus name and
 * sends PrepareForSleep; a connection without that name is used to show that its signals start
 * nothing.
 */
#include "app/platform/LauncherEntryBadge.hpp"
#include "app/platform/LogindWakeSource.hpp"
#include "app_model/ModelFixture.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace qp::test {
namespace {

// Records every LauncherEntry Update seen on the session bus, from a
// connection of its own.
class UpdateListener : public QObject {
    Q_OBJECT
public:
    explicit UpdateListener(QDBusConnection bus) : bus_(bus) {
        // Empty service and path strings match Update from any sender on any object; the result of
        // connect is kept so a test can fail early when the match could not be set up.
        connected = bus_.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                 "Update", this, SLOT(update(QString, QVariantMap)));
    }

    struct Seen {
        QString uri;
        QVariantMap properties;
    };
    std::vector<Seen> seen;
    bool connected = false;

public slots:
    void update(const QString& uri, const QVariantMap& properties) {
        seen.push_back({uri, properties});
    }

private:
    QDBusConnection bus_;
};

TEST(LauncherEntryBadge, AListenerSeesUpdateWithCountAndVisibility) {
    auto listenerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "listener");
    ASSERT_TRUE(listenerBus.isConnected());
    UpdateListener listener(listenerBus);
    ASSERT_TRUE(listener.connected);
    LauncherEntryBadge badge(QDBusConnection::sessionBus(), "org.example.Mail");

    struct Case {
        std::optional<std::string> text;
        qint64 count;
        bool visible;
    };
    // The text is what setBadge gets, the count and visibility are what the signal must carry:
    // "9999+" still sends 9999, and no text sends a count of 0 that is hidden.
    const Case cases[] = {{"7", 7, true}, {"9999+", 9999, true}, {std::nullopt, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("none"));
        const auto before = listener.seen.size();
        badge.setBadge(c.text);
        // Waits for exactly one more signal, so a second Update from the same call would fail the
        // wait.
        ASSERT_TRUE(waitUntil([&] { return listener.seen.size() == before + 1; }, 5000));
        const auto& update = listener.seen.back();
        EXPECT_EQ(update.uri, "application://org.example.Mail.desktop");
        EXPECT_EQ(update.properties.value("count").toLongLong(), c.count);
        // The count must go out as a 64-bit integer, not only hold the right value.
        EXPECT_EQ(update.properties.value("count").metaType(), QMetaType::fromType<qint64>());
        EXPECT_EQ(update.properties.value("count-visible").toBool(), c.visible);
    }
}

TEST(LauncherEntryBadge, WithoutAnAppIdTheFallbackNameIsUsed) {
    LauncherEntryBadge badge(QDBusConnection::sessionBus(), QString());
    EXPECT_EQ(badge.appURI(), "application://quillpost.desktop");
}

// logind's part is played by a second connection that owns its bus name.
class WakeTest : public ModelFixture {
protected:
    void SetUp() override {
        logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "logind");
        ASSERT_TRUE(logind.isConnected());
        // Owning this name is what lets the wake source accept this connection's signals;
        // registration fails if the name is already taken.
        ASSERT_TRUE(logind.interface()->registerService("org.freedesktop.login1").isValid());
    }

    void prepareForSleep(bool starting) {
        auto signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << starting;
        ASSERT_TRUE(logind.send(signal));
    }

    // Not connected until SetUp replaces it.
    QDBusConnection logind{QString()};
};

TEST_F(WakeTest, PrepareForSleepFalseStartsOneRefresh) {
    const Account account = addAccount(ProviderKind::imap);
    // With timed refresh off, any refresh seen below can only come from the wake signal.
    preferences->setValue("refreshMinutes", 0);
    auto* source = new LogindWakeSource(QDBusConnection::sessionBus(), "org.freedesktop.login1");
    ASSERT_TRUE(source->isConnected());
    // The fixture takes the source before start; the test still deletes it itself at the end.
    wakeSource = source;
    start();
    auto& provider = scripted(account);

    // Going to sleep refreshes nothing; a stranger's signal neither.
    prepareForSleep(true);
    auto stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stranger");
    auto fake = QDBusMessage::createSignal("/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "PrepareForSleep");
    fake << false;
    ASSERT_TRUE(stranger.send(fake));
    // A round trip on the stranger's connection: the bus has passed its signal
    // on before logind's below.
    ASSERT_TRUE(stranger.interface()->isServiceRegistered("org.freedesktop.DBus").value());
    prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return provider.callCount(Op::listMessages) >= 1; }, 5000));
    ASSERT_TRUE(idle());
    // Exactly one list, with its flag set, and one sidebar count: only logind's false signal
    // started a refresh.
    EXPECT_EQ(provider.callCount(Op::listMessages), 1u);
    EXPECT_TRUE(provider.lastCall(Op::listMessages)->flag);
    EXPECT_EQ(provider.callCount(Op::sidebarCounts), 1u);
    delete source;
}

} // namespace
} // namespace qp::test

#include "DBusAdaptersTest.moc"
#include "support/EventLoopWait.hpp"
