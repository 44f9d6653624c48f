/*
 * Runs poppler's command-line tools as child processes and returns or parses their standard
 * output. RunForBytes is the only place a tool is launched, and it turns a timeout, crash or
 * nonzero exit into empty bytes; the public readers map that to -1 or empty results.
 */
#include "tests/support/PdfReader.h"

#include <QProcess>
#include <QRegularExpression>

namespace
{
QByteArray RunForBytes(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // waitForFinished is also false when the tool cannot start, such as when it is not installed,
    // so a missing tool gives empty output as well.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QString Run(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(RunForBytes(program, args));
}
} // namespace

int PdfPageCount(const QString& path)
{
    const QString info = Run(QStringLiteral("pdfinfo"), {path});
    // With MultilineOption, the ^ anchor matches at each line start, so a "Pages:   3" line gives
    // 3. Empty output has no match and gives -1.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString PdfText(const QString& path, int page)
{
    QStringList args{QStringLiteral("-layout")};
    // Page 0 or below leaves out -f and -l, so all pages are extracted. The "-" output name sends
    // the text to standard output.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << path << QStringLiteral("-");
    return Run(QStringLiteral("pdftotext"), args);
}

QByteArray PdfPagePng(const QString& path, int page, int dotsPerInch)
{
    // One page to the standard output.
    return RunForBytes(QStringLiteral("pdftoppm"),
                                       {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dotsPerInch),
                                        QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                        QString::number(page), QStringLiteral("-singlefile"), path});
}
