// One file on disk, opened for reading or writing by position. Handed out by
// the file system service and by directory handlers; only the platform
// library's own archive reader uses it.
//
// A handler belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class FileHandlerInterface : public virtual ObjectInterface {
public:
    // The file's size in bytes.
    virtual int64_t Size() = 0;

    // The time of the file's last change, in milliseconds since the Unix epoch.
    virtual int64_t LastModified() = 0;

    virtual bool OpenForReading() = 0;
    virtual bool OpenForWriting() = 0;

    // Moves the read or write position to `offset` bytes from the start.
    virtual bool MoveToOffset(uint64_t offset) = 0;

    // Writes `count` bytes from `bytes`; returns the number written.
    virtual uint32_t Write(uint32_t count, const uint8_t* bytes) = 0;

    // Reads up to `count` bytes into `buffer`; returns the number read.
    virtual uint32_t Read(uint32_t count, uint8_t* buffer) = 0;

    virtual bool Close() = 0;
};

}  // namespace QuorvaneRarodezirMobile
