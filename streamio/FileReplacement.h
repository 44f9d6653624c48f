#pragma once
#include "platform/core/SafeFileWriter.h"
#include "streamio/FileStream.h"

#include <QString>

#include <memory>

namespace StreamIO
{

// A disk file written in place of another, through a stream (the project archive reads
// back what it wrote): Platform::SafeFileWriter's procedure, with the temporary file
// written through a CFileStream. The new content goes to the writer's temporary file
// beside the file it replaces, which takes the file's place on Commit, once it is complete
// and on disk; until then (and for good after a failure, Discard or destruction without
// Commit) the previous file stays byte for byte and the temporary file is removed. Links
// are followed and the previous file's permission bits and group are kept. While one
// replacement of a file is under way, another one of the same file (in any process) is
// refused.
//
// Failures raise CFileException with the name the caller gave: 5 for a folder, a device
// node or a file we may not write, 33 while another save of the file is under way; a
// temporary file that cannot be made raises the open's code with that file's name.
class CFileReplacement
{
public:
    explicit CFileReplacement(const QString& path);
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // The temporary file, open for reading and writing; valid until Commit or Discard.
    CFileStream& Stream() { return *m_stream; }
    // Closes the temporary file, which pushes its data to the disk, and renames it over
    // the file. On failure the temporary file is removed and the exception raised.
    void Commit();
    void Discard();

private:
    QString m_name; // as the caller gave it
    // Holds the temporary file (and with it the right to replace the file) until Commit
    // or Discard.
    Platform::SafeFileWriter m_writer;
    std::unique_ptr<CFileStream> m_stream;
};

} // namespace StreamIO
