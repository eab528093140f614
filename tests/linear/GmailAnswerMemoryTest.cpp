// What reading one Gmail answer costs, counted in bytes allocated: a few
// times the answer's own size plus a fixed amount, whatever its shape.
#include "AllocationCounter.hpp"
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailProvider.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qp {
namespace {

using test::AllocationCounter;

// 8 << 20 is 8,388,608 bytes, or 8 MiB, per answer.
constexpr std::size_t answerBytes = 8 << 20;

// `unit` repeated, comma-separated, to about answerBytes, inside `open` and `close`.
std::string repeated(const std::string& open, const std::string& unit, const std::string& close) {
    // The loop stops at the first length at or past answerBytes, so the body overshoots by less
    // than one unit and a comma. open is always shorter than answerBytes, so the loop runs at
    // least once and pop_back removes a real trailing comma.
    std::string body = open;
    while (body.size() < answerBytes) {
        body += unit;
        body += ',';
    }
    body.pop_back();
    return body + close;
}

TEST(GmailAnswerMemory, ReadingCostsAFewTimesTheAnswer) {
    // These are the member paths that parse keeps. Anything outside them, like "other" in the
    // "member not read" case, is only scanned.
    const std::vector<std::string_view> labels = {"labels.id", "labels.name", "labels.type",
                                                  "labels.labelListVisibility"};
    const std::vector<std::string_view> metadata = {
        "id",       "snippet",          "internalDate",         "sizeEstimate",
        "labelIds", "payload.mimeType", "payload.headers.name", "payload.headers.value"};
    const std::vector<std::string_view> history = {
        "history.messagesDeleted.message.id", "history.labelsAdded.message.id",
        "history.labelsAdded.labelIds", "history.labelsRemoved.message.id",
        "history.labelsRemoved.labelIds"};
    // One 8 MiB string value, used for the cases where a single huge member is the whole cost.
    const std::string longText(answerBytes, 'x');
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string_view> paths;
        // The value limit handed to the Selection. Summary cases use GmailProvider's smaller
        // metadata limit.
        std::size_t maxValues;
        // When set, the parsed answer is also passed through GmailProvider::summary, and that cost
        // is counted too.
        bool summary;
    };
    const Case cases[] = {
        {"labels of {}", repeated(R"({"labels":[)", "{}", "]}"), labels,
         gmailjson::Limits::maxValues, false},
        {"labels of []", repeated(R"({"labels":[)", "[]", "]}"), labels,
         gmailjson::Limits::maxValues, false},
        {"many real labels",
         repeated(R"({"labels":[)",
                  R"({"id":"Label_1","type":"user","name":")" + std::string(900, 'n') + R"("})",
                  "]}"),
         labels, gmailjson::Limits::maxValues, false},
        {"member not read", R"({"labels":[],"other":")" + longText + R"("})", labels,
         gmailjson::Limits::maxValues, false},
        {"history of {}", repeated(R"({"history":[)", "{}", "]}"), history,
         gmailjson::Limits::maxValues, false},
        {"history label lists",
         repeated(R"({"history":[{"labelsAdded":[{"message":{"id":"m"},"labelIds":[)", R"("L")",
                  "]}]}]}"),
         history, gmailjson::Limits::maxValues, false},
        {"metadata subject",
         R"({"id":"m","payload":{"headers":[{"name":"Subject","value":")" + longText + R"("}]}})",
         metadata, GmailProvider::Limits::metadataValues, true},
        {"metadata snippet", R"({"id":"m","snippet":")" + longText + R"("})", metadata,
         GmailProvider::Limits::metadataValues, true},
        {"metadata headers",
         repeated(R"({"id":"m","payload":{"headers":[)", R"({"name":"To","value":"a@b"})", "]}}"),
         metadata, GmailProvider::Limits::metadataValues, true},
        {"metadata labels", repeated(R"({"id":"m","labelIds":[)", R"("Label_1")", "]}"), metadata,
         GmailProvider::Limits::metadataValues, true},
        {"metadata parts", repeated(R"({"id":"m","payload":{"parts":[)", "{}", "]}}"), metadata,
         GmailProvider::Limits::metadataValues, true},
    };
    for (const auto& c : cases) {
        // A fresh counter per case measures only that case's parse and summary, not the building
        // of the case bodies above.
        AllocationCounter counter;
        try {
            Json answer = json::parse(c.body, json::Selection{c.paths, c.maxValues});
            if (c.summary) {
                const auto summary =
                    GmailProvider::summary(std::move(answer), UUID::random(), Date{0});
            }
        } catch (const JsonDecodeError&) {
            // Refused: what it cost so far is counted all the same.
        }
        // The bound named in gmailjson::Limits, counted in bytes allocated.
        EXPECT_LT(counter.bytes(), gmailjson::Limits::costFactor * c.body.size() +
                                       gmailjson::Limits::maxValues * 128)
            << c.what << ": " << counter.bytes() << " bytes for " << c.body.size();
    }
}

} // namespace
} // namespace qp
