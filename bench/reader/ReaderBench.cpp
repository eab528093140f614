// The reader from selection to a painted body, under Xvfb. Fifty cached
// messages (the provider answers from memory) are opened one after another,
// each in a new ReaderView as the window makes one on selection; a message
// counts as painted when the coloured band at the top of its body shows in
// the window's pixels. The floor is the same documents painted by a bare web
// view that keeps one page (setHtml). Then messages of 1 to 32 MB are opened
// in the reader, timed to their body shown (in the web view, or as plain text
// past the cut); their floor is a bare web view reading the sanitized document
// from a file.
// Target: a cached ordinary message painted within 150 ms of selection.
// QP_BENCH_NO_SIZES leaves out the large documents; QP_BENCH_MEGABYTES (say
// "1,2,3") chooses the sizes among them.

#include "app/reader/MessageEngine.hpp"
#include "app/reader/PlainMessageView.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/reader/SecureMessageView.hpp"
#include "app_model/ModelFixture.hpp"
#include "html/HTMLSanitizer.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <unistd.h>

namespace {

using namespace qp;


double cpuMs(qint64 pid) {
    if (pid <= 0) return -1;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buf[2048]; size_t n = std::fread(buf, 1, sizeof buf - 1, f); std::fclose(f); buf[n] = 0;
    const char* p = std::strrchr(buf, ')'); if (!p) return -1;
    long long v[20] = {}; int i = 0; const char* q = p + 2;
    // fields after ")" : state(3) ppid(4) ... utime(14) stime(15)
    for (int field = 3; field <= 15 && *q; ++field) {
        while (*q == ' ') ++q;
        if (field >= 14) v[i++] = std::atoll(q);
        while (*q && *q != ' ') ++q;
    }
    return (v[0] + v[1]) * 1000.0 / sysconf(_SC_CLK_TCK);
}

QColor band(int i) {
    return QColor::fromHsv((i * 47) % 360, 200, 200);
}

// An ordinary newsletter-sized HTML message body (about 20 KB).
std::string body(int i) {
    std::string html = "<div style=\"background-color:" + band(i).name().toStdString() +
                       ";height:60px\"></div><h1>Issue " + std::to_string(i) + "</h1>";
    for (int p = 0; p < 40; ++p) {
        html += "<p>Paragraph " + std::to_string(p) +
                " of the weekly letter, with <b>some</b> <i>markup</i> and "
                "<a href=\"https://example.com/article/" +
                std::to_string(p) +
                "?utm_source=letter\">a link to the article</a>. Lorem ipsum dolor sit amet, "
                "consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
                "dolore magna aliqua.</p>";
        if (p % 10 == 0) {
            html += "<table><tr><td>cell one</td><td>cell two</td></tr>"
                    "<tr><td>cell three</td><td>cell four</td></tr></table>";
        }
    }
    return html;
}

std::string raw(int i) {
    return "From: Letters <letters@example.com>\r\nTo: reader@example.com\r\nSubject: Issue " +
           std::to_string(i) +
           "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
           body(i) + "\r\n";
}

// Whether the band of colour shows in widget (its pixels as the window has
// them painted).
bool shows(QWidget* widget, const QColor& colour) {
    const QImage pixel = widget->grab(QRect(widget->width() / 2, 30, 1, 1)).toImage();
    if (pixel.isNull()) {
        return false;
    }
    const QColor seen = pixel.pixelColor(0, 0);
    return std::abs(seen.red() - colour.red()) < 6 && std::abs(seen.green() - colour.green()) < 6 &&
           std::abs(seen.blue() - colour.blue()) < 6;
}

double waitPainted(QWidget* widget, const QColor& colour, const QElapsedTimer& clock) {
    while (!shows(widget, colour)) {
        if (clock.elapsed() > 60000) {
            return -1;
        }
        // A grab copies the whole frame: look again only after a pause.
        QTest::qWait(4);
    }
    return clock.nsecsElapsed() / 1e6;
}

// Milliseconds from start() to the page's load finished (-1: not within ten
// minutes). Waits in the event loop: a polling loop would take a core from
// the renderer doing the work being measured.
template <typename Start> double waitLoaded(QWebEnginePage& page, Start start) {
    bool done = false;
    QEventLoop loop;
    auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    start();
    if (!done) {
        loop.exec();
    }
    QObject::disconnect(connection);
    return done ? clock.nsecsElapsed() / 1e6 : -1;
}

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("%-34s n=%zu  median %7.1f ms  p90 %7.1f ms  max %7.1f ms\n", name, ms.size(),
                at(0.5), at(0.9), ms.back());
}

