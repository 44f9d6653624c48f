#include "export/core/GraphicExport.h"
#include "export/core/ExportImage.h"
#include "export/encoder/xImage.h"
#include "resources/BuiltInStrings.h"
#include "tests/export/FakeExportFeedback.h"
#include "tests/export/ImageReaders.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
using NResult = CGraphicExport::NResult;

constexpr int kWidth = 6;
constexpr int kHeadingRows = 3;
const QRgb kHeadingColour = qRgb(200, 10, 10);

QRgb PartColour(int part)
{
    return qRgb(10, 40 * part + 20, 250 - 40 * part);
}

// A page of parts of different heights (2, 3, 4, ... rows), each a band of its own colour,
// below a heading band. Textured, every pixel differs and each part ends in a separator
// row, parts are taller, and parts 1 and 2 come in other pixel formats than the rest, as
// a picture that makes the encoders work.
class FakePage final : public GraphicExportPage
{
public:
    explicit FakePage(int parts) : m_parts(parts) {}
    int GetPartCount() const override { return m_parts; }
    void ShowAllParts() override
    {
        m_shown.clear();
        for (int k = 0; k < m_parts; ++k)
            m_shown.push_back(k);
        m_headings = true;
        ++showAllCalls;
    }
    void ShowPart(int part, bool withHeadings) override
    {
        m_shown = {part};
        m_headings = withHeadings;
    }
    long long GetShownWidth() const override { return width; }
    long long GetShownHeight() const override
    {
        long long h = m_headings ? kHeadingRows : 0;
        for (int k : m_shown)
            h += PartRows(k);
        return h;
    }
    bool Render(QImage* picture) override
    {
        if (beforeRender)
            beforeRender();
        if (failRender || (failRenderOfPart >= 0 && m_shown == std::vector<int>{failRenderOfPart}))
            return false;
        const int w = m_shown.size() == 1 && m_shown[0] == wrongWidthPart ? width + 1 : width;
        QImage image(w, int(GetShownHeight()), QImage::Format_RGB32);
        int y = 0;
        if (m_headings)
            for (; y < kHeadingRows; ++y)
                for (int x = 0; x < w; ++x)
                    image.setPixel(x, y, textured ? Texture(x, y, -1) : kHeadingColour);
        for (int k : m_shown)
            for (int r = 0; r < PartRows(k); ++r, ++y)
                for (int x = 0; x < w; ++x)
                    image.setPixel(x, y,
                                   !textured              ? PartColour(k)
                                   : r == PartRows(k) - 1 ? kSeparator
                                                          : Texture(x, r, k));
        if (textured && m_shown.size() == 1 && m_shown[0] == 1)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else if (textured && m_shown.size() == 1 && m_shown[0] == 2)
            image = image.convertToFormat(QImage::Format_RGB888);
        *picture = image;
        rendered.push_back(image);
        return true;
    }
    int PartRows(int part) const { return partRows > 0 ? partRows : textured ? 40 + 13 * part : 2 + part; }

    bool textured = false;
    int width = kWidth;
    bool failRender = false;
    int failRenderOfPart = -1;
    int wrongWidthPart = -1;
    int showAllCalls = 0;
    // Every part this many rows, when set.
    int partRows = 0;
    std::function<void()> beforeRender;
    // Every picture rendered, in order.
    std::vector<QImage> rendered;

private:
    static constexpr QRgb kSeparator = 0xFF808080;
    static QRgb Texture(int x, int y, int part)
    {
        std::uint32_t v = std::uint32_t(x * 7919 + y * 104729 + (part + 2) * 1299709);
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        // Mostly smooth with some noise, as drawn text and lines are.
        return qRgb((x * 5 + y) & 0xFF, (v & 0x3F) + 100, (part + 2) * 40 & 0xFF);
    }

    int m_parts;
    std::vector<int> m_shown;
    bool m_headings = true;
};

