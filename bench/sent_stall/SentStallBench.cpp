// The GUI thread's longest stall while a 25 MB message is sent: the message
// goes out over SMTP, its Sent copy is sealed and written to the account's
// cache, and meanwhile the user pages forward ten times, each page read from
// the server. A 10 ms timer on the GUI thread measures how late it fires;
// the worst lateness of each round is printed.
//
// usage: qp-bench-sent-stall [ROUNDS] [MEGABYTES]   (defaults 3 and 18: 18 MiB
//        of text, which goes out as a message of about 25 MB)
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/WakeSource.hpp"
#include "model/AccountStore.hpp"
#include "storage/Credential.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/DovecotServer.hpp"
#include "support/EventLoopWait.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace qp;
using namespace qp::test;

namespace {

// The model receives a pointer to this object through services.wake. It is declared before the
// model, and the model is reset before main returns, so the pointer stays valid for the model's
// whole life.
class NoWake : public WakeSource {};

// The worst lateness of a 10 ms timer while it runs.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        // Each tick records the time since the previous tick minus the 10 ms interval. For
        // example, ticks 10 ms and then 47 ms apart give a worst of 37,000,000 ns. The timer only
        // fires while the event loop runs, which happens inside the waitFor calls.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - last_ - 10'000'000);
            last_ = now;
        });
    }
    // The clock starts before last_ is zeroed, so the first tick's lateness is measured from
    // start. Clearing worst_ makes each round report only its own stall.
    void start() {
        worst_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stopMilliseconds() {
        timer_.stop();
        // worst_ is in nanoseconds, so 37,000,000 becomes 37.0 ms.
        return static_cast<double>(worst_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // atoi yields 0 for text that is not a number, so a bad ROUNDS runs no round at all.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 18;

    const TestCertificates certificates;
    DovecotServer server(certificates);
    // With 300 messages and a page size of 25, there are 12 pages, so pages 0 through 10 all exist
    // on the server.
    for (int i = 1; i <= 300; ++i) {
        server.save("INBOX", DovecotServer::message("Message " + std::to_string(i)));
    }
    SMTPTestServer::Options smtpOptions;
    // The SMTP server accepts the same user and password as the IMAP server, so one stored
    // credential serves both.
    smtpOptions.passwords[server.user()] = server.password();
    SMTPTestServer smtp(smtpOptions, &certificates);

    ServerSettings settings;
    settings.username = server.user();
    settings.imapHost = "127.0.0.1";
    settings.imapPort = server.tlsPort();
    settings.imapSecurity = ConnectionSecurity::tls;
    settings.smtpHost = "127.0.0.1";
    settings.smtpPort = smtp.tlsPort();
    settings.smtpSecurity = ConnectionSecurity::tls;
    const Account account(UUID::random(), ProviderKind::imap, server.user(), std::nullopt,
                          settings);
    const std::string appID;
    KeychainStore(KeychainStore::credentialsService(appID))
        .write(Credential::password(server.password()), account.id);

    TempDir folder;
    AppModel::Services services;
    services.preferences = std::make_shared<Preferences>(
        QString::fromStdString((folder.path() / "settings.ini").string()));
    services.preferences->setValue("pageSize", 25);
    services.preferences->setValue("refreshMinutes", 0);
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode({account})));
    services.build = BuildSettings{appID, "", "", ""};
    services.secrets = std::make_shared<KeychainStore>(KeychainStore::credentialsService(appID));
    services.cacheKeys = std::make_shared<KeychainStore>(KeychainStore::cacheKeysService(appID));
    services.providers =
        std::make_shared<DovecotProviderFactory>(certificates.caCertificate().string());
    NoWake wake;
    services.wake = &wake;
    services.cacheRoot = folder.path() / "cache";
    auto model = std::make_unique<AppModel>(std::move(services));
    QCoro::waitFor(model->loadPage(0, true));
    std::fprintf(stderr, "first page: %zu rows\n", model->messages().size());

    std::string body;
    // The target is megabytes shifted by 20. For example, 18 gives 18,874,368 bytes. Whole lines
    // are appended, so the body can overshoot by part of a line.
    body.reserve(static_cast<std::size_t>(megabytes) << 20);
    while (body.size() < (static_cast<std::size_t>(megabytes) << 20)) {
        body += "The quarterly figures are attached below, line by line, as agreed.\n";
    }
    StallMeter meter;
    for (int round = 1; round <= rounds; ++round) {
        ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountID = account.id;
        draft.to = "bob@example.org";
        draft.subject = "Large " + std::to_string(round);
        draft.body = body;
        bool sent = false;
        model->setErrorMessage(std::nullopt);
        // The coroutine captures draft and sent by reference, so the round waits for sent below
        // before they go out of scope.
        model->spawnTask([&]() -> QCoro::Task<> {
            co_await model->send(draft, std::nullopt);
            sent = true;
        });
        // The message is accepted: the copy is being sealed and written now.
        const auto quits = [&] {
            int count = 0;
            for (const auto& command : smtp.commands()) {
                count += command.verb == "QUIT" ? 1 : 0;
            }
            return count;
        };
        // The wait ends early on an error message. The second quits() check separates that case,
        // and a 600 s timeout, from success. Both failures exit with status 1.
        if (!waitUntil([&] { return quits() >= round || model->errorMessage(); }, 600000) ||
            quits() < round) {
            std::fprintf(stderr, "the message did not go out: %s\n",
                         model->errorMessage().value_or("").c_str());
            return 1;
        }
        std::fprintf(stderr, "round %d: the message went out\n", round);
        // Metering starts only after the SMTP session has ended, so it covers paging that overlaps
        // the sealing and writing of the Sent copy.
        meter.start();
        for (int page = 1; page <= 10; ++page) {
            QCoro::waitFor(model->loadPage(page, true));
        }
        const double worst = meter.stopMilliseconds();
        waitUntil([&] { return sent && model->runningTasks() == 0; }, 600000);
        // back() is the last message the SMTP server received, measured in decimal megabytes.
        const double sentMB = static_cast<double>(smtp.messages().back().data.size()) / 1e6;
        std::printf("round %d: a %.1f MB message sent, 10 pages forward, longest GUI stall "
                    "%.1f ms\n",
                    round, sentMB, worst);
        std::fflush(stdout);
        // Returning to page 0 makes the next round page forward over the same ten pages.
        QCoro::waitFor(model->loadPage(0, true));
    }
    // The model is destroyed here, while the wake source, temporary folder and servers it uses
    // still exist.
    model.reset();
    return 0;
}
