// The compressed file service, and the stream decoders that the zip reader runs
// each entry's data through.
//
// The service unpacks a zip archive into a directory, all or nothing: the
// entries are written into a fresh hidden folder beside the output directory,
// which replaces the output directory only once every entry has passed its
// checks. The platform services container owns the service; it holds no state,
// and any thread may call it (the configuration module's task thread does, to
// unpack rules bundles). Two extractions into the same output directory at once
// are not supported.
//
// A decoder belongs to the one extraction of one entry that made it, on one
// thread: Initialize once, Process once per chunk of input, Finalize once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "mobilecore/platformShim/CompressedFileServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

// Selects a decoder: DEFLATE inflates raw deflate data; every other value
// (STORED among them) passes the bytes through.
enum class CompressionMethod : int32_t {
    STORED = 0,
    DEFLATE = 1,
};

// Receives each run of decoded bytes, in order. It may raise; the raise leaves
// Process unchanged.
using StreamDecoderOutput = std::function<void(const uint8_t* bytes, uint64_t count)>;

class StreamDecoderInterface : public virtual ObjectInterface {
public:
    // Prepares the decoder; false when it cannot.
    virtual bool Initialize() = 0;

    // Decodes all of `input`, handing every run of output (at most 1024 bytes)
    // to `output`. `final` is set for the entry's last chunk. False reports data
    // that cannot be decoded (after handing over what was decoded before it).
    virtual bool Process(const uint8_t* input, uint32_t length, bool final, const StreamDecoderOutput& output) = 0;

    // Releases what Initialize took; false when the decoder did not finish
    // cleanly. A decoder left without Finalize (a raise from the output) releases
    // it when destroyed.
    virtual bool Finalize() = 0;

    // A new, uninitialised decoder for `method`; never null.
    static std::shared_ptr<StreamDecoderInterface> CreateDecompressor(CompressionMethod method);
};

// A new compressed file service. Extract raises the zip reader's errors (codes
// "compressed-file.read-failed", "compressed-file.corrupted",
// "compressed-file.write-failed", "compressed-file.init-failed",
// "compressed-file.decompression-failed", "compressed-file.close-failed"),
// after removing everything it wrote; it refuses ("compressed-file.corrupted")
// an archive that does not conform, or whose declared sizes add up to more
// than 256 MiB, before writing anything.
std::shared_ptr<CompressedFileServiceInterface> CreateNativeCompressedFileService();

}  // namespace QuorvaneRarodezirMobile
