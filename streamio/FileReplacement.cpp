#include "streamio/FileReplacement.h"

#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"

namespace StreamIO
{
namespace
{
// The writer made the file; the stream opens it as it is.
constexpr uint32_t kTemporaryFlags = STREAM_READ | STREAM_WRITE | STREAM_SHARE_READ;
} // namespace

CFileReplacement::CFileReplacement(const QString& path) : m_name(path)
{
    // A temporary file that could not be made is named: it is not the file the user chose.
    if (!m_writer.Open(path))
        throw CFileException(m_writer.Error(), m_writer.FailedFile().isEmpty() ? m_name : m_writer.FailedFile());
    try
    {
        m_stream = std::make_unique<CFileStream>(m_writer.TemporaryPath(), kTemporaryFlags);
    }
    catch (const CFileException& e)
    {
        m_writer.Discard();
        throw CFileException(e.Error(), m_name);
    }
}

CFileReplacement::~CFileReplacement()
{
    Discard();
}

void CFileReplacement::Commit()
{
    if (!m_stream)
        throw CFileException(Err::InvalidHandle, m_name);
    try
    {
        m_stream->Close();
    }
    catch (const CFileException& e)
    {
        Discard();
        throw CFileException(e.Error(), m_name);
    }
    m_stream.reset();
    if (!m_writer.Commit())
        throw CFileException(m_writer.Error(), m_name);
}

void CFileReplacement::Discard()
{
    m_stream.reset(); // its destructor closes it and swallows failures
    m_writer.Discard();
}

} // namespace StreamIO
