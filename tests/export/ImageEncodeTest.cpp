/*
 * Checks how CxImage writes BMP, PNG and JPEG files, how it refuses bad input, how it pastes row
 * parts into its DIB, and how CxPngRowWriter builds a PNG piece by piece. Pictures come either
 * from FillSmall, which writes a 24-bit DIB directly, or from a QImage through CreateFromHBITMAP.
 * The encoded bytes are then compared in one of three ways: against LeBytes layouts byte for byte,
 * against fixed SHA-256 hashes, or against what PillowRead, pngcheck and DjpegDecode read back.
 * LimitedFile is a CxFile that takes only a set number of bytes or reports a set error, so that
 * failing streams can be shown to fail the encode with a named message.
 */
#include "export/encoder/xFile.h"
#include "export/encoder/xImage.h"
#include "export/encoder/xPngRowWriter.h"
#include "tests/export/ImageReaders.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// 3 x 2 pixels, top row first: red, green, blue / white, black, (16, 32, 48).
const QRgb SmallColours[6] = {qRgb(255, 0, 0),     qRgb(0, 255, 0), qRgb(0, 0, 255),
                              qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(16, 32, 48)};

// The small picture filled the way the graphic export fills its combined image: rows
// copied in through GetBits, blue-green-red, bottom row first.
void FillSmall(CxImage& image)
{
    // A 24-bit DIB of width 3 needs 9 bytes per row, padded to 12, so the two rows hold 24 bytes;
    // the PNG test snapshots exactly those 24.
    ASSERT_NE(image.Create(3, 2, 24), nullptr);
    for (int y = 0; y < 2; ++y)
    {
        // The DIB keeps its bottom row first, so picture row y = 0 goes to DIB row 1 and y = 1 to
        // DIB row 0.
        std::uint8_t* row = image.GetBits(static_cast<std::uint32_t>(1 - y));
        for (int x = 0; x < 3; ++x)
        {
            const QRgb c = SmallColours[3 * y + x];
            // Bytes go blue, green, red: the red pixel (255, 0, 0) is stored as 0, 0, 255, which
            // is the start of the top row the BMP test expects.
            row[3 * x] = static_cast<std::uint8_t>(qBlue(c));
            row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
            row[3 * x + 2] = static_cast<std::uint8_t>(qRed(c));
        }
    }
}

// Copies the size bytes the encoder reports into a vector; on any failure the vector is empty, and
// callers take empty as failure.
std::vector<std::uint8_t> EncodeBytes(CxImage& image, std::uint32_t format)
{
    CxMemFile::Buffer buffer;
    std::int64_t size = 0;
    if (!image.EncodeToMemory(&buffer, &size, format))
        return {};
    return {buffer.get(), buffer.get() + size};
}

// Returns an empty path when either the encode or the file write fails, so tests check isEmpty
// before reading the file.
QString WriteEncoded(CxImage& image, std::uint32_t format, const TempDir& dir, const QString& name)
{
    const std::vector<std::uint8_t> bytes = EncodeBytes(image, format);
    const QString path = dir.File(name);
    if (bytes.empty() || !WriteFile(path, bytes.data(), static_cast<std::int64_t>(bytes.size())))
        return {};
    return path;
}

// Gives [red, green, blue], the shape each entry of PillowRead's "pixels" array is compared
// against.
QJsonArray Rgb(QRgb c)
{
    return QJsonArray{qRed(c), qGreen(c), qBlue(c)};
}

QJsonArray Ints(std::initializer_list<int> values)
{
    QJsonArray array;
    for (int v : values)
        array.append(v);
    return array;
}

