// The message list's work per page and per key, on the offscreen platform:
// BM_ApplyPage sets a page of 100 messages on the model (the table model
// resets, computes each row's sort keys once and sorts by eight
// comparators) and paints the table once (the rows a 1180 × 720 view shows);
// BM_JKey moves the selection one row
// with the j key (the sort keys are not computed again). Targets: under 5 ms
// and under 1 ms.

#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderFactory.hpp"
#include "app/table/MessageOperations.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableView.hpp"
#include "storage/InMemorySecretStore.hpp"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {

using namespace qp;

// Operations that do nothing: the bench measures the list alone.
class NoOperations : public MessageOperations {
public:
    std::optional<MessageSummary> openMessage() const override { return std::nullopt; }
    std::vector<MessageSummary> selectedMessages() const override { return {}; }
    void open(const MessageSummary&) override {}
    void openSelected() override {}
    void archive(std::vector<MessageSummary>) override {}
    void trash(std::vector<MessageSummary>) override {}
    void moveToInbox(std::vector<MessageSummary>) override {}
    void markSpam(std::vector<MessageSummary>) override {}
    void move(std::vector<MessageSummary>, MailboxRef) override {}
    void setLabel(std::vector<MessageSummary>, MailLabel, bool, bool) override {}
    void toggleRead(std::vector<MessageSummary>) override {}
    void toggleStar(std::vector<MessageSummary>) override {}
    void reply(bool, std::optional<MessageSummary>) override {}
    void forward(std::optional<MessageSummary>) override {}
    void searchFromSender(const MessageSummary&) override {}
    void saveMessageAs(const MessageSummary&) override {}
    void newMessage(std::string) override {}
    void beginCreateLabel(std::optional<UUID>, std::optional<MailLabel>,
                          std::vector<MessageSummary>) override {}
    void beginRenameLabel(MailLabel, UUID) override {}
    std::string labelNoun(std::optional<UUID>) const override { return "Folder"; }
    void selectMailbox(MailboxRef) override {}
    void signInAgain(const Account&) override {}
};

std::vector<MessageSummary> page(int generation) {
    std::vector<MessageSummary> out;
    const UUID account = UUID::random();
    for (int i = 0; i < 100; ++i) {
        MessageSummary m;
        m.id = std::to_string(generation) + "-" + std::to_string(i);
        m.accountID = account;
        m.from = EmailAddress("Sender Ñame " + std::to_string(i % 17), "s@example.test");
        m.subject = "Re: Quarterly résumé numbers " + std::to_string((i * 37) % 100);
        m.snippet = "Here are the figures we talked about on Tuesday, with the notes.";
        m.date = Date{800000000.0 - i * 3600.0};
        m.isRead = i % 3 != 0;
        m.isStarred = i % 7 == 0;
        m.hasAttachments = i % 5 == 0;
        m.size = 1000 + i * 731;
        m.mailbox = "INBOX";
        out.push_back(m);
    }
    return out;
}

struct Fixture {
    Fixture() {
        preferences = std::make_shared<Preferences>(folder.filePath("settings.ini"));
        preferences->setValue("refreshMinutes", 0);
        AppModel::Services services;
        services.preferences = preferences;
        services.secrets = std::make_shared<InMemorySecretStore>();
        services.cacheRoot = folder.filePath("cache").toStdString();
        model = std::make_unique<AppModel>(std::move(services));
        model->setSortOrder({{SortField::unread, true},
                             {SortField::starred, true},
                             {SortField::attachments, true},
                             {SortField::from, true},
                             {SortField::subject, false},
                             {SortField::mailbox, true},
                             {SortField::size, false},
                             {SortField::date, false}});
        view = std::make_unique<MessageTableView>(*model, operations);
        // The main window's first size: the rows that fit are painted, as on
        // screen (QP_BENCH_ALL_ROWS: a view tall enough for all 100).
        view->resize(1180, qEnvironmentVariableIsSet("QP_BENCH_ALL_ROWS") ? 2600 : 720);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
    }

    QTemporaryDir folder;
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<AppModel> model;
    NoOperations operations;
    std::unique_ptr<MessageTableView> view;
};

std::unique_ptr<Fixture> shared;

// Made on first use, gone before the application object.
Fixture& fixture() {
    if (!shared) {
        shared = std::make_unique<Fixture>();
    }
    return *shared;
}

void BM_ApplyPage(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<MessageSummary> pages[2] = {page(0), page(1)};
    int turn = 0;
    for (auto _ : state) {
        f.model->setMessages(pages[turn ^= 1]);
        f.view->table()->viewport()->repaint();
    }
}
BENCHMARK(BM_ApplyPage)->Unit(benchmark::kMillisecond);

void BM_JKey(benchmark::State& state) {
    Fixture& f = fixture();
    f.model->setMessages(page(2));
    f.view->table()->setFocus();
    int presses = 0;
    for (auto _ : state) {
        if (++presses % 99 == 0) {
            state.PauseTiming();
            f.model->setSelection({});
            state.ResumeTiming();
        }
        QTest::keyClick(f.view->table(), 'j');
    }
}
BENCHMARK(BM_JKey)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