// The picture of stacked parts as the export made it before it encoded parts as they came:
// one 24-bit image, filled row by row from the parts, encoded whole.
std::vector<std::uint8_t> StackedTheOldWay(const std::vector<QImage>& parts, std::uint32_t format)
{
    int height = 0;
    for (const QImage& part : parts)
        height += part.height();
    CxImage combined;
    if (parts.empty() || !combined.Create(std::uint32_t(parts[0].width()), std::uint32_t(height), 24))
        return {};
    int top = 0;
    for (const QImage& part : parts)
        for (int y = 0; y < part.height(); ++y, ++top)
        {
            std::uint8_t* row = combined.GetBits(std::uint32_t(height - 1 - top));
            for (int x = 0; x < part.width(); ++x)
            {
                const QRgb c = part.pixel(x, y);
                row[3 * x] = std::uint8_t(qBlue(c));
                row[3 * x + 1] = std::uint8_t(qGreen(c));
                row[3 * x + 2] = std::uint8_t(qRed(c));
            }
        }
    combined.SetJpegQuality(90);
    CxMemFile::Buffer buffer;
    std::int64_t size = 0;
    if (!combined.EncodeToMemory(&buffer, &size, format))
        return {};
    return {buffer.get(), buffer.get() + size};
}

std::vector<std::uint8_t> FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The colour of every row of a picture file, read by Pillow (all pixels of a row alike).
std::vector<QRgb> RowColours(const QString& path, int* width = nullptr)
{
    const QJsonObject read = PillowRead(path);
    const QJsonArray size = read[QStringLiteral("size")].toArray();
    const QJsonArray pixels = read[QStringLiteral("pixels")].toArray();
    if (width)
        *width = size[0].toInt();
    std::vector<QRgb> rows;
    for (int y = 0; y < size[1].toInt(); ++y)
    {
        const QJsonArray p = pixels[y * size[0].toInt()].toArray();
        rows.push_back(qRgb(p[0].toInt(), p[1].toInt(), p[2].toInt()));
    }
    return rows;
}

std::vector<QRgb> Band(QRgb colour, int rows)
{
    return std::vector<QRgb>(size_t(rows), colour);
}

class GraphicExportTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterBuiltInStrings(); }
    QStringList Files() const { return QDir(dir.Path()).entryList(QDir::Files, QDir::Name); }

    TempDir dir;
    FakeExportFeedback feedback;
};
} // namespace

TEST_F(GraphicExportTest, OnePngPerSeriesIsNumberedBeforeTheSuffixWithTheHeadingsInEach)
{
    FakePage page(2);
    ASSERT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetFilePerSeries, 1,
                                  dir.File(QStringLiteral("x.png")), feedback),
              NResult::Done);
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("x1.png"), QStringLiteral("x2.png")}));
    for (int k = 0; k < 2; ++k)
    {
        const QString path = dir.File(QStringLiteral("x%1.png").arg(k + 1));
        const ToolResult check = RunTool(QStringLiteral("pngcheck"), {path});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
        int width = 0;
        std::vector<QRgb> expected = Band(kHeadingColour, kHeadingRows);
        const std::vector<QRgb> part = Band(PartColour(k), page.PartRows(k));
        expected.insert(expected.end(), part.begin(), part.end());
        EXPECT_EQ(RowColours(path, &width), expected);
        EXPECT_EQ(width, kWidth);
    }
    EXPECT_TRUE(feedback.errors.empty());
    EXPECT_EQ(feedback.positions.back(), 1000);
}

TEST_F(GraphicExportTest, JpegNamesKeepTheirLongSuffix)
{
    FakePage page(2);
    ASSERT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetFilePerSeries, 2,
                                  dir.File(QStringLiteral("x.jpeg")), feedback),
              NResult::Done);
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("x1.jpeg"), QStringLiteral("x2.jpeg")}));
    EXPECT_EQ(PillowRead(dir.File(QStringLiteral("x1.jpeg")))[QStringLiteral("format")].toString(),
              QStringLiteral("JPEG"));
}

TEST_F(GraphicExportTest, OneFileStacksThePartsWithTheHeadingsOnceAtTheTop)
{
    FakePage page(3);
    const QString path = dir.File(QStringLiteral("all.bmp"));
    ASSERT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetOneFile, 0, path, feedback), NResult::Done);
    std::vector<QRgb> expected = Band(kHeadingColour, kHeadingRows);
    for (int k = 0; k < 3; ++k)
    {
        const std::vector<QRgb> part = Band(PartColour(k), page.PartRows(k));
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(RowColours(path), expected);
    EXPECT_EQ(PillowRead(path)[QStringLiteral("format")].toString(), QStringLiteral("BMP"));
}

