// Unpacking a rules bundle through the compressed file service, beside the
// floor of the same work in memory.
//
// The bundle: one JSON-like rules file of 4 MiB that deflates about 4:1, and
// ten 20 KiB assets of random bytes (deflated, as archiving tools do, which
// leaves them at their size). Written once with the tests' zip writer.
//
// - BM_Extract: Extract into a fresh folder each iteration (the previous
//   iteration's folder is removed with the timer paused).
// - BM_FloorInflateCrc: zlib inflate of each entry's data in one call into a
//   buffer of its full size, plus crc32 over the output, all in memory.
// - BM_ChunkedInflateCrc: the same in memory through the service's stream
//   decoder, fed 128-byte chunks and giving runs of at most 1024 bytes, as the
//   zip reader runs it: what the chunking costs apart from the files.
//
// - BM_RefuseNotAZip: Extract of a 200 MB text file that is no archive (a
//   reply under the 256 MiB download cap), which the zip reader refuses once it
//   has searched the whole file for an end record.
// - BM_FloorReadFile: the floor of that refusal, one plain read of the same
//   file in 1 MiB pieces.
//
// The temporary folder follows TMPDIR, so the same run can be made on disk and
// in memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/util/SdkError.h"
#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/filesystem/ZipTestFiles.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace {

struct BundleEntry {
    std::string name;
    std::string plain;
    std::string deflated;
};

struct Bundle {
    std::filesystem::path folder;
    std::string archive;
    std::vector<BundleEntry> entries;

    Bundle() {
        folder = std::filesystem::temp_directory_path() / ("qrm-zip-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        archive = (folder / "bundle.zip").string();
        entries.push_back({"rules/rules.json", Testing::JsonLikeText(4 << 20, 1), ""});
        std::mt19937 random(2);
        for (int i = 0; i < 10; ++i) {
            std::string asset(20 << 10, '\0');
            for (char& byte : asset) {
                byte = static_cast<char>(random());
            }
            entries.push_back({"rules/assets/asset" + std::to_string(i) + ".png", asset, ""});
        }
        Testing::ZipWriter zip;
        for (BundleEntry& entry : entries) {
            entry.deflated = Testing::ZipWriter::DeflateRaw(entry.plain);
            zip.AddDeflated(entry.name, entry.plain).compressed = entry.deflated;
        }
        zip.WriteFile(archive);
    }

    ~Bundle() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Bundle& TheBundle() {
    static Bundle bundle;
    return bundle;
}

void BM_Extract(benchmark::State& state) {
    Bundle& bundle = TheBundle();
    const auto service = CreateNativeCompressedFileService();
    const std::string output = (bundle.folder / "bundle.zip_dir").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(output);
        state.ResumeTiming();
        if (!service->Extract(bundle.archive, CompressedFileType::ZIP, output)) {
            state.SkipWithError("Extract returned false");
        }
    }
    state.counters["deflate_ratio"] =
        static_cast<double>(bundle.entries[0].plain.size()) / static_cast<double>(bundle.entries[0].deflated.size());
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorInflateCrc(benchmark::State& state) {
    Bundle& bundle = TheBundle();
    std::string out(bundle.entries[0].plain.size(), '\0');
    for (auto _ : state) {
        for (const BundleEntry& entry : bundle.entries) {
            z_stream stream{};
            inflateInit2(&stream, -15);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.deflated.data()));
            stream.avail_in = static_cast<uInt>(entry.deflated.size());
            stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
            stream.avail_out = static_cast<uInt>(out.size());
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
            }
            const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()),
                                    static_cast<uInt>(stream.total_out));
            benchmark::DoNotOptimize(crc);
            inflateEnd(&stream);
        }
    }
}
BENCHMARK(BM_FloorInflateCrc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChunkedInflateCrc(benchmark::State& state) {
    Bundle& bundle = TheBundle();
    for (auto _ : state) {
        for (const BundleEntry& entry : bundle.entries) {
            uLong crc = crc32(0L, Z_NULL, 0);
            const StreamDecoderOutput output = [&](const uint8_t* bytes, uint64_t count) {
                crc = crc32(crc, bytes, static_cast<uInt>(count));
            };
            const auto decoder = StreamDecoderInterface::CreateDecompressor(CompressionMethod::DEFLATE);
            decoder->Initialize();
            const auto* input = reinterpret_cast<const uint8_t*>(entry.deflated.data());
            const size_t size = entry.deflated.size();
            for (size_t at = 0; at < size; at += 128) {
                const auto length = static_cast<uint32_t>(std::min<size_t>(128, size - at));
                if (!decoder->Process(input + at, length, at + length == size, output)) {
                    state.SkipWithError("Process failed");
                }
            }
            decoder->Finalize();
            benchmark::DoNotOptimize(crc);
        }
    }
}
BENCHMARK(BM_ChunkedInflateCrc)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 200 MB file of rules-like text, written once per run.
struct NotAZip {
    std::filesystem::path path;
    static constexpr size_t kBytes = 200u * 1000 * 1000;

    NotAZip() {
        path = TheBundle().folder / "not-a-zip.bin";
        const std::string piece = Testing::JsonLikeText(1 << 20, 5);
        std::ofstream out(path, std::ios::binary);
        for (size_t written = 0; written < kBytes; written += piece.size()) {
            out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), kBytes - written)));
        }
    }
};

NotAZip& TheNotAZip() {
    static NotAZip file;
    return file;
}

void BM_RefuseNotAZip(benchmark::State& state) {
    const NotAZip& file = TheNotAZip();
    const auto service = CreateNativeCompressedFileService();
    const std::string output = (TheBundle().folder / "not-a-zip_dir").string();
    for (auto _ : state) {
        try {
            service->Extract(file.path.string(), CompressedFileType::ZIP, output);
            state.SkipWithError("a file that is no archive was extracted");
        } catch (const SdkError& error) {
            if (error.GetMessage() != "File does not appear to be a zip file") {
                state.SkipWithError(error.GetMessage().c_str());
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * NotAZip::kBytes));
}
BENCHMARK(BM_RefuseNotAZip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorReadFile(benchmark::State& state) {
    const NotAZip& file = TheNotAZip();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            total += static_cast<size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * NotAZip::kBytes));
}
BENCHMARK(BM_FloorReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