// Expected file bytes, written field by field as the format lays them out.
struct LeBytes
{
    std::vector<std::uint8_t> bytes;
    // Appends the characters without their terminating zero, so Str("BM") adds exactly two bytes.
    LeBytes& Str(const char* text)
    {
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return *this;
    }
    // Low byte first, and bits above 16 are dropped: 0x1234 gives 0x34, 0x12.
    LeBytes& U16(std::uint32_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    // Low half, then high half: U32(78) gives 78, 0, 0, 0.
    LeBytes& U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
    LeBytes& Raw(std::initializer_list<std::uint8_t> raw)
    {
        bytes.insert(bytes.end(), raw);
        return *this;
    }
};

// A stream that takes at most `room` bytes; a write that does not fit takes nothing.
class LimitedFile : public CxFile
{
public:
    // room is the total number of bytes the stream will take; flushOk and error are what Flush and
    // Error report.
    explicit LimitedFile(std::size_t room, bool flushOk = true, int error = 0)
        : m_room(room), m_flushOk(flushOk), m_error(error)
    {
    }
    bool Close() override { return true; }
    std::size_t Read(void*, std::size_t, std::size_t) override { return 0; }
    // All or nothing: with room 10, a 14-byte write returns 0 and leaves m_written at 0, while a
    // 4-byte write returns count and leaves 6 bytes free.
    std::size_t Write(const void*, std::size_t size, std::size_t count) override
    {
        // m_written never passes m_room, so the subtraction cannot wrap.
        if (size * count > m_room - m_written)
            return 0;
        m_written += size * count;
        return count;
    }
    // Seeking always fails; the roomy streams at the end of the failing-stream test show that
    // every format still encodes through this file.
    bool Seek(std::int64_t, int) override { return false; }
    // Tell and Size both report the bytes accepted so far.
    std::int64_t Tell() override { return static_cast<std::int64_t>(m_written); }
    std::int64_t Size() override { return static_cast<std::int64_t>(m_written); }
    bool Flush() override { return m_flushOk; }
    bool Eof() override { return true; }
    // A nonzero value here lets a stream report an error even when every write fits, as in the
    // "jpeg stream error" case.
    int Error() override { return m_error; }
    int GetC() override { return -1; }
    char* GetS(char*, int) override { return nullptr; }
    int Scanf(const char*, void*) override { return 0; }

private:
    std::size_t m_room;
    std::size_t m_written = 0;
    bool m_flushOk;
    int m_error;
};

// A picture with detail everywhere, so that JPEG output runs over several 4096-byte buffers.
QImage NoisyPicture(int width, int height)
{
    // Each pixel gets its own value from a fixed seed, so the same size always gives the same
    // picture, and the JPEG hashes stay stable.
    QImage picture(width, height, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // A linear congruential step in 32-bit unsigned arithmetic; the overflow wraps modulo
            // 2^32.
            state = state * 1103515245u + 12345u;
            // The top 24 bits of the state become red, green and blue, and the alpha byte is
            // forced to opaque.
            picture.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    return picture;
}
} // namespace

TEST(ImageEncode, BmpOfA24BitImageMatchesTheFormatByteForByte)
{
    CxImage image;
    FillSmall(image);
    LeBytes expected;
    // File size 78 = 14 file-header bytes + 40 info-header bytes + 24 pixel bytes; the pixels
    // start at offset 54 = 14 + 40.
    expected.Str("BM").U32(78).U16(0).U16(0).U32(54);             // file header
    // A 40-byte info header, width 3, height +2 (rows stored bottom up), 1 plane, 24 bits, no
    // compression, 24 = 2 rows × 12 bytes of image.
    expected.U32(40).U32(3).U32(2).U16(1).U16(24).U32(0).U32(24); // size ... image size
    // 3780 pixels per metre is 96 dpi, since 96 / 0.0254 ≈ 3779.5.
    expected.U32(3780).U32(3780).U32(0).U32(0);                   // 96 dpi, no palette
    // The bottom row's (16, 32, 48) is written blue first as 48, 32, 16, then 3 zero bytes pad the
    // 9 pixel bytes to 12.
    expected.Raw({255, 255, 255, 0, 0, 0, 48, 32, 16, 0, 0, 0});  // bottom row, padded to 12
    expected.Raw({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0});     // top row
    EXPECT_EQ(EncodeBytes(image, CxImage::FormatBmp), expected.bytes);

    TempDir dir;
    const QString path = WriteEncoded(image, CxImage::FormatBmp, dir, QStringLiteral("small.bmp"));
    // The reader gives pixels top row first, so a correct bottom-up file reads back in the order
    // of SmallColours.
    const QJsonObject read = PillowRead(path);
    EXPECT_EQ(read[QStringLiteral("format")].toString(), QStringLiteral("BMP"));
    QJsonArray pixels;
    for (QRgb c : SmallColours)
        pixels.append(Rgb(c));
    EXPECT_EQ(read[QStringLiteral("pixels")].toArray(), pixels);
}

TEST(ImageEncode, BmpOfAMonochromeImageCarriesItsPalette)
{
    QImage mono(3, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    mono.setPixel(0, 0, 1); // top left white
    mono.setPixel(2, 1, 1); // bottom right white
    CxImage image;
    ASSERT_TRUE(image.CreateFromHBITMAP(mono));
    LeBytes expected;
    // 70 = 14 + 40 + 8 palette bytes + 8 pixel bytes, and the pixels start at 62 = 14 + 40 + 8.
    expected.Str("BM").U32(70).U16(0).U16(0).U32(62);           // file header
    // 1 bit per pixel; the 3 bits of each row are padded to 4 bytes, so 2 rows make 8 bytes of
    // image.
    expected.U32(40).U32(3).U32(2).U16(1).U16(1).U32(0).U32(8); // size ... image size
    expected.U32(3780).U32(3780).U32(2).U32(0);                 // 96 dpi, 2 colours
    expected.Raw({0, 0, 0, 0, 255, 255, 255, 0});               // palette: black, white
    // Pixel 0 is the most significant bit, so pixel 2 is 0x80 >> 2 = 0x20.
    expected.Raw({0x20, 0, 0, 0});                              // bottom row: pixel 2 set
    expected.Raw({0x80, 0, 0, 0});                              // top row: pixel 0 set
    EXPECT_EQ(EncodeBytes(image, CxImage::FormatBmp), expected.bytes);
}

TEST(ImageEncode, PngShowsTheTopRowFirstInRgbWithWhiteBackgroundAnd96Dpi)
{
    CxImage image;
    FillSmall(image);
    // The 24 DIB bytes before encoding; the PNG rows are red first, and the DIB must not be left
    // reordered afterwards.
    const std::vector<std::uint8_t> dibBefore(image.GetBits(0), image.GetBits(0) + 24);
    TempDir dir;
    const QString path = WriteEncoded(image, CxImage::FormatPng, dir, QStringLiteral("small.png"));
    ASSERT_FALSE(path.isEmpty()) << image.GetLastError();
    // The DIB itself stays blue-green-red.
    EXPECT_EQ(std::vector<std::uint8_t>(image.GetBits(0), image.GetBits(0) + 24), dibBefore);

    // pngcheck -v checks the chunk structure and CRCs; its output is printed when it fails.
    const ToolResult check = RunTool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();

    const QJsonObject read = PillowRead(path);
    EXPECT_EQ(read[QStringLiteral("mode")].toString(), QStringLiteral("RGB"));
    QJsonArray pixels;
    for (QRgb c : SmallColours)
        pixels.append(Rgb(c));
    EXPECT_EQ(read[QStringLiteral("pixels")].toArray(), pixels);
    // Width 3, height 2, bit depth 8, colour type 2 (truecolour without alpha), then compression,
    // filter and interlace all 0.
    EXPECT_EQ(read[QStringLiteral("ihdr")].toArray(), Ints({3, 2, 8, 2, 0, 0, 0}));
    // 3780 pixels per metre in both directions, unit 1 meaning metres.
    EXPECT_EQ(read[QStringLiteral("phys")].toArray(), Ints({3780, 3780, 1}));
    // Three 16-bit background samples of 0x00FF each: white at 8 bits.
    EXPECT_EQ(read[QStringLiteral("bkgd")].toArray(), Ints({0, 255, 0, 255, 0, 255}));
    const QJsonArray chunks = read[QStringLiteral("chunks")].toArray();
    // No transparency chunk, and IHDR first and IEND last, as PNG requires.
    EXPECT_FALSE(chunks.contains(QStringLiteral("tRNS")));
    EXPECT_EQ(chunks.first().toString(), QStringLiteral("IHDR"));
    EXPECT_EQ(chunks.last().toString(), QStringLiteral("IEND"));
}

TEST(ImageEncode, JpegShowsTheTopRowFirstAtQuality90And96Dpi)
{
    // Top half red, bottom half blue, in whole 16-pixel blocks so that colours survive.
    QImage picture(32, 32, QImage::Format_RGB32);
    // Each half is 16 rows tall, which matches whole 16 × 16 blocks under the 2 × 2 chroma
    // subsampling checked below.
    picture.fill(qRgb(255, 0, 0));
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    CxImage image;
    ASSERT_TRUE(image.CreateFromHBITMAP(picture));
    image.SetJpegQuality(90);
    // GetSize less the 40 header bytes covers the pixel rows: 32 rows × 96 bytes = 3072 here.
    const std::vector<std::uint8_t> dibBefore(image.GetBits(0), image.GetBits(0) + image.GetSize() - 40);
    TempDir dir;
    const QString path = WriteEncoded(image, CxImage::FormatJpg, dir, QStringLiteral("halves.jpg"));
    ASSERT_FALSE(path.isEmpty()) << image.GetLastError();
    EXPECT_EQ(std::vector<std::uint8_t>(image.GetBits(0), image.GetBits(0) + image.GetSize() - 40),
              dibBefore);

    DecodedImage decoded;
    ASSERT_TRUE(DjpegDecode(path, &decoded));
    ASSERT_EQ(decoded.width, 32);
    ASSERT_EQ(decoded.height, 32);
    ASSERT_EQ(decoded.components, 3);
    // JPEG is lossy, so each channel may be off by up to 6 from the colour it was given.
    const auto near = [&](int x, int y, QRgb c)
    {
        const std::uint8_t* s = &decoded.samples[3 * (32 * y + x)];
        return std::abs(s[0] - qRed(c)) <= 6 && std::abs(s[1] - qGreen(c)) <= 6 &&
               std::abs(s[2] - qBlue(c)) <= 6;
    };
    // (4, 4) and (27, 27) lie well inside the red and blue halves, away from the edge between
    // them.
    EXPECT_TRUE(near(4, 4, qRgb(255, 0, 0)));
    EXPECT_TRUE(near(27, 27, qRgb(0, 0, 255)));

    const QJsonObject read = PillowRead(path);
    EXPECT_EQ(read[QStringLiteral("jfif_unit")].toInt(), 1);
    EXPECT_EQ(read[QStringLiteral("jfif_density")].toArray(), Ints({96, 96}));
    // Luminance sampled 2 × 2 and both chroma components 1 × 1, that is 4:2:0.
    EXPECT_EQ(read[QStringLiteral("sampling")].toArray(),
              QJsonArray({Ints({2, 2}), Ints({1, 1}), Ints({1, 1})}));
    // Quality 90 scales the standard luminance table by 20 %: its first entry 16 becomes 3.
    EXPECT_EQ(read[QStringLiteral("quant0")].toArray().first().toInt(), 3);
}

TEST(ImageEncode, PalettePicturesKeepTheirColoursInEveryFormat)
{
    // pngMode is the Pillow mode the PNG must read as; jpegOk says whether the JPEG encoder takes
    // the picture at all.
    struct Case
    {
        const char* name;
        QImage picture;
        const char* pngMode;
        bool jpegOk;
    };
    QImage indexed(4, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(255, 255, 255)});
    QImage grey(4, 3, QImage::Format_Grayscale8);
    // A grey ramp of one bit: index 1 is (1, 1, 1), not white.
    QImage darkMono(4, 3, QImage::Format_Mono);
    darkMono.setColorTable({qRgb(0, 0, 0), qRgb(1, 1, 1)});
    QImage mono(4, 3, QImage::Format_MonoLSB);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 128)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Indices cycle 0, 1, 2 along each row and shift by one per row, so every palette
            // entry is used.
            indexed.setPixel(x, y, static_cast<uint>((x + y) % 3));
            // The largest value is 40 × 3 + 60 × 2 = 240, so the grey stays within 0..255.
            grey.setPixel(x, y, static_cast<uint>(40 * x + 60 * y));
            darkMono.setPixel(x, y, static_cast<uint>((x + y) % 2));
            // Index 1 (dark blue) only on the diagonal x == y, white everywhere else.
            mono.setPixel(x, y, static_cast<uint>(x == y));
        }
    // The pictures whose palettes hold only grey levels (the grey ramp and the dark mono) go to a
    // one-component JPEG; the coloured palettes are refused.
    const Case cases[] = {{"indexed", indexed, "P", false},
                          {"grey", grey, "L", true},
                          {"dark mono", darkMono, "P", true},
                          {"mono", mono, "P", false}};
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CxImage image;
        ASSERT_TRUE(image.CreateFromHBITMAP(c.picture));
        QJsonArray pixels;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                pixels.append(Rgb(c.picture.pixel(x, y)));

        for (std::uint32_t format : {CxImage::FormatBmp, CxImage::FormatPng})
        {
            // Every format and case reuses one file name; each check reads the file right after
            // writing it.
            const QString path = WriteEncoded(image, format, dir, QStringLiteral("palette.img"));
            ASSERT_FALSE(path.isEmpty()) << image.GetLastError();
            const QJsonObject read = PillowRead(path);
            EXPECT_EQ(read[QStringLiteral("pixels")].toArray(), pixels) << format;
            if (format == CxImage::FormatPng)
            {
                EXPECT_EQ(read[QStringLiteral("mode")].toString(), QString::fromLatin1(c.pngMode));
                EXPECT_EQ(RunTool(QStringLiteral("pngcheck"), {path}).exitCode, 0);
            }
        }

        CxMemFile::Buffer buffer;
        std::int64_t size = 0;
        EXPECT_EQ(image.EncodeToMemory(&buffer, &size, CxImage::FormatJpg), c.jpegOk);
        if (!c.jpegOk)
        {
            EXPECT_STREQ(image.GetLastError(), "JPEG can save only RGB or GreyScale images");
            // A refused JPEG leaves the buffer empty as well as returning false.
            EXPECT_FALSE(buffer);
            continue;
        }
        const QString path = dir.File(QStringLiteral("grey.jpg"));
        ASSERT_TRUE(WriteFile(path, buffer.get(), size));
        DecodedImage decoded;
        ASSERT_TRUE(DjpegDecode(path, &decoded));
        ASSERT_EQ(decoded.components, 1);
        ASSERT_EQ(decoded.width, 4);
        // Sample i is at x = i % 4, y = i / 4 for width 4; each must lie within 4 of the Qt grey
        // level of the source pixel.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(decoded.samples[i], qGray(c.picture.pixel(i % 4, i / 4)), 4) << "pixel " << i;
    }
}

