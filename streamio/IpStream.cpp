/*
 * Carries a stream over a CIpSocket, a CUdpSocket when STREAM_UDP is set at Open and a CTcpSocket
 * otherwise, and forwards reads, writes, time-outs and cancellation to it. Socket codes go through
 * SetError. Time-outs, aborts and resets are recorded, and resets lead to Reconnect, which aborts
 * and reopens with the saved time-outs. Other codes are raised. The cancel hook lives in the base
 * class and is handed to whichever socket is current.
 */
#include "streamio/IpStream.h"

#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "streamio/PerfCounter.h"
#include "streamio/TcpSocket.h"
#include "streamio/UdpSocket.h"

#include <chrono>
#include <thread>
#include <vector>

namespace StreamIO
{

CIpStream::CIpStream() = default;

CIpStream::CIpStream(const QString& name, uint32_t openFlags)
{
    if (!Open(name, openFlags))
        throw CFileException(GetError(), GetName());
}

CIpStream::~CIpStream()
{
    if (m_socket)
        Abort();
}

void CIpStream::SetCancelHook(CancelHook hook)
{
    CIoStream::SetCancelHook(std::move(hook));
    // A socket made later gets the hook in Open instead.
    if (m_socket)
        m_socket->SetCancelHook(GetCancelHook());
}

bool CIpStream::ReconnectIfClosed()
{
    ClearError();
    // Servers are never reconnected, and a stream with no socket reports false.
    if (!m_socket || m_socket->IsServer())
        return false;
    // A cut from another thread (CancelPending) whose reopen failed leaves no connection.
    if (m_socket->IsConnected() && !m_socket->PeerGone())
        return false;
    Reconnect();
    return true;
}

uint64_t CIpStream::GetConnectionId() const
{
    return m_socket ? m_socket->ConnectionId() : 0;
}

bool CIpStream::Open(const QString& name, uint32_t openFlags)
{
    // A second Open on an open stream is refused instead of replacing the connection.
    if (m_socket)
    {
        SetError(Err::NotSupported);
        return false;
    }
    SetName(name.startsWith(QLatin1String("IP:"), Qt::CaseInsensitive) ? name : QStringLiteral("IP:") + name);
    SetOpenFlags(openFlags);
    ClearError();
    if (const uint32_t code = StartWinsock())
        Raise(code);
    std::unique_ptr<CIpSocket> socket;
    if (openFlags & STREAM_UDP)
        socket = std::make_unique<CUdpSocket>(GetName());
    else
        socket = std::make_unique<CTcpSocket>(GetName());
    socket->SetCancelHook(GetCancelHook());
    const uint32_t code = socket->Open();
    SetError(code);
    // The socket is kept only once it opened, so IsOpen stays false after any failure.
    if (code != 0)
    {
        socket.reset();
        Raise(code);
    }
    m_socket = std::move(socket);
    return true;
}

bool CIpStream::IsConnected() const
{
    return m_socket && m_socket->IsConnected();
}

void CIpStream::Close()
{
    ClearError();
    if (!m_socket)
        Raise(Err::InvalidHandle);
    const uint32_t code = m_socket->Close();
    SetError(code);
    m_socket.reset();
    if (code != 0)
        Raise(code);
}

void CIpStream::DiscardInput()
{
    ClearError();
    uint32_t pending = 0;
    // Only the bytes pending now are read into scratch; data arriving later stays. A failed
    // PendingBytes leaves the error clear.
    if (!m_socket || !m_socket->PendingBytes(pending) || pending == 0)
        return;
    std::vector<uint8_t> scratch(pending);
    uint32_t count = 0;
    SetError(m_socket->Receive(scratch.data(), pending, count));
}

uint32_t CIpStream::GetBytesAvailable()
{
    ClearError();
    uint32_t pending = 0;
    if (!m_socket || !m_socket->PendingBytes(pending))
        return 0;
    return pending;
}

bool CIpStream::GetTimeouts(uint32_t& readMs, uint32_t& writeMs)
{
    ClearError();
    if (!m_socket)
        return false;
    m_socket->GetTimeouts(readMs, writeMs);
    return true;
}

bool CIpStream::SetTimeouts(uint32_t readMs, uint32_t writeMs)
{
    ClearError();
    if (!m_socket)
        return false;
    m_socket->SetTimeouts(readMs, writeMs);
    return true;
}

bool CIpStream::CancelPending()
{
    ClearError();
    CIpSocket* socket = m_socket.get();
    if (!socket)
        return false;
    // Every wait here asks the cancel hook: once it says cancel, the wait in progress ends
    // by itself within kCancelPollMs. Closing the connection under it would lose what the
    // peer still owes on it, and the reopen would be given up by that same hook, leaving
    // the stream without a connection for whoever uses it next.
    if (CancelRequested())
        return true;
    // The socket is paused for the whole cut and reopen. The cancel flag set by CancelConnect is
    // cleared before Open, so the fresh connect is not ended by that flag.
    socket->SetPause(true);
    socket->CancelConnect();
    socket->Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket->ResetCancelConnect();
    const uint32_t code = socket->Open();
    socket->SetPause(false);
    SetError(code);
    if (code != 0)
        Raise(code);
    return true;
}

void CIpStream::Reconnect()
{
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    // The time-outs are saved before Abort so they can be put on the reopened socket. This needs a
    // current socket.
    m_socket->GetTimeouts(readMs, writeMs);
    Abort();
    if (Reopen())
    {
        // If Reopen fails, the reset code recorded by the caller stays, which ends Read's loop.
        ClearError();
        m_socket->SetTimeouts(readMs, writeMs);
    }
}

uint32_t CIpStream::Read(void* buffer, uint32_t n)
{
    if (!m_socket)
        Raise(Err::InvalidHandle);
    if (!(GetOpenFlags() & STREAM_READ))
        Raise(Err::ReadFault);
    ClearError();
    if (n == 0)
        return 0; // a receive of nothing would read as a peer that left
    auto* out = static_cast<uint8_t*>(buffer);
    // If the counter yields 0, the time-out check below stops the loop after the first partial
    // receive.
    uint64_t start = 0;
    GetPerfCounter(start);
    uint32_t total = 0;
    for (;;)
    {
        uint32_t count = 0;
        const uint32_t code = m_socket->Receive(out + total, n - total, count);
        SetError(code);
        // Only these five codes are recorded without raising.
        if (code != 0 && code != Err::Timeout && code != Err::WsaConnectionAborted &&
            code != Err::WsaConnectionReset && code != Err::OperationAborted)
            Raise(code);
        total += count;
        if (code == Err::OperationAborted)
            break;
        // After a successful Reconnect the error is clear and the loop keeps filling the buffer on
        // the new connection.
        if (code == Err::WsaConnectionAborted || code == Err::WsaConnectionReset)
            Reconnect();
        else if (count == 0 && n > 0 && code != Err::Timeout)
        {
            // A receive of nothing without a time-out means the peer closed the connection.
            SetError(Err::HandleEof);
            break;
        }
        // A time-out from the socket ends the loop through HasError. The elapsed check below
        // covers partial receives without error: with n=100, 40 bytes arrive, and the loop goes on
        // until the elapsed ms exceed readMs.
        if (HasError() || total >= n)
            break;
        uint32_t readMs = 0;
        uint32_t writeMs = 0;
        m_socket->GetTimeouts(readMs, writeMs);
        uint64_t now = 0;
        GetPerfCounter(now);
        if (start == 0 || (readMs != STREAM_WAIT_FOREVER && readMs < GetElapsedMs(start, now)))
        {
            SetError(Err::Timeout);
            break;
        }
    }
    return total;
}

uint32_t CIpStream::Write(const void* data, uint32_t n)
{
    if (!m_socket)
        Raise(Err::InvalidHandle);
    if (!(GetOpenFlags() & STREAM_WRITE))
        Raise(Err::WriteFault);
    ClearError();
    uint32_t count = 0;
    // A single Send, so fewer than n bytes may be written. After a reset, the rest is not sent
    // again on the new connection.
    const uint32_t code = m_socket->Send(data, n, count);
    SetError(code);
    if (code != 0 && code != Err::Timeout && code != Err::WsaConnectionAborted &&
        code != Err::WsaConnectionReset && code != Err::OperationAborted)
        Raise(code);
    if (code == Err::OperationAborted)
        return count;
    if (code == Err::WsaConnectionAborted || code == Err::WsaConnectionReset)
        Reconnect();
    if (count == 0 && n > 0)
        SetError(GetError() == Err::Timeout ? Err::Timeout : Err::HandleEof);
    return count;
}

} // namespace StreamIO