// One file of all parts is the picture the parts make stacked into one and encoded whole,
// byte for byte, in every format: PNG, which is encoded as the parts come, as well as BMP
// and JPEG. Each part is rendered once and the progress moves with the parts.
TEST_F(GraphicExportTest, OneFileIsThePictureOfTheStackedPartsByteForByte)
{
    const struct
    {
        int formatIndex;
        const char* name;
    } formats[] = {{1, "all.png"}, {0, "all.bmp"}, {2, "all.jpg"}};
    for (const auto& f : formats)
    {
        SCOPED_TRACE(f.name);
        FakePage page(5);
        page.textured = true;
        page.width = 37;
        feedback = FakeExportFeedback();
        const QString path = dir.File(QLatin1String(f.name));
        ASSERT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetOneFile, f.formatIndex, path, feedback),
                  NResult::Done);
        ASSERT_EQ(page.rendered.size(), 5u);
        const std::vector<std::uint8_t> expected =
            StackedTheOldWay(page.rendered, ExportImage::FormatCode(f.formatIndex));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(FileBytes(path) == expected);
        EXPECT_EQ(feedback.positions, (std::vector<int>{0, 100, 260, 420, 580, 740, 1000}));
        EXPECT_TRUE(feedback.errors.empty());
    }

    // The PNG as an independent reader sees it: every pixel of every part, in order.
    const QString png = dir.File(QStringLiteral("all.png"));
    const ToolResult check = RunTool(QStringLiteral("pngcheck"), {png});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    FakePage page(5);
    page.textured = true;
    page.width = 37;
    page.ShowAllParts();
    QImage whole;
    ASSERT_TRUE(page.Render(&whole));
    const QJsonArray pixels = PillowRead(png)[QStringLiteral("pixels")].toArray();
    ASSERT_EQ(pixels.size(), whole.width() * whole.height());
    int mismatches = 0;
    for (int i = 0; i < pixels.size(); ++i)
    {
        const QRgb c = whole.pixel(i % whole.width(), i / whole.width());
        mismatches += pixels[i].toArray() != QJsonArray{qRed(c), qGreen(c), qBlue(c)};
    }
    EXPECT_EQ(mismatches, 0);
    // What the export wrote for this picture when it still encoded the stacked picture
    // whole. Holds for the zlib of Debian 12; should a new zlib compress otherwise, check
    // the picture with the lines above and take the new hash.
    const std::vector<std::uint8_t> bytes = FileBytes(png);
    EXPECT_EQ(QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                       QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString(),
              "01e84347fa68f8fe05127e8627428d825ab184b2fc20118d5e597af86377bc2c");

    // The clipboard gets the same picture, encoded a part at a time as well: its BMP is the
    // file, byte for byte (rows padded to whole words included), its PNG (made for speed)
    // the same pixels.
    FakePage clip(5);
    clip.textured = true;
    clip.width = 37;
    feedback = FakeExportFeedback();
    ASSERT_EQ(CGraphicExport::Run(clip, CGraphicExport::TargetClipboard, 1, QString(), feedback),
              NResult::Done);
    EXPECT_EQ(clip.rendered.size(), 5u);
    EXPECT_EQ(feedback.positions, (std::vector<int>{0, 100, 260, 420, 580, 740, 1000}));
    ASSERT_EQ(feedback.clipboardPictures.size(), 1u);
    const auto asBytes = [](const std::vector<std::uint8_t>& file)
    { return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())); };
    const Platform::ClipboardService::PictureFiles& files = feedback.clipboardPictures[0];
    EXPECT_EQ(files.keys(), (QStringList{QStringLiteral("image/bmp"), QStringLiteral("image/png")}));
    EXPECT_TRUE(files.value(QStringLiteral("image/bmp")) == asBytes(FileBytes(dir.File(QStringLiteral("all.bmp")))));
    EXPECT_TRUE(feedback.clipboardImages[0].convertToFormat(QImage::Format_RGB32) ==
                whole.convertToFormat(QImage::Format_RGB32));
}