TEST(ImageEncode, JpegBytesStayAsTheyWere)
{
    // Hashes of the files the writer gave when it still swapped every row to red-green-blue
    // itself: handing libjpeg the rows as they lie must not change a byte. They hold for
    // libjpeg-turbo's default encoder; should a new library version change its output,
    // check the pictures with djpeg and take the new hashes.
    QImage gradient(64, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            gradient.setPixel(x, y, qRgb(4 * x, 6 * y, 255 - 2 * x - 3 * y));
    QImage grey(30, 17, QImage::Format_Grayscale8);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 30; ++x)
            grey.setPixel(x, y, static_cast<uint>((x * 37 + y * 11) % 256));
    QImage darkMono(13, 5, QImage::Format_Mono);
    darkMono.setColorTable({qRgb(0, 0, 0), qRgb(1, 1, 1)});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            darkMono.setPixel(x, y, static_cast<uint>((x + y) % 2));
    struct Case
    {
        const char* name;
        QImage picture;
        std::uint8_t quality;
        const char* sha256;
    };
    const Case cases[] = {
        {"noise, rows padded", NoisyPicture(37, 29), 90,
         "d276333ae784e2eb0237c426d6bbaf7af6f6b1e328ebf2cea28e95d3b602b073"},
        {"colour gradient", gradient, 75, "2a35ef884f17347bc1436b7cd86fc70ac16974466eb91c86d61874b3be4e70d4"},
        {"grey", grey, 90, "2af765494f011592039e7848d7b8bc510537e9c02002fd3f70ca2d4647ec5c98"},
        {"grey ramp of one bit", darkMono, 50,
         "b34b024dc1d069472e2240952f755730ef33eeb773d5909602ef4b4c8d705d3a"},
    };
    for (const Case& c : cases)
    {
        CxImage image;
        ASSERT_TRUE(image.CreateFromHBITMAP(c.picture)) << c.name;
        image.SetJpegQuality(c.quality);
        const std::vector<std::uint8_t> bytes = EncodeBytes(image, CxImage::FormatJpg);
        ASSERT_FALSE(bytes.empty()) << c.name;
        // The hash covers the whole file, headers included, so any change in quality or density
        // shows.
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
        EXPECT_EQ(hash.toHex().toStdString(), c.sha256) << c.name;
    }
}

