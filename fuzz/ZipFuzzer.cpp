// Fuzz target of the zip reader: the input is written as an archive and
// unpacked by the compressed file service into a folder nested deep inside a
// private temporary folder. Unpacking succeeds or raises a "compressed-file."
// error; either way nothing may appear in the temporary folder outside the
// output folder (no name climbs out, no staging folder is left behind), a
// failure leaves no output at all, and what a success writes holds only files
// and folders whose sizes add up to no more than the archive declares (itself
// capped). Each entry's descriptive fields are read as well.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "mobilecore/platformShim/CompressedFileServiceInterface.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/filesystem/ZipFile.h"

using namespace QuorvaneRarodezirMobile;
namespace fs = std::filesystem;

namespace {

// Deep enough that a name climbing a few levels still lands inside the
// temporary folder, where the check below sees it.
const char* const kZipFuzzNesting = "n1/n2/n3/n4/n5/n6/n7/n8";

const Fuzz::FuzzTempFolder& ZipFuzzSandbox() {
    static const Fuzz::FuzzTempFolder* sandbox = new Fuzz::FuzzTempFolder();
    return *sandbox;
}

uint64_t ReadEntriesDeclaredSize(const std::string& archive) {
    try {
        const ZipFile zip(archive);
        for (const ZipCompressedFile& entry : zip.GetEntries()) {
            entry.LastModified();
            entry.Creator();
            entry.CompressionMethod();
            entry.ZipVersionRequired();
            entry.IsDirectory();
            entry.IsOSRestrictedPath();
        }
        return zip.DeclaredUncompressedSize();
    } catch (const SdkError&) {
        return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const fs::path root(ZipFuzzSandbox().Path());
    const fs::path archive = root / "archive.zip";
    const fs::path nesting = root / kZipFuzzNesting;
    const fs::path output = nesting / "out";
    std::error_code error;
    fs::remove_all(output, error);
    fs::create_directories(nesting, error);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const uint64_t declared = ReadEntriesDeclaredSize(archive.string());

    bool extracted = false;
    try {
        extracted = CreateNativeCompressedFileService()->Extract(archive.string(), CompressedFileType::ZIP,
                                                                 output.string());
        FUZZ_CHECK(extracted, "a zip extraction answered false");
    } catch (const SdkError& failure) {
        FUZZ_CHECK(failure.GetCode().compare(0, 16, "compressed-file.") == 0,
                   "extraction raised " << failure.GetCode() << " " << failure.GetMessage());
    }

    uint64_t written = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string relative = fs::relative(path, root).string();
        const std::string output_relative = std::string(kZipFuzzNesting) + "/out";
        const bool inside_output = relative == output_relative || relative.compare(0, output_relative.size() + 1,
                                                                                   output_relative + "/") == 0;
        if (!inside_output) {
            // The archive, or one of the folders that lead to the output.
            const bool expected = path == archive || (it->is_directory() && !it->is_symlink() &&
                                                      (std::string(kZipFuzzNesting) + "/")
                                                              .compare(0, relative.size() + 1, relative + "/") == 0);
            FUZZ_CHECK(expected, "the extraction left " << Fuzz::Shown(relative) << " outside its output folder");
            continue;
        }
        FUZZ_CHECK(extracted, "a failed extraction left " << Fuzz::Shown(relative));
        FUZZ_CHECK(!it->is_symlink() && (it->is_regular_file() || it->is_directory()),
                   "the extraction made " << Fuzz::Shown(relative) << ", neither a file nor a folder");
        if (it->is_regular_file()) {
            written += it->file_size();
        }
    }
    FUZZ_CHECK(written <= declared && written <= ZipFile::kMaxArchiveBytes,
               "wrote " << written << " bytes, the archive declares " << declared);
    return 0;
}