class Bench : public test::ModelFixture {
public:
    void TestBody() override {}

    void run() {
        const Account account = addAccount(ProviderKind::imap);
        start();
        constexpr int count = 50;
        std::map<std::string, MessageSummary> summaries;
        for (int i = 0; i < count; ++i) {
            const std::string id = "m" + std::to_string(i);
            scripted(account).setRawMessage(id, raw(i));
            summaries[id] = test::ScriptedMailProvider::summary(account.id, id, "Issue");
        }

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        window.resize(1000, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);

        std::vector<double> reader;
        QPointer<ReaderView> shown;
        for (int i = 0; i < count; ++i) {
            const std::string id = "m" + std::to_string(i);
            QElapsedTimer clock;
            clock.start();
            if (shown) { // as the window does on a new selection
                layout->removeWidget(shown);
                shown->deleteLater();
            }
            ReaderView::Dependencies deps;
            deps.model = model.get();
            deps.message = [&summaries](const std::string& wanted) {
                const auto found = summaries.find(wanted);
                return found == summaries.end() ? std::nullopt
                                                : std::optional<MessageSummary>(found->second);
            };
            shown = new ReaderView(std::move(deps), id, &window);
            layout->addWidget(shown);
            shown->show();
            const double ms = waitPainted(shown->body()->widget(), band(i), clock);
            if (ms < 0) {
                std::printf("message %d was not painted\n", i);
                return;
            }
            reader.push_back(ms);
        }
        report("reader, selection to painted", reader);
        delete shown;

        // The floor: one bare page, the same documents through setHtml. Its
        // views come after the reader's first, which chose how all of them
        // draw (inside the first message's time, as in the app).
        std::printf("scene graph backend: %s\n",
                    qPrintable(QQuickWindow::sceneGraphBackend().isEmpty()
                                   ? QStringLiteral("default")
                                   : QQuickWindow::sceneGraphBackend()));
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        QWebEngineView bare(&window);
        bare.setPage(&page);
        layout->addWidget(&bare);
        bare.show();
        std::vector<double> floor;
        for (int i = 0; i < count; ++i) {
            const SanitizedHTML doc = HTMLSanitizer::sanitize(body(i), {false, {}, true});
            QElapsedTimer clock;
            clock.start();
            page.setHtml(QString::fromStdString(doc.document),
                         QUrl(QStringLiteral("https://floor.example/")));
            const double ms = waitPainted(&bare, band(i), clock);
            if (ms >= 0) {
                floor.push_back(ms);
            }
        }
        report("bare web view, setHtml to painted", floor);
        layout->removeWidget(&bare);
        bare.setPage(nullptr);
        bare.hide();

        if (!qEnvironmentVariableIsSet("QP_BENCH_NO_SIZES")) {
            sizes(window);
        }
    }