TEST(ImageEncode, RefusalsNameTheirCause)
{
    CxImage empty;
    CxImage image;
    FillSmall(image);
    CxMemFile file;
    ASSERT_TRUE(file.Open());
    for (std::uint32_t format : {CxImage::FormatBmp, CxImage::FormatPng, CxImage::FormatJpg})
    {
        // Each of the three formats refuses a null file first and an image with no data second,
        // each with its own message.
        EXPECT_FALSE(image.Encode(nullptr, format));
        EXPECT_STREQ(image.GetLastError(), "null file handler") << format;
        EXPECT_FALSE(empty.Encode(&file, format));
        EXPECT_STREQ(empty.GetLastError(), "null image!!!") << format;
    }
    // Format numbers 0, 2 and 5 are none of the three supported, and are rejected before anything
    // is written.
    for (std::uint32_t format : {0u, 2u, 5u})
    {
        EXPECT_FALSE(image.Encode(&file, format));
        EXPECT_STREQ(image.GetLastError(), "Encode: Unknown format") << format;
    }
    // None of the refused encodes wrote to the stream.
    EXPECT_EQ(file.Size(), 0);

    // A buffer that already holds something is neither used nor freed.
    CxMemFile::Buffer held(static_cast<std::uint8_t*>(std::malloc(4)));
    std::uint8_t* const before = held.get();
    std::int64_t size = 99;
    EXPECT_FALSE(image.EncodeToMemory(&held, &size, CxImage::FormatPng));
    EXPECT_STREQ(image.GetLastError(), "the buffer must be empty");
    EXPECT_EQ(held.get(), before);
    // Neither the buffer nor the size is touched when EncodeToMemory refuses.
    EXPECT_EQ(size, 99);

    CxMemFile::Buffer none;
    // Refusal through an empty image or an unknown format leaves an empty buffer empty.
    EXPECT_FALSE(empty.EncodeToMemory(&none, &size, CxImage::FormatBmp));
    EXPECT_FALSE(none);
    EXPECT_FALSE(image.EncodeToMemory(&none, &size, 2));
    EXPECT_FALSE(none);
}

