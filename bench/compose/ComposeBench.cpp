// The compose window's hot paths. Targets: a suggestion query over 10,000
// address-book entries under 1 ms even when nothing matches (the whole list
// is walked); reading 10,000 vCards under 1 s (this runs on the core pool,
// never the GUI thread); a bulleted list over 1,000 paragraphs, and its
// removal, under 100 ms each.

#include "app/compose/ComposeEditorController.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/shell/Fonts.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>

namespace {

using namespace qp;

// Size of the address book in the suggestion benchmark, and the number of vCards spread over 100
// files of 100 each in the loading one.
constexpr int kEntries = 10'000;

// Cycles 8 first names by i and 7 last names by i / 8, then appends i so every name is unique: for
// i = 17 that is first[1] and last[2], "Bob Okafor 17". Non-ASCII names come through fromUtf8.
QString name(int i) {
    static const char* first[] = {"Ann", "Bob", "Cécile", "Dmitri", "Eve", "Farah", "Jörg", "Li"};
    static const char* last[] = {"Lee", "Müller", "Okafor", "Rossi", "Smith", "Tanaka", "Zhou"};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromUtf8(first[i % 8]), QString::fromUtf8(last[(i / 8) % 7]))
        .arg(i);
}

// Every address starts with "person": the worst query compares each entry in
// full and still finds nothing.
void BM_SuggestionsNoMatch(benchmark::State& state) {
    // Entries are injected with setEntriesForTesting rather than read from the folder path.
    ContactsService service(QStringLiteral("/nonexistent"));
    std::vector<ContactSuggestion> entries;
    for (int i = 0; i < kEntries; ++i) {
        entries.push_back({name(i), QStringLiteral("person%1@example.test").arg(i)});
    }
    service.setEntriesForTesting(entries);
    const QSet<QString> excluded{QStringLiteral("a@example.test"),
                                 QStringLiteral("b@example.test")};
    // Arg 0 queries a word found in no entry; Arg 1 shares the "person" prefix with every address
    // yet matches none, since indices stop at 9,999.
    const QString query =
        state.range(0) == 0 ? QStringLiteral("xyzzy") : QStringLiteral("person99999x");
    for (auto _ : state) {
        // Neither excluded address is among the entries, so the exclusion set costs lookups but
        // removes nothing.
        auto result = service.suggestions(query, excluded, 6);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SuggestionsNoMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoadTenThousandVCards(benchmark::State& state) {
    QTemporaryDir folder;
    // 100 files of 100 cards each, names zero-padded to three digits: file 7 becomes book007.vcf.
    for (int file = 0; file < 100; ++file) {
        QFile out(folder.filePath(QStringLiteral("book%1.vcf").arg(file, 3, 10, QLatin1Char('0'))));
        (void)out.open(QIODevice::WriteOnly);
        for (int card = 0; card < kEntries / 100; ++card) {
            const int i = file * 100 + card;
            // "Bob Okafor 17" splits into the first name at 0 and the last at 1, which fill N as
            // family;given.
            const QStringList parts = name(i).split(' ');
            out.write(
                QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1;%2;;;\r\nFN:%3\r\n"
                               "ORG:Example\\, Inc.\r\nEMAIL;TYPE=work:person%4@example.test\r\n"
                               "END:VCARD\r\n")
                    .arg(parts[1], parts[0], name(i))
                    .arg(i)
                    .toUtf8());
        }
    }
    for (auto _ : state) {
        auto entries = ContactsService::fetchContacts(folder.path());
        // Any count other than 10,000 marks the run as an error rather than timing a partial read.
        if (entries.size() != static_cast<std::size_t>(kEntries)) {
            state.SkipWithError("wrong entry count");
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_LoadTenThousandVCards)->Unit(benchmark::kMillisecond);

void BM_ToggleListThousandParagraphs(benchmark::State& state) {
    ComposeEditorController controller;
    ComposeTextEdit text(controller);
    text.setAcceptRichText(true);
    controller.attach(&text, textFont(13));
    QStringList paragraphs;
    for (int i = 0; i < 1000; ++i) {
        paragraphs << QStringLiteral("Paragraph %1 of the message, with a few words in it.").arg(i);
    }
    for (auto _ : state) {
        // Resetting the text and selecting it all is untimed, so each timed iteration is one
        // toggle on and one toggle off over the same 1,000 paragraphs.
        state.PauseTiming();
        text.setPlainText(paragraphs.join('\n'));
        text.selectAll();
        state.ResumeTiming();
        controller.toggleList(ComposeEditorController::ListKind::bulleted);
        text.selectAll();
        controller.toggleList(ComposeEditorController::ListKind::bulleted);
    }
    // Two toggles per iteration; kIsRate divides by elapsed time and kInvert turns that rate into
    // the time of a single toggle.
    state.counters["per toggle ms"] = benchmark::Counter(
        2.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToggleListThousandParagraphs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the widgets need no display; a value already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication is built before benchmark::Initialize so Qt removes its own options from argv
    // first.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
