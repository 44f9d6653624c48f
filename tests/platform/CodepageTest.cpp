/*
 * Tests the Windows-1252 helpers. DecodeCp1252 turns bytes into UTF-16, and EncodeCp1252 turns
 * text back, putting a replacement byte where a character has no place in the codepage.
 * IsCp1252Text tells whether a text's characters survive that encoding unchanged.
 */
#include "platform/core/Codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, MapsTheC1RangeAsWindows1252)
{
    struct Case
    {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x96, 0x2013}, {0x9F, 0x0178},
                 {0x81, 0x0081}, {0x9D, 0x009D}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0x41, 0x0041}};
    for (const Case& c : cases)
    {
        const char b = static_cast<char>(c.byte);
        const QString decoded = DecodeCp1252(QByteArrayView(&b, 1));
        ASSERT_EQ(decoded.size(), 1);
        EXPECT_EQ(decoded[0].unicode(), c.unicode) << "byte " << int(c.byte);
        EXPECT_EQ(EncodeCp1252(decoded), QByteArray(1, b)) << "byte " << int(c.byte);
    }
}

TEST(Codepage, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    // All 256 byte values, the unassigned ones included, must come back unchanged.
    EXPECT_EQ(EncodeCp1252(DecodeCp1252(all)), all);
}

TEST(Codepage, CharactersOutside1252BecomeTheReplacement)
{
    EXPECT_EQ(EncodeCp1252(QString::fromUtf8("a\u4E2Db\u0100")), QByteArray("a?b?"));
    // The replacement byte defaults to '?'; the second argument chooses another.
    EXPECT_EQ(EncodeCp1252(QString::fromUtf8("\u4E2D"), '_'), QByteArray("_"));
}

TEST(Codepage, TellsWhetherATextGoesOnTheWireAsItIs)
{
    EXPECT_TRUE(IsCp1252Text(u""));
    EXPECT_TRUE(IsCp1252Text(u"Gr\u00F6\u00DFe \u20AC \u0160 \u0081 ?.cnv"));
    EXPECT_FALSE(IsCp1252Text(u"Zeichen \u0151.cnv"));
    EXPECT_FALSE(IsCp1252Text(u"\u0080"));      // the byte 0x80 is the euro sign
    EXPECT_FALSE(IsCp1252Text(u"a\U0001F600")); // a character beyond 16 bits
}