    // Messages of 1 to 32 MB of HTML, and two of very many elements (2 MiB of
    // <br>, one table row of 210,000 cells), each opened in a new reader as on
    // selection: from handing it over (fetch from memory, parse, the route,
    // sanitize or text) to the body shown, a web view's load finished or the
    // plain view painted. The floor is a bare web view reading the sanitized
    // document from a file. A size is the markup's, cut at a whole line, so
    // 2 MB sits just at the plain-text cut and 3 MB past it.
    //
    // Reader and floor take turns (QP_BENCH_ROUNDS pairs, 3 unless set), each
    // from a settled machine: the other one's document is gone and its
    // renderer idle. They sit in two windows of the same size side by side,
    // so neither lays out again because the other came or went.
    void sizes(QWidget& window) {
        const Account account = model->accounts().front();
        const int rounds = qEnvironmentVariableIsSet("QP_BENCH_ROUNDS")
                               ? std::max(1, qEnvironmentVariableIntValue("QP_BENCH_ROUNDS"))
                               : 3;
        window.resize(630, 800);
        window.move(0, 0);
        QWidget floorWindow;
        auto* floorLayout = new QVBoxLayout(&floorWindow);
        floorWindow.resize(630, 800);
        floorWindow.move(640, 0);
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        QWebEngineView bare(&floorWindow);
        bare.setPage(&page);
        floorLayout->addWidget(&bare);
        floorWindow.show();
        (void)QTest::qWaitForWindowExposed(&floorWindow);
        QTemporaryDir files;
        struct Document {
            std::string name;
            std::string html;
        };
        std::vector<Document> documents;
        std::vector<int> sizes = {1, 2, 3, 4, 8, 16, 32};
        if (qEnvironmentVariableIsSet("QP_BENCH_MEGABYTES")) {
            sizes.clear();
            for (const QString& size :
                 qEnvironmentVariable("QP_BENCH_MEGABYTES").split(QLatin1Char(','))) {
                sizes.push_back(size.toInt());
            }
        }
        for (const int megabytes : sizes) {
            const std::size_t bytes = static_cast<std::size_t>(megabytes) << 20;
            std::string html;
            for (int n = 1;; ++n) {
                const std::string line = "<p>Line " + std::to_string(n) +
                                         " of a very long message, with <b>some</b> words in "
                                         "it and some words after them.</p>\n";
                if (html.size() + line.size() > bytes) {
                    break;
                }
                html += line;
            }
            documents.push_back({std::to_string(megabytes) + " MB", std::move(html)});
        }
        if (!qEnvironmentVariableIsSet("QP_BENCH_MEGABYTES")) {
            std::string html;
            while (html.size() < (std::size_t{2} << 20)) {
                html += "<br>";
            }
            documents.push_back({"2 MiB of <br>", std::move(html)});
            html = "<table><tr>";
            for (int n = 0; n < 210000; ++n) {
                html += "<td></td>";
            }
            documents.push_back({"a row of 210,000 cells", html + "</tr></table>"});
        }
        auto* layout = static_cast<QVBoxLayout*>(window.layout());
        int number = 0;
        for (const Document& document : documents) {
            const char* name = document.name.c_str();
            // The floor's document: the sanitized markup, read from a file.
            const SanitizedHTML doc = HTMLSanitizer::sanitize(document.html, {false, {}, true});
            QFile file(files.filePath(QStringLiteral("document.html")));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(doc.document.data(), static_cast<qint64>(doc.document.size())) !=
                    static_cast<qint64>(doc.document.size())) {
                std::printf("could not write %s\n", qPrintable(file.fileName()));
                return;
            }
            file.close();
            std::vector<double> readerTimes;
            std::vector<double> bareTimes;
            std::vector<double> endTimes;
            bool plain = false;
            for (int round = 0; round < rounds; ++round) {
                const std::optional<Opened> opened = openBig(
                    account, document.html, "big" + std::to_string(++number), window, *layout);
                if (!opened) {
                    std::printf("%s: not shown within ten minutes\n", name);
                    return;
                }
                readerTimes.push_back(opened->ms);
                std::fprintf(stderr, "CPU reader renderer after reader closed+settled %.0f\n", cpuMs(lastReaderPid));
                endTimes.push_back(opened->endMs);
                plain = opened->plain;
                settle();
                bareTimes.push_back(
                    waitLoaded(page, [&] { page.load(QUrl::fromLocalFile(file.fileName())); }));
                std::fprintf(stderr, "CPU bare pid %lld renderer cpu %.0f ms wall %.0f\n", (long long)page.renderProcessPid(), cpuMs(page.renderProcessPid()), bareTimes.back());
                (void)waitLoaded(page, [&] { page.setHtml(QString()); });
                settle();
                std::fprintf(stderr, "CPU reader renderer after bare+settle %.0f\n", cpuMs(lastReaderPid));
            }
            const double reader = median(readerTimes);
            const double floor = median(bareTimes);
            std::printf("%-22s: reader %9.1f ms (%s", name, reader,
                        plain ? "plain text" : "web view");
            if (plain) {
                std::printf(", End painted %6.1f ms", median(endTimes));
            }
            std::printf("), bare web view from a file %8.1f ms, reader/bare %.2f  (medians of %d "
                        "pairs; reader %.0f-%.0f, bare %.0f-%.0f)\n",
                        floor, floor > 0 ? reader / floor : 0.0, rounds,
                        *std::min_element(readerTimes.begin(), readerTimes.end()),
                        *std::max_element(readerTimes.begin(), readerTimes.end()),
                        *std::min_element(bareTimes.begin(), bareTimes.end()),
                        *std::max_element(bareTimes.begin(), bareTimes.end()));
        }
    }

    qint64 lastReaderPid = 0;
    struct Opened {
        double ms = 0;    // handed over to shown
        double endMs = 0; // the plain view to its end and painted there
        bool plain = false;
    };

    // Opens html as a new message in a new reader, as on selection, and
    // closes it again; nothing when it did not show within ten minutes.
    std::optional<Opened> openBig(const Account& account, const std::string& html,
                                  const std::string& id, QWidget& window, QVBoxLayout& layout) {
        scripted(account).setRawMessage(id,
                                        "From: Letters <letters@example.com>\r\nTo: "
                                        "reader@example.com\r\nSubject: Big\r\nMIME-Version: "
                                        "1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                                            html);
        const MessageSummary summary = test::ScriptedMailProvider::summary(account.id, id, "Big");
        ReaderView::Dependencies deps;
        deps.model = model.get();
        deps.message = [&summary](const std::string& wanted) {
            return wanted == summary.id ? std::optional<MessageSummary>(summary) : std::nullopt;
        };

        QElapsedTimer clock;
        clock.start();
        auto* reader = new ReaderView(std::move(deps), id, &window);
        const qint64 rpid = dynamic_cast<SecureMessageView*>(reader->body())->page()->renderProcessPid();
        const double cpu0 = cpuMs(rpid);
        lastReaderPid = rpid;
        { FILE* f = std::fopen(("/proc/" + std::to_string(rpid) + "/status").c_str(), "r"); char line[256]; while (f && std::fgets(line, sizeof line, f)) if (!std::strncmp(line, "VmRSS", 5)) std::fprintf(stderr, "CPU reader renderer at start %.0f %s", cpu0, line); if (f) std::fclose(f); }
        auto* web = dynamic_cast<SecureMessageView*>(reader->body());
        bool loaded = false;
        const auto shown = [&] {
            return (reader->area() == ReaderView::Area::body && loaded) ||
                   reader->area() == ReaderView::Area::plainBody;
        };
        {
            // Waited for in the event loop, never by sleeping between looks:
            // the engine's messages to the view pass through this thread. The
            // loop ends its connections before the reader goes.
            QEventLoop loop;
            // Only the load the reader started with the document counts, not
            // one the page from the pool still had under way.
            bool started = false;
            QObject::connect(web->page(), &QWebEnginePage::loadStarted, &loop,
                             [&] { started = reader->rendered().has_value(); });
            QObject::connect(web->page(), &QWebEnginePage::loadFinished, &loop, [&] {
                loaded = started;
                if (shown()) {
                    loop.quit();
                }
            });
            QTimer look;
            look.setInterval(2);
            QObject::connect(&look, &QTimer::timeout, &loop, [&] {
                if (shown()) {
                    loop.quit();
                }
            });
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);
            layout.addWidget(reader);
            reader->show();
            look.start();
            loop.exec();
        }
        Opened opened;
        const bool wasShown = shown();
        opened.plain = reader->area() == ReaderView::Area::plainBody;
        if (opened.plain) {
            (void)reader->plainBody()->grab(); // painted as on screen
        }
        opened.ms = clock.nsecsElapsed() / 1e6;
        std::fprintf(stderr, "CPU reader pid %lld (now %lld) renderer cpu %.0f ms wall %.0f\n", (long long)rpid, (long long)web->page()->renderProcessPid(), cpuMs(web->page()->renderProcessPid()) - cpu0, opened.ms);
        if (opened.plain) {
            QElapsedTimer scroll;
            scroll.start();
            QTest::keyClick(reader->plainBody()->keyTarget(), Qt::Key_End);
            (void)reader->plainBody()->grab();
            opened.endMs = scroll.nsecsElapsed() / 1e6;
        }
        layout.removeWidget(reader);
        delete reader;
        if (!wasShown) {
            return std::nullopt;
        }
        return opened;
    }

    // Half a second of the event loop, for the engine to finish what the last
    // load left (painting, the closed reader's page emptied).
    static void settle() {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qp::prepareMessageEngine();
    QApplication app(argc, argv);
    {
        Bench bench;
        bench.run();
        bench.TearDown();
    }
    return 0;
}
