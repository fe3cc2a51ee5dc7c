// The stream decoders of the compressed file service, fed as the zip reader
// feeds them: chunks of 128 bytes, the last one marked final.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/filesystem/ZipTestFiles.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ZipWriter;

// Runs a decoder over input cut into chunks and records what comes out, so that the tests can
// compare the runs, the bytes and each chunk's result. DecodeInChunks makes the decoder, calls
// Initialize, then Process chunk by chunk, then Finalize, and fills one Decoded on the way.
// DeflateFlushedInTwo builds raw deflate with a known cut in the middle, which puts a chunk end or
// a bad block exactly where a test wants it. The last test drives Process by hand, because its
// output throws.
struct Decoded {
    std::vector<size_t> runs;  // the size of each run handed to the output
    std::string bytes;
    std::vector<bool> results;  // Process's result per chunk
    bool finalized = false;
};

// chunk must be above 0: with 0, non-empty input would never advance. Results are recorded, not
// asserted, so the helper also serves inputs that must fail.
Decoded DecodeInChunks(CompressionMethod method, const std::string& input, size_t chunk = 128) {
    Decoded decoded;
    auto decoder = StreamDecoderInterface::CreateDecompressor(method);
    EXPECT_TRUE(decoder->Initialize());
    const StreamDecoderOutput output = [&](const uint8_t* bytes, uint64_t count) {
        decoded.runs.push_back(count);
        decoded.bytes.append(reinterpret_cast<const char*>(bytes), count);
    };
    size_t at = 0;
    // The body runs before the condition is tested, so empty input still gives one Process call,
    // with 0 bytes and marked final.
    do {
        const size_t size = std::min(chunk, input.size() - at);
        // 300 bytes go as 128, 128 and 44, and the third is final since 256 + 44 = 300. With 256
        // bytes the second chunk is already final; no empty chunk follows.
        const bool final = at + size == input.size();
        // A failed chunk does not end the loop, so results has one value per chunk: back() is the
        // final chunk's and at(0) the first's.
        decoded.results.push_back(decoder->Process(reinterpret_cast<const uint8_t*>(input.data() + at),
                                                   static_cast<uint32_t>(size), final, output));
        at += size;
    } while (at < input.size());
    decoded.finalized = decoder->Finalize();
    return decoded;
}

