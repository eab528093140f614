// Parses the e-mail test messages that ship with Python's test suite (messages
// no one here wrote) and compares the result with what Python's own email
// package reads from them (tests/peers/email_oracle.py), as an independent
// reader: subjects, addresses, the parts that become attachments with their
// names and decoded sizes, and which bodies are present.
#include "mime/MIMEParser.hpp"
#include "util/Json.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

namespace qp {
namespace {

namespace fs = std::filesystem;

const fs::path corpusDir = "/usr/lib/python3.11/test/test_email/data";

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string runOracle(const std::vector<fs::path>& files) {
    std::string command = "/usr/bin/python3 '" QP_PEERS_DIR "/email_oracle.py'";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

std::string collapseWhitespace(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty()) {
            out.push_back(' ');
        }
        space = false;
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> bareAddresses(const std::vector<EmailAddress>& list) {
    std::vector<std::string> out;
    for (const auto& address : list) {
        out.push_back(address.address);
    }
    return out;
}

struct Expected {
    std::vector<MailAttachment> attachments; // filename, mimeType and data size only
    bool hasText = false;
    bool hasHtml = false;
};

// Sorts Python's leaves the way the reader shows a message: inline text/plain
// parts are the text, the first inline text/html part is the HTML, every
// other leaf is an attachment.
Expected classify(const Json& leaves) {
    Expected expected;
    for (const Json& leaf : leaves) {
        const std::string type = leaf["type"];
        const bool attachment = leaf["disposition"] == "attachment";
        if (!attachment && type == "text/plain") {
            expected.hasText = true;
            continue;
        }
        if (!attachment && type == "text/html" && !expected.hasHtml) {
            expected.hasHtml = true;
            continue;
        }
        MailAttachment a;
        a.mimeType = type;
        a.filename = leaf["filename"].is_string()
                         ? MIMEParser::sanitizeFilename(leaf["filename"].get<std::string>())
                         : "attachment-" + std::to_string(expected.attachments.size() + 1);
        a.data.resize(leaf["size"].is_number() ? leaf["size"].get<size_t>() : 0);
        expected.attachments.push_back(std::move(a));
    }
    return expected;
}

// Where the two readers part ways on purpose: file, field that differs, why.
struct KnownDifference {
    std::string file;
    std::string field;
    std::string reason;
};
const KnownDifference knownDifferences[] = {
    // "From: foo", "To: baz", "To: XX": a bare word without an at sign is no
    // address to us; Python keeps it as a local part without a domain.
    {"msg_05.txt", "from", "bare word"},
    {"msg_05.txt", "to", "bare word"},
    {"msg_15.txt", "to", "bare word"},
    // The inner multipart reuses the outer boundary: we split once at that
    // boundary and read the text and HTML parts; Python also lists the
    // emptied inner multipart as a part. msg_39 nests the same way and the
    // two readers cut it differently.
    {"msg_15.txt", "attachments", "reused boundary"},
    {"msg_39.txt", "attachments", "reused boundary"},
    // message/delivery-status and message/external-body: Python reads these
    // as containers of header blocks; to us they are leaves, kept as
    // attachments.
    {"msg_16.txt", "attachments", "delivery-status is a leaf"},
    {"msg_36.txt", "attachments", "external-body is a leaf"},
    {"msg_43.txt", "attachments", "delivery-status is a leaf"},
    // The enclosed multipart holds nothing but its closing delimiter: no part
    // at all to us, where Python lists something for it. (A body in which the
    // boundary never occurs is kept whole as an attachment, as Python keeps it.)
    {"msg_42.txt", "attachments", "only a closing delimiter"},
    // Consecutive delimiter lines make empty parts; we keep them (an empty
    // part is empty plain text), Python drops them.
    {"msg_37.txt", "text", "empty parts"},
};

TEST(PythonOracle, TestSuiteMessagesReadAsPythonReadsThem) {
    ASSERT_TRUE(fs::is_directory(corpusDir)) << "install libpython3.11-testsuite";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpusDir)) {
        if (entry.path().extension() == ".txt" &&
            entry.path().filename().string().starts_with("msg_")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    const Json oracle = Json::parse(runOracle(files));
    ASSERT_EQ(oracle.size(), files.size());

    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        const Json& python = oracle[i];
        const ParsedMessage message = MIMEParser::parse(readBytes(files[i]));
        auto differs = [&](const std::string& field) {
            return std::any_of(std::begin(knownDifferences), std::end(knownDifferences),
                               [&](const KnownDifference& known) {
                                   return known.file == name && known.field == field;
                               });
        };
        auto check = [&](const std::string& field, bool same, const std::string& detail) {
            if (differs(field)) {
                EXPECT_FALSE(same) << name << " " << field << " now agrees; drop the exception";
            } else {
                EXPECT_TRUE(same) << name << " " << field << ": " << detail;
            }
        };

        if (python["subject"].is_string()) {
            const std::string ours = collapseWhitespace(message.subject());
            const std::string theirs = collapseWhitespace(python["subject"].get<std::string>());
            check("subject", ours == theirs, ours + " | " + theirs);
        }
        for (const auto& [field, list] :
             {std::pair{"from", message.from()}, {"to", message.to()}, {"cc", message.cc()}}) {
            if (!python[field].is_array()) {
                continue;
            }
            const auto ours = bareAddresses(list);
            const auto theirs = python[field].get<std::vector<std::string>>();
            check(field, ours == theirs, Json(ours).dump() + " | " + Json(theirs).dump());
        }

        const Expected expected = classify(python["leaves"]);
        check("text", message.textBody.has_value() == expected.hasText,
              std::to_string(expected.hasText));
        check("html", message.htmlBody.has_value() == expected.hasHtml,
              std::to_string(expected.hasHtml));
        bool sameAttachments = message.attachments.size() == expected.attachments.size();
        std::string detail;
        for (size_t k = 0; k < std::max(message.attachments.size(), expected.attachments.size());
             ++k) {
            const MailAttachment* ours =
                k < message.attachments.size() ? &message.attachments[k] : nullptr;
            const MailAttachment* theirs =
                k < expected.attachments.size() ? &expected.attachments[k] : nullptr;
            if (ours) {
                detail += " ours:" + ours->filename + "," + ours->mimeType + "," +
                          std::to_string(ours->data.size());
            }
            if (theirs) {
                detail += " python:" + theirs->filename + "," + theirs->mimeType + "," +
                          std::to_string(theirs->data.size());
            }
            if (ours && theirs) {
                // Python reports an enclosed message by its re-serialised size.
                const bool sizeComparable = ours->mimeType != "message/rfc822";
                sameAttachments = sameAttachments && ours->filename == theirs->filename &&
                                  ours->mimeType == theirs->mimeType &&
                                  (!sizeComparable || ours->data.size() == theirs->data.size());
            }
        }
        check("attachments", sameAttachments, detail);
    }
}

} // namespace
} // namespace qp