TEST(ImageEncode, AStreamThatFailsMakesTheEncodeFail)
{
    CxImage small;
    FillSmall(small);
    CxImage noisy;
    ASSERT_TRUE(noisy.CreateFromHBITMAP(NoisyPicture(64, 64)));
    const char* const jpegWrite = "Output file write error --- out of disk space?";
    struct Case
    {
        const char* name;
        CxImage* image;
        std::uint32_t format;
        // Each case owns its LimitedFile by value and the loop takes the case by reference, so
        // writes count against that case's own room.
        LimitedFile file;
        const char* error;
    } cases[] = {
        {"bmp header", &small, CxImage::FormatBmp, LimitedFile(10), "Write Error"},
        {"bmp pixels", &small, CxImage::FormatBmp, LimitedFile(70), "Write Error"},
        {"png start", &small, CxImage::FormatPng, LimitedFile(20), "Error saving PNG file"},
        {"png data", &noisy, CxImage::FormatPng, LimitedFile(4000), "Error saving PNG file"},
        {"jpeg rest", &small, CxImage::FormatJpg, LimitedFile(100), jpegWrite},
        {"jpeg full buffer", &noisy, CxImage::FormatJpg, LimitedFile(0), jpegWrite},
        {"jpeg stream error", &small, CxImage::FormatJpg, LimitedFile(1 << 20, true, 1), jpegWrite},
    };
    for (Case& c : cases)
    {
        EXPECT_FALSE(c.image->Encode(&c.file, c.format)) << c.name;
        EXPECT_STREQ(c.image->GetLastError(), c.error) << c.name;
    }
    // With room enough the same streams succeed.
    for (std::uint32_t format : {CxImage::FormatBmp, CxImage::FormatPng, CxImage::FormatJpg})
    {
        // 1 << 20 is 1,048,576 bytes, far more than any of these encodes needs.
        LimitedFile roomy(1 << 20);
        EXPECT_TRUE(noisy.Encode(&roomy, format)) << format << ": " << noisy.GetLastError();
    }
}

