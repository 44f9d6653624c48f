#pragma once

#include "streamio/IoStream.h"

// A stream that is always open, reads nothing and takes every write: where a download or
// a reply goes when only the exchange matters.
class NullStream : public StreamIO::CIoStream
{
public:
    bool Open(const QString&, uint32_t) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t n) override { return n; }
};
