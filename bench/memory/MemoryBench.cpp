// Memory over a long day: the application (its model, main window and
// reader, on an X server) pages through every page of a Dovecot INBOX of
// MESSAGES messages, 25 to a page, and opens OPENS of them in the reader
// along the way, each closed again before the next page, as a user reading
// down a mailbox does. The resident memory of the process (VmRSS) is
// printed at the start and every 100 pages, beside that of the reader's
// renderer processes.
//
// Target: after the first 100 pages, the process's RSS grows by no more than
// 10 % over the rest of the run.
//
// usage: qp-bench-memory [MESSAGES] [OPENS]   (defaults 20000 and 500);
// run it through bench/memory.sh, which gives it an X server and a keyring.
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/Spawn.hpp"
#include "app/platform/LargeBlocks.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/reader/MessageEngine.hpp"
#include "app_window_dovecot/DovecotWindowServices.hpp"
#include "mailbox/BenchMailbox.hpp"
#include "support/DovecotServer.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qp;

constexpr int pageSize = 25;
constexpr int reportEvery = 100;
constexpr int patienceMs = 60000;

// Deterministic filler text, so every run fills the same mailbox.
std::string words(unsigned seed, std::size_t bytes) {
    static const char* const vocabulary[] = {
        "the",     "quarterly", "report", "meeting", "attached", "please", "review", "schedule",
        "project", "update",    "thanks", "regards", "budget",   "team",   "notes",  "agenda"};
    std::string out;
    unsigned state = seed * 2654435761u + 1;
    std::size_t column = 0;
    while (out.size() < bytes) {
        state = state * 1103515245u + 12345u;
        const char* word = vocabulary[(state >> 16) % std::size(vocabulary)];
        out += word;
        column += std::char_traits<char>::length(word) + 1;
        if (column > 68) {
            out += "\r\n";
            column = 0;
        } else {
            out += ' ';
        }
    }
    return out + "\r\n";
}

// A message of a few KB with a plain and an HTML part, one a minute.
std::string message(int index) {
    char date[64];
    std::snprintf(date, sizeof date, "%d Nov 2026 %02d:%02d:%02d +0000", 1 + index / 1440 % 28,
                  index / 60 % 24, index % 60, index % 60);
    const std::string n = std::to_string(index);
    const std::string boundary = "b1_" + n;
    std::string m;
    m += "From: \"Sender " + std::to_string(index % 97) + "\" <sender" +
         std::to_string(index % 97) + "@example.net>\r\n";
    m += "To: Alice <alice@example.test>\r\n";
    m += "Subject: Quarterly update on the project, part " + n + "\r\n";
    m += "Date: " + std::string(date) + "\r\n";
    m += "Message-ID: <m" + n + "@example.net>\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    m += words(index, 1500);
    m += "--" + boundary + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    m += "<html><body><div style=\"font-family: sans-serif\"><h1>Part " + n + "</h1><p>\r\n" +
         words(index + 9, 3000) + "</p><p><a href=\"https://example.net/read/" + n +
         "?utm_source=letter\">Read on</a></p></div></body></html>\r\n";
    m += "--" + boundary + "--\r\n";
    return m;
}

void fill(const test::DovecotServer& server, int count) {
    bench::writeInbox(server, count, message, [](int) { return std::string(); });
    server.doveadm({"mailbox", "status", "-u", server.user(), "messages", "INBOX"});
}

long statusKB(const std::string& file, const char* field) {
    std::ifstream in(file);
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

double rssMB(pid_t pid) {
    return statusKB("/proc/" + std::to_string(pid) + "/status", "VmRSS") / 1024.0;
}

// The reader's renderers: the engine's processes below this one.
double renderersMB() {
    double total = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && text.find("QtWebEngine") != std::string::npos) {
            total += rssMB(static_cast<pid_t>(std::stol(name)));
        }
    }
    return total;
}

void fail(const std::string& what, const AppModel& model) {
    std::fprintf(stderr, "qp-bench-memory: %s%s%s\n", what.c_str(),
                 model.errorMessage() ? ": " : "",
                 model.errorMessage() ? model.errorMessage()->c_str() : "");
    std::exit(1);
}

bool readerSettled(QWidget& window) {
    const auto views = window.findChildren<QWebEngineView*>();
    return std::none_of(views.begin(), views.end(),
                        [](QWebEngineView* view) { return view->page()->isLoading(); });
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int opens = argc > 2 ? std::atoi(argv[2]) : 500;
    const int pages = (count + pageSize - 1) / pageSize;

    // Set up as the application's main() sets it up.
    keepLargeBlocksMapped();
    prepareMessageEngine();
    QApplication application(argc, argv);

    const test::TestCertificates certificates;
    const test::DovecotServer server(certificates);
    fill(server, count);
    std::printf("INBOX: %d messages, %d pages of %d; %d opened along the way\n", count, pages,
                pageSize, opens);

    const test::TempDir folder;
    AppModel::Services services = test::servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    services.preferences->setValue(QStringLiteral("pageSize"), pageSize);
    auto app = std::make_unique<QuillpostApp>(std::move(services));
    QWidget* window = app->showMainWindow();
    AppModel& model = app->model();
    if (!window ||
        !test::waitUntil([&] { return model.messages().size() == pageSize; }, patienceMs)) {
        fail("the first page never came", model);
    }

    std::vector<double> figures;
    int opened = 0;
    const auto report = [&](int page) {
        const double rss = rssMB(::getpid());
        figures.push_back(rss);
        std::printf("pages %4d  opened %3d  rss %7.1f MB  renderers %7.1f MB\n", page, opened, rss,
                    renderersMB());
        std::fflush(stdout);
    };
    report(0);
    for (int page = 0; page < pages; ++page) {
        // Spread evenly: page p opens as many as bring the count to
        // opens * (p + 1) / pages.
        const int due = static_cast<int>(static_cast<long long>(opens) * (page + 1) / pages);
        for (int row = 0; opened < due; ++row, ++opened) {
            const auto& rows = model.messages();
            const MessageSummary chosen = rows[static_cast<std::size_t>(row) % rows.size()];
            model.open(chosen);
            if (!test::waitUntil(
                    [&] {
                        return model.openParsed() && model.openParsed()->id == chosen.id &&
                               readerSettled(*window);
                    },
                    patienceMs)) {
                fail("message " + chosen.id + " never showed", model);
            }
            model.setPath({});
        }
        if ((page + 1) % reportEvery == 0) {
            report(page + 1);
        }
        if (page + 1 == pages) {
            break;
        }
        spawn([&model]() -> QCoro::Task<> { co_await model.nextPage(); });
        if (!test::waitUntil(
                [&] {
                    return model.pageIndex() == page + 1 && !model.isLoading() &&
                           !model.messages().empty();
                },
                patienceMs)) {
            fail("page " + std::to_string(page + 2) + " never came", model);
        }
    }
    if (pages % reportEvery != 0) {
        report(pages);
    }
    if (figures.size() > 2) {
        const double after100 = figures[1];
        const double last = figures.back();
        std::printf("growth after the first %d pages: %.1f MB (%.1f %%; target at most 10 %%)\n",
                    reportEvery, last - after100, (last - after100) / after100 * 100);
    }
    model.preferences().setValue(QStringLiteral("refreshMinutes"), 0);
    model.startRefreshLoop();
    test::waitUntil([&] { return model.runningTasks() == 0; }, patienceMs);
    app.reset();
    return 0;
}