// Parts pasted into an unfilled picture one below the other make the same DIB as the whole
// picture converted at once, the bytes that pad each row included (a BMP file carries
// them); a part that does not fit changes nothing and is refused.
TEST(ImageEncode, PastedPartsMakeThePictureTheWholeConversionMakes)
{
    QImage whole(3, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            whole.setPixel(x, y, qRgb(40 * y + x, 200 - 30 * y, 7 * x + y));
    CxImage expected;
    ASSERT_TRUE(expected.CreateFromHBITMAP(whole));

    CxImage combined;
    ASSERT_NE(combined.CreateUnfilled(3, 5, 24), nullptr);
    // What an allocator may leave in the memory.
    std::memset(combined.GetBits(0), 0xA5, combined.GetEffWidth() * 5);
    // Picture rows 0 and 1 are pasted with top 0, counting down from the top.
    EXPECT_TRUE(combined.PasteRows(whole.copy(0, 0, 3, 2), 0));
    // The second part in another 32-bit layout: converted as the whole is.
    EXPECT_TRUE(combined.PasteRows(whole.copy(0, 2, 3, 3).convertToFormat(QImage::Format_RGB32), 2));
    ASSERT_EQ(combined.GetSize(), expected.GetSize());
    EXPECT_EQ(std::memcmp(combined.GetBits(0), expected.GetBits(0), expected.GetEffWidth() * 5), 0);

    struct Refused
    {
        const char* name;
        QImage part;
        std::uint32_t top;
    };
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorCount(1);
    indexed.fill(0);
    // A 2-row part at top 4 would need row 5 of a 5-row picture; top 6 starts past all rows.
    const Refused refused[] = {
        {"wider", QImage(4, 1, QImage::Format_RGB32), 0},
        {"narrower", QImage(2, 1, QImage::Format_RGB32), 0},
        {"past the last row", QImage(3, 2, QImage::Format_RGB32), 4},
        {"starts below the picture", QImage(3, 1, QImage::Format_RGB32), 6},
        {"palette picture", indexed, 0},
        {"no picture", QImage(), 0},
    };
    // The state after the good pastes; every refused paste must leave all 60 bytes as they are.
    const std::vector<std::uint8_t> before(combined.GetBits(0),
                                           combined.GetBits(0) + combined.GetEffWidth() * 5);
    for (const Refused& r : refused)
    {
        EXPECT_FALSE(combined.PasteRows(r.part, r.top)) << r.name;
        EXPECT_EQ(
            std::vector<std::uint8_t>(combined.GetBits(0), combined.GetBits(0) + combined.GetEffWidth() * 5),
            before)
            << r.name;
    }
    CxImage none;
    // An image never created refuses any paste.
    EXPECT_FALSE(none.PasteRows(whole, 0));
}

// The row writer takes a picture's rows exactly: a piece that does not fit is refused whole
// and leaves the rows before it to go on with; the file it ends is the one the whole picture
// gives. A file short of rows is not ended, and a stream that fails stops the writer.
TEST(ImageEncode, PngRowWriterTakesOnlyPiecesThatFit)
{
    const QImage whole = NoisyPicture(3, 5);
    CxImage image;
    ASSERT_TRUE(image.CreateFromHBITMAP(whole));
    // The file the whole picture encodes to, which the piecewise writer must reproduce byte for
    // byte.
    const std::vector<std::uint8_t> expected = EncodeBytes(image, CxImage::FormatPng);

    CxMemFile file;
    ASSERT_TRUE(file.Open());
    CxPngRowWriter png;
    // Rgb(3, 5) fixes the width and height before any rows arrive.
    ASSERT_TRUE(png.Start(&file, CxPngRowWriter::Rgb(3, 5)));
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorCount(1);
    indexed.fill(0);
    const struct
    {
        const char* name;
        QImage piece;
    } refused[] = {
        {"wider", QImage(4, 1, QImage::Format_RGB32)},
        {"narrower", QImage(2, 1, QImage::Format_RGB32)},
        {"more rows than the picture", QImage(3, 6, QImage::Format_RGB32)},
        {"palette picture", indexed},
        {"no picture", QImage()},
    };
    for (const auto& r : refused)
        EXPECT_EQ(png.AppendRows(r.piece), CxRowSink::NAppend::DoesNotFit) << r.name;
    EXPECT_EQ(png.AppendRows(whole.copy(0, 0, 3, 2)), CxRowSink::NAppend::Done);
    // 2 rows are written, and 4 more would make 6 of 5, so the piece is refused and the count
    // stays 2.
    EXPECT_EQ(png.AppendRows(whole.copy(0, 2, 3, 4)), CxRowSink::NAppend::DoesNotFit);
    EXPECT_EQ(png.GetRowCount(), 2u);
    // Another 32-bit layout is read as the whole picture is.
    EXPECT_EQ(png.AppendRows(whole.copy(0, 2, 3, 3).convertToFormat(QImage::Format_ARGB32_Premultiplied)),
              CxRowSink::NAppend::Done);
    ASSERT_TRUE(png.Finish()) << png.GetLastError();
    EXPECT_EQ(std::vector<std::uint8_t>(file.GetBuffer(false), file.GetBuffer(false) + file.Size()),
              expected);

    CxMemFile shortFile;
    ASSERT_TRUE(shortFile.Open());
    CxPngRowWriter shortPng;
    ASSERT_TRUE(shortPng.Start(&shortFile, CxPngRowWriter::Rgb(3, 5)));
    // Only 4 of the 5 rows arrive, so Finish must fail without writing anything more.
    EXPECT_EQ(shortPng.AppendRows(whole.copy(0, 0, 3, 4)), CxRowSink::NAppend::Done);
    const std::int64_t before = shortFile.Size();
    EXPECT_FALSE(shortPng.Finish());
    EXPECT_STREQ(shortPng.GetLastError(), "Error saving PNG file");
    EXPECT_EQ(shortFile.Size(), before);

    // 100 bytes cannot hold 64 × 64 rows of noise, so the first append fails; after that, every
    // later append and Finish fail too.
    LimitedFile small(100);
    CxPngRowWriter stopped;
    ASSERT_TRUE(stopped.Start(&small, CxPngRowWriter::Rgb(64, 64)));
    EXPECT_EQ(stopped.AppendRows(NoisyPicture(64, 64)), CxRowSink::NAppend::Failed);
    EXPECT_STREQ(stopped.GetLastError(), "Error saving PNG file");
    EXPECT_EQ(stopped.AppendRows(NoisyPicture(64, 1)), CxRowSink::NAppend::Failed);
    EXPECT_FALSE(stopped.Finish());
}

// A large folder's picture is taller than libpng's default guard of a million rows: the row
// writer writes it whole, and an independent reader takes the file.
TEST(ImageEncode, APngTallerThanAMillionRowsIsWrittenWhole)
{
    // 12 pieces of 100,000 rows make 1,200,000 rows, above the million-row guard.
    constexpr int kRows = 1'200'000;
    constexpr int kPieceRows = 100'000;
    CxMemFile file;
    ASSERT_TRUE(file.Open());
    CxPngRowWriter png;
    ASSERT_TRUE(png.Start(&file, CxPngRowWriter::Rgb(2, kRows))) << png.GetLastError();
    // Width 2 keeps the buffer small: a row is 1 filter byte plus 6 pixel bytes before
    // compression.
    QImage piece(2, kPieceRows, QImage::Format_RGB32);
    piece.fill(Qt::white);
    for (int done = 0; done < kRows; done += kPieceRows)
        ASSERT_EQ(png.AppendRows(piece), CxRowSink::NAppend::Done) << done;
    ASSERT_TRUE(png.Finish()) << png.GetLastError();

    TempDir dir;
    const QString path = dir.File(QStringLiteral("tall.png"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The whole memory buffer is written out so that pngcheck can read it from disk.
    ASSERT_EQ(out.write(reinterpret_cast<const char*>(file.GetBuffer(false)), file.Size()), file.Size());
    out.close();
    const ToolResult check = RunTool(QStringLiteral("pngcheck"), {path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    // pngcheck prints the dimensions as width x height, which confirms that the height was stored
    // in full.
    EXPECT_TRUE(check.out.contains("2x1200000")) << check.out.toStdString();
}
