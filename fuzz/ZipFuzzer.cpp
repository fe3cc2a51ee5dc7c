// Fuzz target of the zip reader: the input is written as an archive (first
// byte even: the rest of the input as it is; odd: an archive built by the
// tests' zip writer from entries the input describes, well formed but for the
// fields the input chooses to break, so the fuzzer reaches deep into
// extraction past the CRC and size checks) and unpacked by the compressed
// file service into a folder nested deep inside a private temporary folder. Unpacking succeeds or raises a "compressed-file."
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
#include "support/TempDir.h"
#include "support/ZipWriter.h"

using namespace QuorvaneRarodezirMobile;
namespace fs = std::filesystem;

namespace {

// Deep enough that a name climbing a few levels still lands inside the
// temporary folder, where the check below sees it.
const char* const kZipFuzzNesting = "n1/n2/n3/n4/n5/n6/n7/n8";

// One folder for the whole run, removed at exit.
const Testing::TempDir& ZipFuzzSandbox() {
    static const Testing::TempDir sandbox;
    return sandbox;
}

// Each entry: its name and content fields, then a byte that picks the method,
// a data descriptor, a symbolic link's or a folder's attributes, and which
// field to break.
std::string BuildZipFuzzArchive(Fuzz::FuzzInput& input) {
    Testing::ZipWriter zip;
    while (!input.AtEnd()) {
        const std::string name = input.Text();
        const std::string content = input.Text();
        const uint8_t shape = input.Byte();
        Testing::ZipWriterEntry& entry = (shape & 1) != 0 ? zip.AddDeflated(name, content) : zip.AddStored(name, content);
        entry.descriptor = static_cast<Testing::ZipDescriptor>((shape >> 1) % 3);
        if ((shape & 0x08) != 0) {
            entry.externalAttributes = (shape & 0x10) != 0 ? 0120777u << 16 : 040755u << 16;
        }
        switch (shape >> 5) {
            case 1:
                entry.crc32 = 0;
                break;
            case 2:
                entry.uncompressedSize = static_cast<uint32_t>(content.size() / 2);
                break;
            case 3:
                entry.localName = name + "x";
                break;
            case 4:
                entry.compressedSize = static_cast<uint32_t>(content.size() + 7);
                break;
            default:
                break;
        }
    }
    return zip.Bytes();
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
        Fuzz::FuzzInput input(data, size);
        const std::string bytes = input.Byte() % 2 == 0 ? input.Rest() : BuildZipFuzzArchive(input);
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
