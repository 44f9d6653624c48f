/*
 * Converts between Windows-1252 bytes and Qt strings. Bytes below 0x80 and from 0xA0 keep their
 * value as the code point, and 0x80..0x9F are looked up in kHigh. ToCp1252 reverses this mapping,
 * and both encoding and IsCp1252Text use it.
 */
#include "platform/core/Codepage.h"

namespace
{
// U+ values of 0x80..0x9F; zero where 1252 has no character (kept as C1 controls).
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The 1252 byte of a character; false when 1252 has none.
bool ToCp1252(char16_t u, char& byte)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
    {
        byte = static_cast<char>(u);
        return true;
    }
    // This is a linear search of the 32 entries, where index k stands for byte 0x80 + k; for
    // example, a match at kHigh[3] gives byte 0x83.
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] == u)
        {
            byte = static_cast<char>(0x80 + k);
            return true;
        }
    return false;
}
} // namespace

QString DecodeCp1252(QByteArrayView bytes)
{
    QString out;
    // Each byte yields exactly one UTF-16 unit, so the output has the input's length.
    out.resize(bytes.size());
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
    {
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray EncodeCp1252(QStringView text, char replacement)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
    {
        char byte = replacement;
        if (!ToCp1252(c.unicode(), byte))
            byte = replacement;
        out.append(byte);
    }
    return out;
}

bool IsCp1252Text(QStringView text)
{
    // This is only scratch space for ToCp1252; the byte it gets is never used.
    char byte = 0;
    for (QChar c : text)
        if (!ToCp1252(c.unicode(), byte))
            return false;
    return true;
}
