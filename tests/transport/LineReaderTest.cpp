/*
 * Drives LineReader from a ScriptedTransport that hands out one pushed chunk per read and counts
 * reads and pending chunks. The tests pin where lines end, that readBytes and readLine share one
 * buffer, and that the transport is read only when the buffer runs short. They also cover the size
 * limits and the closed-connection error.
 */
#include "net/LineReader.hpp"

#include "model/MailError.hpp"
#include "support/ScriptedTransport.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::ScriptedTransport;

class LineReaderTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // Declared after transport, so the shared pointer is already set when the reader is built from
    // it.
    LineReader reader{transport};

    // Turns a thrown MailError into its detail text, and no error into a marker, so tests compare
    // plain strings.
    std::string errorOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const MailError& error) {
            return error.detail();
        }
        return "(no error)";
    }
};

TEST_F(LineReaderTest, LinesSplitAcrossChunksAndLineEnds) {
    // Chunk edges fall between CR and LF and inside lines. The third chunk holds three line ends,
    // so no further read follows it.
    transport->push("a\r").push("\nb\n").push("x\r\r\n\nlast\r\n");
    EXPECT_EQ(reader.readLine(), "a");
    EXPECT_EQ(reader.readLine(), "b");
    EXPECT_EQ(reader.readLine(), "x\r"); // only one CR goes
    EXPECT_EQ(reader.readLine(), "");    // a lone LF
    EXPECT_EQ(reader.readLine(), "last");
    EXPECT_EQ(transport->reads(), 3);
    EXPECT_TRUE(reader.buffer().empty());
}

TEST_F(LineReaderTest, ManyLinesFromOneChunkReadOnce) {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) {
        chunk += "* " + std::to_string(i) + " EXISTS\r\n";
    }
    transport->push(chunk);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(reader.readLine(), "* " + std::to_string(i) + " EXISTS");
    }
    // After the first chunk, every line is served from the buffer.
    EXPECT_EQ(transport->reads(), 1);
}

TEST_F(LineReaderTest, BytesThenLineKeepTheRestBuffered) {
    transport->push("abc\r\nrest");
    EXPECT_EQ(reader.readBytes(3), "abc");
    // Only the three bytes are taken; the CR LF behind them reads as an empty line.
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_EQ(reader.buffer(), "rest");
}

TEST_F(LineReaderTest, BytesGatheredOverChunks) {
    transport->push("he").push("l").push("lo world\n");
    EXPECT_EQ(reader.readBytes(5), "hello");
    EXPECT_EQ(reader.readLine(), " world");
}

TEST_F(LineReaderTest, ZeroBytesReadNothing) {
    EXPECT_EQ(reader.readBytes(0), "");
    EXPECT_EQ(transport->reads(), 0);
}

TEST_F(LineReaderTest, ByteCountLimitCheckedBeforeReading) {
    EXPECT_EQ(errorOf([&] { reader.readBytes(LineReader::Limits::maxReadBytes + 1); }),
              "Server response too large.");
    // Refused before the transport is asked, so no read is counted.
    EXPECT_EQ(transport->reads(), 0);
    // The limit itself is allowed: the reader asks for data.
    EXPECT_EQ(errorOf([&] { reader.readBytes(LineReader::Limits::maxReadBytes); }),
              "The server closed the connection.");
    EXPECT_EQ(transport->reads(), 1);
}

TEST_F(LineReaderTest, LineLimitAtItsEdge) {
    const std::size_t limit = LineReader::Limits::maxLineBytes;
    transport->push(std::string(limit, 'x')).push("\n");
    EXPECT_EQ(reader.readLine().size(), limit); // exactly the limit still reads on

    // A fresh reader. The limit plus one byte, with no line end yet, fails.
    LineReader second(transport);
    transport->push(std::string(limit, 'y')).push("y").push("\n");
    EXPECT_EQ(errorOf([&] { second.readLine(); }), "Server response too long.");
    EXPECT_EQ(transport->pending(), 1u); // the LF was never asked for
}

TEST_F(LineReaderTest, ClosedConnectionKeepsWhatWasBuffered) {
    transport->push("partial");
    EXPECT_EQ(errorOf([&] { reader.readLine(); }), "The server closed the connection.");
    EXPECT_EQ(reader.buffer(), "partial");
}

} // namespace
} // namespace qp
