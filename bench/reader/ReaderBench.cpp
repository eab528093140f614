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

#include "app/reader/MessageSchemes.hpp"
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

namespace {

using namespace qp;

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
            sizes(window, *layout);
        }
    }

    // Messages of 1 to 32 MB of HTML, and two of very many elements (2 MiB of
    // <br>, one table row of 210,000 cells), each opened in a new reader as on
    // selection: from handing it over (fetch from memory, parse, the route,
    // sanitize or text) to the body shown, a web view's load finished or the
    // plain view painted. The floor is a bare web view reading the sanitized
    // document from a file. A size is the markup's, cut at a whole line, so
    // 2 MB sits just at the plain-text cut and 3 MB past it.
    void sizes(QWidget& window, QVBoxLayout& layout) {
        const Account account = model->accounts().front();
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        QWebEngineView bare(&window);
        bare.setPage(&page);
        layout.addWidget(&bare);
        bare.show();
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
        {
            std::string html;
            while (html.size() < (std::size_t{2} << 20)) {
                html += "<br>";
            }
            documents.push_back({"2 MiB of <br>", std::move(html)});
        }
        {
            std::string html = "<table><tr>";
            for (int n = 0; n < 210000; ++n) {
                html += "<td></td>";
            }
            documents.push_back({"a row of 210,000 cells", html + "</tr></table>"});
        }
        int number = 0;
        for (const Document& document : documents) {
            const std::string& html = document.html;
            const char* name = document.name.c_str();
            const std::string id = "big" + std::to_string(++number);
            scripted(account).setRawMessage(
                id, "From: Letters <letters@example.com>\r\nTo: "
                    "reader@example.com\r\nSubject: Big\r\nMIME-Version: "
                    "1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                        html);
            const MessageSummary summary =
                test::ScriptedMailProvider::summary(account.id, id, "Big");
            ReaderView::Dependencies deps;
            deps.model = model.get();
            deps.message = [&summary](const std::string& wanted) {
                return wanted == summary.id ? std::optional<MessageSummary>(summary) : std::nullopt;
            };

            QElapsedTimer clock;
            clock.start();
            auto* reader = new ReaderView(std::move(deps), id, &window);
            auto* web = dynamic_cast<SecureMessageView*>(reader->body());
            bool loaded = false;
            const auto shown = [&] {
                return (reader->area() == ReaderView::Area::body && loaded) ||
                       reader->area() == ReaderView::Area::plainBody;
            };
            {
                // Waited for in the event loop, never by sleeping between
                // looks: the engine's messages to the view pass through this
                // thread. The loop ends its connections before the reader goes.
                QEventLoop loop;
                // Only the load the reader started with the document counts,
                // not one the page from the pool still had under way.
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
            const bool wasShown = shown();
            const bool plain = reader->area() == ReaderView::Area::plainBody;
            if (plain) {
                (void)reader->plainBody()->grab(); // painted as on screen
            }
            const double readerMs = clock.nsecsElapsed() / 1e6;
            // The plain view to its end and painted there.
            double endMs = 0;
            if (plain) {
                QElapsedTimer scroll;
                scroll.start();
                QTest::keyClick(reader->plainBody()->keyTarget(), Qt::Key_End);
                (void)reader->plainBody()->grab();
                endMs = scroll.nsecsElapsed() / 1e6;
            }
            layout.removeWidget(reader);
            delete reader;
            if (!wasShown) {
                std::printf("%s: not shown within ten minutes\n", name);
                return;
            }

            // The floor: the sanitized document read by a bare web view from a file.
            const SanitizedHTML doc = HTMLSanitizer::sanitize(html, {false, {}, true});
            QFile file(files.filePath(QStringLiteral("document.html")));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(doc.document.data(), static_cast<qint64>(doc.document.size())) !=
                    static_cast<qint64>(doc.document.size())) {
                std::printf("could not write %s\n", qPrintable(file.fileName()));
                return;
            }
            file.close();
            const double bareLoaded =
                waitLoaded(page, [&] { page.load(QUrl::fromLocalFile(file.fileName())); });
            std::printf("%-22s: reader %9.1f ms (%s", name, readerMs,
                        plain ? "plain text" : "web view");
            if (plain) {
                std::printf(", End painted %6.1f ms", endMs);
            }
            std::printf("), bare web view from a file %8.1f ms, reader/bare %.2f\n", bareLoaded,
                        bareLoaded > 0 ? readerMs / bareLoaded : 0.0);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qp::registerMessageSchemes();
    QApplication app(argc, argv);
    {
        Bench bench;
        bench.run();
        bench.TearDown();
    }
    return 0;
}