// A one-file PNG is written into its file while the parts render: when a later part fails,
// or the disk is full, the file that was there stays as it was and no partial file is left.
TEST_F(GraphicExportTest, AOnePngThatFailsOnTheWayKeepsTheOldFile)
{
    const QByteArray old = "old picture";
    const struct
    {
        const char* name;
        int failRenderOfPart;
        int wrongWidthPart;
        bool fullDisk;
        const char* message;
    } cases[] = {
        {"fourth part not rendered", 3, -1, false, "Bitmap creation failed"},
        {"fourth part of another width", -1, 3, false, "did not fit together"},
        {"disk full", -1, -1, true, "No space left on device"},
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString folder = dir.File(QStringLiteral("row%1").arg(++row));
        std::optional<FullFileSystem> disk;
        if (c.fullDisk)
        {
            disk.emplace(folder);
            if (!disk->Mounted())
            {
                std::cout << "skipped: a small file system cannot be mounted here: "
                          << disk->Why().toStdString() << "\n";
                continue;
            }
        }
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/keep.png");
        ASSERT_TRUE(WriteFile(path, reinterpret_cast<const std::uint8_t*>(old.constData()), old.size()));
        if (disk)
        {
            ASSERT_TRUE(disk->Fill());
        }
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        FakePage page(5);
        page.textured = true;
        page.failRenderOfPart = c.failRenderOfPart;
        page.wrongWidthPart = c.wrongWidthPart;
        feedback = FakeExportFeedback();
        EXPECT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetOneFile, 1, path, feedback),
                  NResult::Failed);
        ASSERT_EQ(feedback.errors.size(), 1u);
        EXPECT_TRUE(feedback.errors[0].contains(QLatin1String(c.message)))
            << feedback.errors[0].toStdString();
        if (c.fullDisk)
        {
            EXPECT_TRUE(feedback.errors[0].contains(path)) << feedback.errors[0].toStdString();
        }
        const std::vector<std::uint8_t> kept = FileBytes(path);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(kept.data()), qsizetype(kept.size())), old);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    }
}

// Given up at a part, or while a step runs aside (its end encoded, the file flushed to the
// disk, a whole BMP or JPEG encoded), the export ends there without a message: no further
// part is drawn, the one file is not written and a file of its name stays as it was, the
// images of one per series written before stay, the clipboard gets no picture.
TEST_F(GraphicExportTest, GivenUpItEndsAtOnceAndLeavesNoFileHalfWritten)
{
    const QByteArray old = "old picture";
    const struct
    {
        const char* name;
        int target;
        int format; // 0 BMP, 1 PNG, 2 JPEG
        int cancelAtProgress;
        int cancelInAside;
        int rendered;
        QStringList files; // in the folder afterwards
    } cases[] = {
        {"one PNG, at the second part", CGraphicExport::TargetOneFile, 1, 3, 0, 1, {"keep.png"}},
        {"one PNG, its end encoded", CGraphicExport::TargetOneFile, 1, 0, 1, 4, {"keep.png"}},
        {"one PNG, flushed to the disk", CGraphicExport::TargetOneFile, 1, 0, 2, 4, {"keep.png"}},
        {"one BMP, encoded", CGraphicExport::TargetOneFile, 0, 0, 1, 4, {"keep.bmp"}},
        {"one JPEG, encoded", CGraphicExport::TargetOneFile, 2, 0, 1, 4, {"keep.jpg"}},
        {"one per series, at the second", CGraphicExport::TargetFilePerSeries, 1, 3, 0, 1, {"keep1.png"}},
        {"clipboard, at the second part", CGraphicExport::TargetClipboard, 1, 3, 0, 1, {}},
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString folder = dir.File(QStringLiteral("row%1").arg(++row));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/keep.") + ExportImage::DefaultSuffix(c.format);
        if (c.target == CGraphicExport::TargetOneFile)
        {
            ASSERT_TRUE(WriteFile(path, reinterpret_cast<const std::uint8_t*>(old.constData()), old.size()));
        }
        FakePage page(4);
        page.textured = true;
        feedback = FakeExportFeedback();
        feedback.cancelAtProgress = c.cancelAtProgress;
        feedback.cancelInAside = c.cancelInAside;
        EXPECT_EQ(CGraphicExport::Run(page, c.target, c.format, path, feedback), NResult::Cancelled);
        EXPECT_TRUE(feedback.errors.empty()) << feedback.errors.front().toStdString();
        EXPECT_EQ(int(page.rendered.size()), c.rendered);
        EXPECT_TRUE(feedback.clipboardPictures.empty());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.files);
        if (c.target == CGraphicExport::TargetOneFile)
        {
            const std::vector<std::uint8_t> kept = FileBytes(path);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(kept.data()), qsizetype(kept.size())), old);
        }
    }
}

