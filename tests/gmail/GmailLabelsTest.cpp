/*
 * Exercises the Gmail provider's label handling against the fixture's fake server: name
 * normalization, listing and sorting, creating a path together with its missing parents, and
 * renaming or deleting a label. Each fixture test adds its labels to the server first and builds
 * the provider afterwards. The two helpers turn provider results and logged request bodies into
 * plain string vectors, so expectations compare whole sequences in order. Failures are checked by
 * exception type and, where the text reaches the user, by the exact message.
 */
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

// Keeps only each label's path, in the order given, so sorting checks compare the provider's order
// directly.
std::vector<std::string> pathsOf(const std::vector<MailLabel>& labels) {
    std::vector<std::string> out;
    for (const auto& label : labels) {
        out.push_back(label.path);
    }
    return out;
}

class GmailLabelsTest : public test::GmailFixture {
protected:
    // Reads the "name" field from the JSON body of each logged request on the route, in sending
    // order; a body without a string name makes the parse or get throw and fails the test.
    std::vector<std::string> sentNames(const std::string& route) {
        std::vector<std::string> names;
        for (const auto& request : server.requests(route)) {
            names.push_back(json::parse(request.body)["name"].get<std::string>());
        }
        return names;
    }
};

TEST(GmailLabelNameTest, Normalizes) {
    // Each segment is trimmed of surrounding whitespace, including Unicode spaces such as no-break
    // and ideographic space, and empty segments from doubled or edge slashes are dropped, so
    // "/a//b/" becomes "a/b".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Work", "Work"},   {"Work / /Clients", "Work/Clients"},
        {"/a//b/", "a/b"},  {"\t\u00a0Ünï\u3000/ x ", "Ünï/x"},
        {"a\n/b", "a\n/b"}, // line breaks are not trimmed
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(GmailProvider::normalizedLabelName(input), expected) << input;
    }
    // Inputs that leave no segment must throw MailError with the user prompt; reaching ADD_FAILURE
    // means nothing was thrown, and any other exception type escapes and fails the test.
    for (const std::string refused : {"", "/", " / ", "\t//\u2003"}) {
        try {
            GmailProvider::normalizedLabelName(refused);
            ADD_FAILURE() << refused;
        } catch (const MailError& error) {
            EXPECT_STREQ(error.what(), "Please enter a name.");
        }
    }
}

// The expected order ignores case and compares digit runs by value, so "Item 9" precedes "item 10"
// and "Alpha" precedes "alpha/child"; "labelHide" is left out while "labelShowIfUnread" stays
// listed.
TEST_F(GmailLabelsTest, ListsShownUserLabelsInFileBrowserOrder) {
    for (const std::string name : {"item 10", "Item 9", "beta", "Alpha", "alpha/child"}) {
        server.addUserLabel(name);
    }
    FakeGmailServer::Label hidden;
    hidden.name = "Hidden";
    hidden.labelListVisibility = "labelHide";
    const std::string hiddenID = server.addLabel(hidden);
    FakeGmailServer::Label odd;
    odd.name = "Odd visibility";
    odd.labelListVisibility = "labelShowIfUnread";
    server.addLabel(odd);

    auto gmail = provider();
    const auto labels = gmail.listLabels();
    EXPECT_EQ(pathsOf(labels), (std::vector<std::string>{"Alpha", "alpha/child", "beta", "Item 9",
                                                         "item 10", "Odd visibility"}));
    // The id-to-name map holds all seven user labels, the hidden one included, so messages
    // carrying it can still be named.
    const auto names = gmail.labelNames().names();
    EXPECT_EQ(names.size(), 7u); // hidden included, system labels not
    EXPECT_EQ(names.at(hiddenID), "Hidden");
    EXPECT_FALSE(names.contains("INBOX"));
    EXPECT_EQ(gmail.allLabels().size(), 7u);
}

