// Writes a project of made-up series and the conversion file it needs, for trying the
// program by hand:
//   vesk_sample_project PROJECT.v3p CONVERSIONS_FOLDER [SERIES_IN_BIG_FOLDER [open|six]]
// With "open", the big folder's series are stored open and one in four carries a comment;
// with "six", they are open series of six kinds (SampleProject::FillSixKinds), each with a
// comment.
// Start the program with XDG_DATA_HOME pointing at a folder whose
// "Velmor/Veskador 3/conversions/" is CONVERSIONS_FOLDER, and the project as argument.
#include "tests/support/SampleProject.h"

#include "streamio/StreamIO.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

static bool Fill(CVeskDoc& doc, int many, bool open, bool six);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
    {
        std::fprintf(stderr, "usage: vesk_sample_project PROJECT.v3p CONVERSIONS_FOLDER [SERIES [open]]\n");
        return 2;
    }
    QDir().mkpath(args.at(2));
    if (!SampleProject::WriteStandardCnv(QDir(args.at(2)).filePath(QStringLiteral("Standard.cnv"))))
        return 1;
    StreamIO::StartStreamIO();
    bool saved = false;
    {
        CVeskDoc doc;
        const bool open = args.size() > 4 && args.at(4) == QLatin1String("open");
        const bool six = args.size() > 4 && args.at(4) == QLatin1String("six");
        saved = Fill(doc, args.size() > 3 ? args.at(3).toInt() : 0, open, six) && doc.SaveProject(args.at(1));
    }
    StreamIO::ShutdownStreamIO();
    return saved ? 0 : 1;
}

bool Fill(CVeskDoc& doc, int many, bool open, bool six)
{
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 30));
    using SampleProject::Add;
    using SampleProject::Depths;
    using SampleProject::Rebound;
    const QString site = QStringLiteral("\\Site A\\");
    Add(doc, site, QStringLiteral("Shaft 1"), Rebound(SeriesFixture::kHRC, {560, 600, 580, 610, 590}, start));
    Add(doc, site, QStringLiteral("Shaft 2"),
        Rebound(SeriesFixture::kHRC, {500, 520, 515}, start.addDays(1)));
    Add(doc, site, QStringLiteral("Flange"),
        Rebound(SeriesFixture::kHV, {450, 470, 480, 460}, start.addDays(2)));
    Add(doc, site, QStringLiteral("Weld seam"), Depths({40, 42, 45, 41}, start.addDays(3)));
    Add(doc, site, QStringLiteral("Plate"),
        Rebound(SeriesFixture::kHRC, {700, 720, 690, 710, 705, 715}, start.addDays(40)));
    Add(doc, site, QStringLiteral("Bolt"), Rebound(SeriesFixture::kHV, {600, 650}, start.addDays(50)));
    Add(doc, QStringLiteral("\\Site B\\"), QStringLiteral("Rail"),
        Rebound(SeriesFixture::kHRC, {640, 660}, start));
    if (many > 0)
    {
        const QString folder = QStringLiteral("\\Many\\");
        if (six)
        {
            SampleProject::FillSixKinds(doc, folder, many, true);
            SampleProject::CommentEvery(doc, folder, 1);
            return true;
        }
        SampleProject::FillMixedFolder(doc, folder, many, open);
        if (open)
            SampleProject::CommentEveryFourth(doc, folder);
    }
    return true;
}
