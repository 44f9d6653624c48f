#pragma once
#include <QByteArray>
#include <QString>

// Reads PDF files with poppler's command-line tools, an independent reader of what our
// printing wrote. -1 or an empty text when the tool fails.
int PdfPageCount(const QString& path);
// The text of one page (1-based), or of all pages with page 0, in reading order.
QString PdfText(const QString& path, int page = 0);
// One page (1-based) as poppler draws it at the given resolution, as a PNG file's bytes;
// empty when the tool fails.
QByteArray PdfPagePng(const QString& path, int page, int dotsPerInch);