TEST_F(GraphicExportTest, ClipboardGetsOnePictureAndNoFileIsWritten)
{
    FakePage page(3);
    ASSERT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetClipboard, 1, QString(), feedback),
              NResult::Done);
    ASSERT_EQ(feedback.clipboardImages.size(), 1u);
    EXPECT_EQ(feedback.clipboardImages[0].height(), kHeadingRows + 2 + 3 + 4);
    EXPECT_TRUE(feedback.clipboardImages[0].convertToFormat(QImage::Format_RGB32) ==
                QImage::fromData(feedback.clipboardPictures[0].value(QStringLiteral("image/bmp")), "BMP")
                    .convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(Files().isEmpty());

    feedback = FakeExportFeedback();
    feedback.clipboardFails = true;
    EXPECT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetClipboard, 1, QString(), feedback),
              NResult::Failed);
    EXPECT_EQ(feedback.errors, std::vector<QString>{QStringLiteral("Copy to Clipboard failed!")});
}

// The clipboard's bound, at its edges: a side of 65,500 pixels, 512 MiB.
TEST(GraphicExportBound, TheClipboardTakesPicturesUpToTheBound)
{
    const struct
    {
        long long width;
        long long height;
        bool takes;
    } cases[] = {
        {1, 65500, true},     {1, 65501, false},   {65500, 1, true},     {65501, 1, false},
        {1162, 65500, true},  {2049, 65500, true}, {2050, 65500, false}, {65500, 2049, true},
        {65500, 2050, false}, {0, 10, false},      {10, 0, false},       {-1, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CGraphicExport::ClipboardTakes(c.width, c.height), c.takes) << c.width << " x " << c.height;
}

// A picture beyond the bound is refused before anything is drawn, and the clipboard keeps
// what it held; one at the bound is drawn after the clipboard's last picture went.
TEST_F(GraphicExportTest, TheClipboardRefusesAPictureBeyondItsBoundBeforeDrawing)
{
    const QString tooLarge = QStringLiteral("Bitmap creation failed because target Bitmap is to large!");
    const struct
    {
        const char* name;
        int width;
        int partRows; // one part, below three heading rows
        bool takes;
    } cases[] = {
        {"a row too tall", 1, 65498, false},      {"a column too wide", 65501, 1, false},
        {"too many bytes", 2050, 65497, false},   {"as tall as it may be", 1, 65497, true},
        {"as wide as it may be", 65500, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakePage page(1);
        page.width = c.width;
        page.partRows = c.partRows;
        std::vector<int> releasesAtRender;
        page.beforeRender = [&] { releasesAtRender.push_back(feedback.clipboardReleases); };
        feedback = FakeExportFeedback();
        const NResult result =
            CGraphicExport::Run(page, CGraphicExport::TargetClipboard, 1, QString(), feedback);
        if (!c.takes)
        {
            EXPECT_EQ(result, NResult::Failed);
            EXPECT_EQ(feedback.errors, std::vector<QString>{tooLarge});
            EXPECT_TRUE(releasesAtRender.empty());
            EXPECT_EQ(feedback.clipboardReleases, 0);
            EXPECT_TRUE(feedback.clipboardImages.empty());
            continue;
        }
        EXPECT_EQ(result, NResult::Done);
        EXPECT_TRUE(feedback.errors.empty());
        EXPECT_EQ(releasesAtRender, std::vector<int>{1});
        ASSERT_EQ(feedback.clipboardImages.size(), 1u);
        EXPECT_EQ(feedback.clipboardImages[0].size(), QSize(c.width, kHeadingRows + c.partRows));
    }
}

TEST_F(GraphicExportTest, FailuresAreReportedAndLeaveNoFile)
{
    const QString blocked = dir.File(QStringLiteral("missing/x.png"));
    const struct
    {
        const char* name;
        int target;
        QString path;
        bool failRender;
        int wrongWidthPart;
        const char* message;
    } cases[] = {
        {"folder missing", CGraphicExport::TargetOneFile, blocked, false, -1, "File could not be created"},
        {"folder missing, per series", CGraphicExport::TargetFilePerSeries, blocked, false, -1,
         "File could not be created"},
        {"render fails", CGraphicExport::TargetOneFile, dir.File(QStringLiteral("r.png")), true, -1,
         "Bitmap creation failed"},
        {"part of another width", CGraphicExport::TargetOneFile, dir.File(QStringLiteral("w.png")), false, 1,
         "did not fit together"},
        {"render fails, clipboard", CGraphicExport::TargetClipboard, QString(), true, -1,
         "Bitmap creation failed"},
        {"part of another width, clipboard", CGraphicExport::TargetClipboard, QString(), false, 1,
         "did not fit together"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakePage page(3);
        page.failRender = c.failRender;
        page.wrongWidthPart = c.wrongWidthPart;
        feedback = FakeExportFeedback();
        EXPECT_EQ(CGraphicExport::Run(page, c.target, 1, c.path, feedback), NResult::Failed);
        ASSERT_EQ(feedback.errors.size(), 1u);
        EXPECT_TRUE(feedback.errors[0].contains(QLatin1String(c.message)))
            << feedback.errors[0].toStdString();
        EXPECT_TRUE(Files().isEmpty());
    }
    // The message of a file that cannot be created names it.
    FakePage page(1);
    feedback = FakeExportFeedback();
    CGraphicExport::Run(page, CGraphicExport::TargetOneFile, 1, blocked, feedback);
    ASSERT_EQ(feedback.errors.size(), 1u);
    EXPECT_TRUE(feedback.errors[0].contains(blocked));
}

TEST_F(GraphicExportTest, NothingToExportIsSaidAndNothingIsEncoded)
{
    FakePage page(0);
    EXPECT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetOneFile, 1, dir.File(QStringLiteral("x.png")),
                                  feedback),
              NResult::NothingToExport);
    EXPECT_EQ(feedback.notices.size(), 1u);
    EXPECT_EQ(page.showAllCalls, 0);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(GraphicExportTest, PerSeriesAsksOnlyAboutTheNumberedFilesThatExist)
{
    FakePage page(2);
    QFile existing(dir.File(QStringLiteral("x2.png")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QFile chosen(dir.File(QStringLiteral("x.png")));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
    chosen.close();
    feedback.replace = false;
    EXPECT_EQ(CGraphicExport::Run(page, CGraphicExport::TargetFilePerSeries, 1,
                                  dir.File(QStringLiteral("x.png")), feedback),
              NResult::Declined);
    ASSERT_EQ(feedback.questions.size(), 1u);
    EXPECT_EQ(feedback.questions[0], QStringList{dir.File(QStringLiteral("x2.png"))});
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("x.png"), QStringLiteral("x2.png")}));
}

TEST(ExportImage, PartsAreCopiedOnlyWhenTheyFit)
{
    CxImage combined;
    ASSERT_TRUE(combined.CreateUnfilled(4, 5, 24));
    QImage part(4, 3, QImage::Format_RGB32);
    part.fill(Qt::white);
    QImage narrow(3, 1, QImage::Format_RGB32);
    narrow.fill(Qt::white);
    QImage grey(4, 1, QImage::Format_Grayscale8);
    grey.fill(0);
    const QImage none;

    EXPECT_FALSE(combined.PasteRows(narrow, 0));
    EXPECT_FALSE(combined.PasteRows(grey, 0));
    EXPECT_FALSE(combined.PasteRows(none, 0));
    EXPECT_TRUE(combined.PasteRows(part, 0));
    // Three more rows do not fit into the two that are left.
    EXPECT_FALSE(combined.PasteRows(part, 3));
    // A picture of its own format cannot take the parts either.
    CxImage palette;
    ASSERT_TRUE(palette.Create(4, 5, 8));
    EXPECT_FALSE(palette.PasteRows(part, 0));
}