TEST_F(GmailLabelsTest, AListWithAnElementThatIsNoObjectIsEmpty) {
    server.addUserLabel("Work");
    auto gmail = provider();
    gmail.listLabels();
    EXPECT_EQ(gmail.labelNames().names().size(), 1u);
    // A 200 answer whose labels array holds the number 7 makes the whole listing empty and clears
    // the names, not just the bad element.
    server.fail(
        "labels.list",
        FakeGmailServer::Fault(200, R"({"labels":[{"id":"Label_1","name":"W","type":"user"},7]})"));
    EXPECT_TRUE(gmail.listLabels().empty());
    EXPECT_TRUE(gmail.labelNames().names().empty());
    // A failed listing keeps the names.
    server.addUserLabel("Other");
    gmail.listLabels();
    // The two names kept here are "Work" and "Other", both recorded by the successful listing just
    // before.
    server.fail("labels.list", FakeGmailServer::Fault(500, "down"));
    EXPECT_THROW(gmail.listLabels(), MailError);
    EXPECT_EQ(gmail.labelNames().names().size(), 2u);
}

TEST_F(GmailLabelsTest, CreatesMissingParentsAndFindsExistingOnes) {
    const std::string work = server.addUserLabel("Work");
    server.addUserLabel("a");
    auto gmail = provider();

    // An existing label matches case-insensitively and is returned as stored, with no create
    // request.
    EXPECT_EQ(gmail.createLabel("work"), (MailLabel{work, "Work"}));
    EXPECT_EQ(server.count("labels.create"), 0u);

    // The existing "a" stands in for the first segment, so only "A/B" and "A/B/C" are created,
    // parent before child, using the typed case.
    const auto created = gmail.createLabel(" A / B /C ");
    EXPECT_EQ(created.path, "A/B/C");
    EXPECT_EQ(sentNames("labels.create"), (std::vector<std::string>{"A/B", "A/B/C"}));
    const Json body = json::parse(server.requests("labels.create")[0].body);
    EXPECT_EQ(body["labelListVisibility"], "labelShow");
    EXPECT_EQ(body["messageListVisibility"], "show");
    EXPECT_EQ(server.labels().back().id, created.id);

    server.clearLog();
    // A name that normalizes to nothing fails before any request is sent, as the cleared log
    // shows.
    EXPECT_THROW(gmail.createLabel(" / / "), MailError);
    EXPECT_TRUE(server.requests().empty());

    // A 200 answer with an empty object counts as no label and becomes a protocol error.
    server.fail("labels.create", FakeGmailServer::Fault(200, "{}"));
    try {
        gmail.createLabel("New");
        FAIL();
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "Mail protocol error: Gmail didn't return the new label.");
    }
}

TEST_F(GmailLabelsTest, RenamesNestedLabelsAndDeletesOnlyTheOne) {
    const std::string work = server.addUserLabel("Work");
    server.addUserLabel("Work/Clients");
    server.addUserLabel("Workshop");
    server.addUserLabel("Work/Clients/Acme");
    server.addUserLabel("work/Old");
    auto gmail = provider();

    // Descendants are found by the exact, case-sensitive prefix "Work/", so "Workshop" and
    // "work/Old" keep their names, and each child is patched after its parent.
    const auto renamed = gmail.renameLabel({work, "Work"}, "Jobs");
    EXPECT_EQ(renamed, (MailLabel{work, "Jobs"}));
    EXPECT_EQ(sentNames("labels.patch"),
              (std::vector<std::string>{"Jobs", "Jobs/Clients", "Jobs/Clients/Acme"}));
    EXPECT_EQ(pathsOf(gmail.listLabels()),
              (std::vector<std::string>{"Jobs", "Jobs/Clients", "Jobs/Clients/Acme", "work/Old",
                                        "Workshop"}));

    // Deleting removes only that label; its children stay under their renamed paths.
    gmail.deleteLabel(renamed);
    EXPECT_EQ(
        pathsOf(gmail.listLabels()),
        (std::vector<std::string>{"Jobs/Clients", "Jobs/Clients/Acme", "work/Old", "Workshop"}));
    EXPECT_THROW(gmail.renameLabel({work, "Jobs"}, "/"), MailError);
}

} // namespace
} // namespace qp