// Raw deflate of `first` ended with a full flush, then of `second` to the end.
std::string DeflateFlushedInTwo(const std::string& first, const std::string& second, size_t* firstSize) {
    z_stream stream{};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
    // deflateBound reckons with a single finishing deflate call; the flush in the middle adds
    // bytes of its own, for which the 64 leave room.
    std::string out(deflateBound(&stream, first.size() + second.size()) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
    stream.avail_in = static_cast<uInt>(first.size());
    EXPECT_EQ(Z_OK, deflate(&stream, Z_FULL_FLUSH));
    *firstSize = stream.total_out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(second.data()));
    stream.avail_in = static_cast<uInt>(second.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(StreamDecoderTest, StoredDecoderHandsEachChunkOnAsItIs) {
    const std::string data = Testing::JsonLikeText(300, 1);
    const Decoded decoded = DecodeInChunks(CompressionMethod::STORED, data);
    EXPECT_EQ((std::vector<size_t>{128, 128, 44}), decoded.runs);
    EXPECT_EQ(data, decoded.bytes);
    EXPECT_EQ((std::vector<bool>{true, true, true}), decoded.results);
    EXPECT_TRUE(decoded.finalized);

    const Decoded empty = DecodeInChunks(CompressionMethod::STORED, "");
    EXPECT_EQ(std::vector<size_t>{0}, empty.runs);
    EXPECT_EQ(std::vector<bool>{true}, empty.results);
}

TEST(StreamDecoderTest, AnyMethodButDeflateGivesTheStoredDecoder) {
    // 8 is deflate's number in a zip header, yet here it gives the stored decoder: the enum has
    // its own values, so a header's method must be mapped, not cast.
    for (int method : {0, 2, 8, -1}) {
        SCOPED_TRACE(method);
        const Decoded decoded = DecodeInChunks(static_cast<CompressionMethod>(method), "abc");
        EXPECT_EQ("abc", decoded.bytes);
    }
}

TEST(StreamDecoderTest, DeflateDecoderGivesTheDataInRunsOfAtMost1024Bytes) {
    for (size_t size : {size_t{0}, size_t{300}, size_t{5000}}) {
        SCOPED_TRACE(size);
        const std::string data = Testing::JsonLikeText(size, 2);
        const Decoded decoded = DecodeInChunks(CompressionMethod::DEFLATE, ZipWriter::DeflateRaw(data));
        EXPECT_EQ(data, decoded.bytes);
        for (size_t run : decoded.runs) {
            EXPECT_LE(run, 1024u);
        }
        EXPECT_EQ(std::vector<bool>(decoded.results.size(), true), decoded.results);
        EXPECT_TRUE(decoded.finalized);
    }
}

TEST(StreamDecoderTest, DeflateDecoderDecodesManyEntriesOfEverySizeAndLevel) {
    // Random sizes and levels put the ends of chunks, blocks and output buffers
    // at many places relative to one another.
    std::mt19937 random(2024);
    for (int i = 0; i < 500; ++i) {
        const std::string data = Testing::JsonLikeText(random() % 6000, static_cast<uint32_t>(i));
        const Decoded decoded = DecodeInChunks(CompressionMethod::DEFLATE,
                                               ZipWriter::DeflateRaw(data, static_cast<int>(random() % 10)));
        ASSERT_EQ(data, decoded.bytes) << "entry " << i;
        ASSERT_EQ(std::vector<bool>(decoded.results.size(), true), decoded.results) << "entry " << i;
    }
}

TEST(StreamDecoderTest, AChunkWhoseOutputFillsTheBufferExactlyAsItsInputRunsOutSucceeds) {
    // 1024 bytes (random, then filler) flushed to exactly 128 bytes: the first
    // chunk gives exactly one full buffer, and zlib then reports that it can make
    // no progress.
    const std::string tail = Testing::JsonLikeText(3000, 3);
    // At most 20 x 140 heads are tried, and the first that fits ends the test. Random bytes hardly
    // compress while the run of 'f' shrinks to a few bytes, so randomCount steers the flushed size
    // towards 128.
    for (uint32_t seed = 0; seed < 20; ++seed) {
        for (size_t randomCount = 60; randomCount < 200; ++randomCount) {
            std::mt19937 random(seed);
            std::string head;
            for (size_t i = 0; i < randomCount; ++i) {
                head.push_back(static_cast<char>(random()));
            }
            head.resize(1024, 'f');
            size_t firstSize = 0;
            const std::string deflated = DeflateFlushedInTwo(head, tail, &firstSize);
            // Only at 128 does the first chunk hold the whole flushed head and nothing of the
            // tail.
            if (firstSize != 128) {
                continue;
            }
            const Decoded decoded = DecodeInChunks(CompressionMethod::DEFLATE, deflated);
            EXPECT_EQ(1024u, decoded.runs.at(0));
            EXPECT_EQ(head + tail, decoded.bytes);
            EXPECT_EQ(std::vector<bool>(decoded.results.size(), true), decoded.results);
            EXPECT_TRUE(decoded.finalized);
            return;
        }
    }
    FAIL() << "no head flushed to exactly 128 bytes";
}

TEST(StreamDecoderTest, DeflateDataCutShortStillSucceedsOnItsFinalChunk) {
    const std::string data = Testing::JsonLikeText(5000, 4);
    const std::string deflated = ZipWriter::DeflateRaw(data);
    const Decoded decoded = DecodeInChunks(CompressionMethod::DEFLATE, deflated.substr(0, deflated.size() / 2));
    // Running out of input is no error to the decoder, even on the final chunk. The caller has to
    // notice: in ZipFileTest the entry cut short fails on its CRC32.
    EXPECT_EQ(std::vector<bool>(decoded.results.size(), true), decoded.results);
    EXPECT_LT(decoded.bytes.size(), data.size());
    EXPECT_EQ(data.substr(0, decoded.bytes.size()), decoded.bytes);
}

TEST(StreamDecoderTest, CorruptOrMisplacedDeflateDataFails) {
    // Good data, flushed, then a block of type 3, which does not exist: what
    // was decoded before the error is handed over, then Process fails.
    const std::string head = Testing::JsonLikeText(3000, 5);
    size_t headSize = 0;
    // The finishing call still writes an end block for the empty second part; cutting at headSize
    // drops it, so the stream stays open for the bad block.
    const std::string flushed = DeflateFlushedInTwo(head, "", &headSize).substr(0, headSize);
    // 0x07 is binary 111: the lowest bit marks the last block and the next two give type 3.
    const Decoded decoded = DecodeInChunks(CompressionMethod::DEFLATE, flushed + "\x07");
    EXPECT_FALSE(decoded.results.back());
    EXPECT_EQ(head, decoded.bytes);

    EXPECT_EQ(std::vector<bool>{false}, DecodeInChunks(CompressionMethod::DEFLATE, "\x07").results);

    // The stream ends in a chunk that is not the last.
    const std::string early = ZipWriter::DeflateRaw("short") + std::string(200, 'x');
    // The deflated word takes far fewer than 128 bytes and the 200 'x' reach into a second chunk,
    // so the stream ends in chunk 0, which is not final.
    EXPECT_FALSE(DecodeInChunks(CompressionMethod::DEFLATE, early).results.at(0));
}

TEST(StreamDecoderTest, ARaiseFromTheOutputLeavesProcessAndTheDecoderCleansUp) {
    auto decoder = StreamDecoderInterface::CreateDecompressor(CompressionMethod::DEFLATE);
    ASSERT_TRUE(decoder->Initialize());
    // 5000 bytes would take at least five runs, so a count of 1 below shows that no run follows
    // the one that threw.
    const std::string deflated = ZipWriter::DeflateRaw(std::string(5000, 'a'));
    int calls = 0;
    EXPECT_THROW(decoder->Process(reinterpret_cast<const uint8_t*>(deflated.data()),
                                  static_cast<uint32_t>(deflated.size()), true,
                                  [&](const uint8_t*, uint64_t) {
                                      ++calls;
                                      throw std::runtime_error("disk full");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(1, calls);
    // Destroyed without Finalize: the leak checker sees whether zlib's state went.
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
