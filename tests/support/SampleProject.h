#pragma once
// Projects of made-up series for the series page's tests, its benchmarks and for trying the
// program by hand (vesk_sample_project), with the conversion records they rely on.
#include "tests/measurement/SeriesFixture.h"

#include "document/VeskDoc.h"
#include "measurement/CurveCodec.h"
#include "measurement/FolderData.h"
#include "measurement/MeasSeriesWrapper.h"
#include "streamio/DosDateTime.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace SampleProject
{
// A rebound-probe series (readings in the probe's scale) converting to the target by the
// standard, with a time stamp.
inline std::unique_ptr<CMeasSeries1> Rebound(int target, const std::vector<float>& readings,
                                             const QDateTime& time, int standard = 1)
{
    auto series = SeriesFixture::NewSeries(SeriesFixture::kProbeD, target, standard);
    for (float v : readings)
        series->AddReading(v, v, 0, -1);
    series->CommitNew();
    series->SetDateTime(TimeToDosDateTime(time), true);
    return series;
}

// An indentation-tester series showing depths (micrometres).
inline std::unique_ptr<CMeasSeries1> Depths(const std::vector<float>& depths, const QDateTime& time)
{
    auto series = SeriesFixture::NewSeries(SeriesFixture::kProbeVk, SeriesFixture::kProbeVk, 2);
    for (float d : depths)
        series->AddReading(d, d, 31, -1);
    series->CommitNew();
    series->SetDateTime(TimeToDosDateTime(time), true);
    return series;
}

// Puts a series under the name into the folder at the path (made when missing) and
// returns its entry.
inline CMeasSeriesWrapper* Add(CVeskDoc& doc, const QString& folderPath, const QString& name,
                               std::unique_ptr<CMeasSeries1> series)
{
    doc.AddMeasurementFile(folderPath, nullptr);
    CFolderData* folder = doc.LookupFolder(folderPath);
    auto entry = std::make_unique<CMeasSeriesWrapper>();
    entry->SetName(name);
    entry->SetSeries(std::move(series));
    CMeasSeriesWrapper* raw = entry.get();
    folder->AddSeries(std::move(entry), true);
    return raw;
}

// Fills a folder with `count` copies of a rebound series, named "Series 1" and so on, with
// readings and time stamps that differ from copy to copy.
inline void FillFolder(CVeskDoc& doc, const QString& folderPath, int count)
{
    doc.AddMeasurementFile(folderPath, nullptr);
    CFolderData* folder = doc.LookupFolder(folderPath);
    const QDateTime start(QDate(2023, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i)
    {
        const float base = 400.0f + float((i * 37) % 400);
        auto entry = std::make_unique<CMeasSeriesWrapper>();
        entry->SetName(QStringLiteral("Series %1").arg(i + 1));
        entry->SetSeries(
            Rebound(SeriesFixture::kHRC, {base, base + 12.0f, base + 5.0f}, start.addSecs(i * 61)));
        folder->AddSeries(std::move(entry), true);
    }
}

// The folders of many series: "Series n" for the series of index n - 1, open when
// asked, and time stamps by a prime stride over the folder (each once, none in order).
inline void AddNumbered(CFolderData& folder, int i, std::unique_ptr<CMeasSeries1> series, bool open)
{
    auto entry = std::make_unique<CMeasSeriesWrapper>();
    entry->SetName(QStringLiteral("Series %1").arg(i + 1));
    entry->SetSeries(std::move(series));
    if (open)
        entry->SetExpanded(1);
    folder.AddSeries(std::move(entry), true);
}
inline QDateTime StrideTime(int i, int count)
{
    const QDateTime start(QDate(2023, 3, 1), QTime(8, 0));
    return start.addSecs(qint64((int64_t(i) * 7919) % std::max(1, count)) * 61);
}
// Kind k of n for the series of index i, the kinds spread over the folder.
inline uint32_t SpreadKind(int i, uint32_t kinds)
{
    return (uint32_t(i) * 2654435761u >> 16) % kinds;
}

// Fills a folder with `count` series of mixed kinds, named "Series 1" and so on: rebound
// series in HRC (three readings) and in HV (four), and indentation-tester depths (three),
// the kinds spread over the folder, and time stamps out of order, so that sorting by the
// probe or by the time moves rows. Every series is open when `open`.
// One series in `stride` of the folder gets a comment of its own, of one to three lines, as
// operators note where they measured: a comment's lines make the height of an open series.
inline void CommentEvery(CVeskDoc& doc, const QString& folderPath, int stride)
{
    CFolderData* folder = doc.LookupFolder(folderPath);
    const int count = folder ? int(folder->GetSeriesCount()) : 0;
    for (int i = 0; i < count; i += stride)
    {
        QString comment = QStringLiteral("Shaft %1, north face").arg(i + 1);
        if ((i / stride) % 3 >= 1)
            comment += QStringLiteral("\nground before the readings, %1 mm from the edge").arg(i % 97);
        if ((i / stride) % 3 >= 2)
            comment += QStringLiteral("\nchecked twice");
        folder->SetSeriesComment(i, comment);
    }
}
inline void CommentEveryFourth(CVeskDoc& doc, const QString& folderPath)
{
    CommentEvery(doc, folderPath, 4);
}

inline void FillMixedFolder(CVeskDoc& doc, const QString& folderPath, int count, bool open)
{
    doc.AddMeasurementFile(folderPath, nullptr);
    CFolderData* folder = doc.LookupFolder(folderPath);
    for (int i = 0; i < count; ++i)
    {
        const float base = 400.0f + float((i * 37) % 400);
        const QDateTime when = StrideTime(i, count);
        std::unique_ptr<CMeasSeries1> series;
        switch (SpreadKind(i, 3))
        {
        case 0:
            series = Rebound(SeriesFixture::kHRC, {base, base + 12.0f, base + 5.0f}, when);
            break;
        case 1:
            series = Rebound(SeriesFixture::kHV, {base, base + 9.0f, base - 4.0f, base + 2.0f}, when);
            break;
        default:
            series = Depths({base / 10.0f, base / 10.0f + 1.5f, base / 10.0f - 0.5f}, when);
            break;
        }
        AddNumbered(*folder, i, std::move(series), open);
    }
}

// The conversions the series of FillSixKinds take beside the fixture's (probe D to HRC for
// nodular cast iron, to HV for brass and for a customer's own material).
inline const QString& CustomMaterialName()
{
    static const QString name = QStringLiteral("Customer alloy 7, north plant");
    return name;
}
inline std::vector<std::vector<uint8_t>> SixKindRecords()
{
    using SeriesFixture::LinearRecord;
    return {
        LinearRecord(SeriesFixture::kProbeD, SeriesFixture::kHRC, 5, 0, 1, 320.0f, 880.0f, -28.0f, 0.125f),
        LinearRecord(SeriesFixture::kProbeD, SeriesFixture::kHV, 7, 0, 1, 300.0f, 900.0f, -350.0f, 1.5f),
        LinearRecord(SeriesFixture::kProbeD, SeriesFixture::kHV, 0, 0, 1, 300.0f, 900.0f, -380.0f, 1.8f,
                     CustomMaterialName()),
    };
}

// Fills a folder with `count` series of six kinds, named "Series 1" and so on, whose
// details stack their panels differently at the same width: material names short, long
// and the customer's own, limits off and on with values of different lengths, 3 to 120
// readings (more than 100 show in blocks), indentation depths with stored curves. The
// kinds are spread over the folder; every series is open when `open`.
inline void FillSixKinds(CVeskDoc& doc, const QString& folderPath, int count, bool open)
{
    for (const auto& record : SixKindRecords())
        SeriesFixture::AddShared(record);
    doc.AddMeasurementFile(folderPath, nullptr);
    CFolderData* folder = doc.LookupFolder(folderPath);
    auto readings = [](int n, float base, float spread)
    {
        std::vector<float> values;
        for (int k = 0; k < n; ++k)
            values.push_back(base + spread * float((k * 7) % 11) / 10.0f);
        return values;
    };
    auto material = [](int type)
    {
        SMaterial m;
        if (type == 0)
            m.SetCustom(CustomMaterialName(), 0);
        else
            m.Set(type, 0);
        return m;
    };
    for (int i = 0; i < count; ++i)
    {
        const float base = 400.0f + float((i * 37) % 300);
        const QDateTime when = StrideTime(i, count);
        std::unique_ptr<CMeasSeries1> series;
        switch (SpreadKind(i, 6))
        {
        case 0:
            // Steel, three readings, no limits.
            series = Rebound(SeriesFixture::kHRC, readings(3, base, 20.0f), when);
            break;
        case 1:
            // Brass (a short name), 25 readings, limits.
            series = Rebound(SeriesFixture::kHV, readings(25, base, 30.0f), when);
            series->SetConversion(STargetScale(SeriesFixture::kHV, 1, 0), material(7));
            series->SetLimits(250.0f, 650.0f, -1);
            break;
        case 2:
            // Nodular cast iron (a long name), 25 readings, limits with decimals.
            series = Rebound(SeriesFixture::kHRC, readings(25, base, 40.0f), when);
            series->SetConversion(STargetScale(SeriesFixture::kHRC, 1, 0), material(5));
            series->SetLimits(20.5f, 55.5f, -1);
            break;
        case 3:
            // The customer's own material, 12 readings, an upper limit only.
            series = Rebound(SeriesFixture::kHV, readings(12, base, 25.0f), when);
            series->SetConversion(STargetScale(SeriesFixture::kHV, 1, 0), material(0));
            series->SetLimits(MEAS_NO_VALUE, 1200.0f, -1);
            break;
        case 4:
        {
            // Indentation depths, each reading with its stored curve.
            constexpr int kDepths = 8;
            series = Depths(readings(kDepths, base / 10.0f, 3.0f), when);
            for (int r = 0; r < kDepths; ++r)
            {
                std::vector<uint16_t> samples;
                for (int k = 0; k < 160; ++k)
                    samples.push_back(uint16_t(30000 + 40 * std::min(k, 160 - k) + r));
                CCurveCodec codec;
                std::vector<uint8_t> bytes(4096);
                if (codec.SetUnsignedSamples(samples.data(), int(samples.size()), 16, 1))
                    if (const int size = codec.Encode(bytes.data(), int(bytes.size())); size > 0)
                        series->SetAttachment(r, bytes.data(), size, 7);
            }
            break;
        }
        default:
            // More readings than one graph shows: blocks.
            series = Rebound(SeriesFixture::kHRC, readings(120, base, 30.0f), when);
            series->SetLimits(25.0f, 60.0f, -1);
            break;
        }
        AddNumbered(*folder, i, std::move(series), open);
    }
}

// A standard conversion file of the fixture's records, as the program loads it from its
// conversions folder (no checksum, not scrambled).
inline bool WriteStandardCnv(const QString& path)
{
    using SeriesFixture::LinearRecord;
    std::vector<std::vector<uint8_t>> records = {
        LinearRecord(SeriesFixture::kProbeD, SeriesFixture::kHRC, 1, 0, 1, 320.0f, 880.0f, -30.0f, 0.125f),
        LinearRecord(SeriesFixture::kProbeD, SeriesFixture::kHV, 1, 0, 1, 300.0f, 900.0f, -400.0f, 2.0f),
        LinearRecord(SeriesFixture::kProbeVk, SeriesFixture::kHV, 1, 0, 2, 10.0f, 100.0f, 1000.0f, -8.0f),
    };
    for (const auto& record : SixKindRecords())
        records.push_back(record);
    QByteArray payload;
    for (const auto& record : records)
    {
        payload.append(char(record.size() & 0xFF));
        payload.append(char(record.size() >> 8));
        payload.append(reinterpret_cast<const char*>(record.data()), qsizetype(record.size()));
    }
    QByteArray bytes("@cNV@", 5);
    bytes.append(char(1)); // version
    bytes.append(char(1)); // header revision
    bytes.append(char(0));
    bytes.append(char(0));
    const uint32_t total = uint32_t(16 + payload.size());
    bytes.append(char(total & 0xFF));
    bytes.append(char((total >> 8) & 0xFF));
    bytes.append(char((total >> 16) & 0xFF));
    bytes.append(char(0)); // flags: no checksum
    bytes.append(char(0));
    bytes.append(char(records.size()));
    bytes.append(char(0));
    bytes.append(payload);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
} // namespace SampleProject
