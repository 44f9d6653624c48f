/*
 * Tests for CFolderData, the ordered list of named measurement series a folder holds. They cover
 * how it sorts by name, date, mean and other keys, and how its accessors treat indexes out of
 * range. They also cover when it marks its document modified and how it writes and reads its
 * stored form. Helpers build entries from SEntry rows and fill a folder with five entries whose
 * keys differ. Other helpers pass the stored form through a RAM stream and archive, so tests
 * compare raw bytes. The stored form begins with the count of entries written. Blocks that do not
 * read as series stay as unreadable entries and are written back unchanged.
 */
#include "SeriesFixture.h"

#include "measurement/FolderData.h"
#include "measurement/FolderDocument.h"
#include "platform/core/FileException.h"
#include "streamio/RamStream.h"
#include "streamio/VMArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

using namespace SeriesFixture;
using StreamIO::CRamStream;
using StreamIO::CVMArchive;

namespace
{
// Counts SetModified calls and each non-null series handed to StoreSeriesConversions, so tests
// read how often the folder marked its document or passed series to it.
class RecordingDocument : public FolderDocument
{
public:
    uint8_t SetModified() override
    {
        ++modified;
        return 1;
    }
    void StoreSeriesConversions(CMeasSeries1* series) override { stored += series ? 1 : 0; }

    int modified = 0;
    int stored = 0;
};

struct SEntry
{
    const char* name;
    int probe;
    int target;
    std::vector<float> readings;
    uint32_t date;
    uint8_t expanded;
};

// Builds a committed, wrapped series for one row. kProbeVk rows get different arguments for the
// series and for each reading than other probes, and every reading passes its value twice.
std::unique_ptr<CMeasSeriesWrapper> MakeEntry(const SEntry& e)
{
    auto series = NewSeries(e.probe, e.target, e.probe == kProbeVk ? 2 : 1);
    for (float v : e.readings)
        series->AddReading(v, v, e.probe == kProbeVk ? 31 : 0, e.probe == kProbeVk ? -2 : -1);
    series->SetDateTime(e.date, true);
    // After CommitNew the series is no longer new when it joins a folder.
    series->CommitNew();
    auto entry = std::make_unique<CMeasSeriesWrapper>();
    entry->SetName(QString::fromLatin1(e.name));
    entry->SetExpanded(e.expanded);
    entry->SetSeries(std::move(series));
    return entry;
}

// Five entries whose keys differ in every sort order.
void Fill(CFolderData& folder)
{
    const SEntry entries[] = {
        {"delta", kProbeD, kHV, {500.0f, 520.0f}, 0x50000000, 1},             // HV 640, 5 readings below
        {"alpha", kProbeD, kHRC, {400.0f, 480.0f, 560.0f}, 0x40000000, 0},    // HRC 30
        {"echo", kProbeVk, kHV, {50.0f, 52.0f, 51.0f, 53.0f}, 0x40000000, 1}, // HV 590
        {"bravo", kProbeD, kProbeD, {700.0f}, 0x30000000, 0},                 // HLD 700
        {"charlie", kProbeVk, kProbeVk, {40.0f, 60.0f}, 0x60000000, 0},       // um 50
    };
    // Each entry is added with true. Passing false leaves the folder with the added entry alone,
    // as the accessor test shows.
    for (const SEntry& e : entries)
        folder.AddSeries(MakeEntry(e), true);
}

std::vector<QString> Names(const CFolderData& folder)
{
    std::vector<QString> names;
    for (int i = 0; i < folder.GetSeriesCount(); ++i)
        names.push_back(folder.GetSeriesName(i));
    return names;
}

// Turns Latin-1 literals into the QString list form that Names returns, so EXPECT_EQ can compare
// the two.
std::vector<QString> Q(std::initializer_list<const char*> names)
{
    std::vector<QString> out;
    for (const char* n : names)
        out.push_back(QString::fromLatin1(n));
    return out;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void. A
// null selection stores every entry, while a selection stores the entries marked 1, in entry
// order.
std::vector<uint8_t> Stored(CFolderData& folder, const std::vector<uint8_t>* selection = nullptr)
{
    CRamStream ram;
    EXPECT_TRUE(ram.Open(QStringLiteral("RAM:folder.bin"),
                         StreamIO::STREAM_READ | StreamIO::STREAM_WRITE | StreamIO::STREAM_CREATE_ALWAYS));
    // The archive buffers 1024 bytes and is flushed before the stream's length is taken, so every
    // byte written is counted and read back from position 0.
    CVMArchive archive(ram.GetHandle(), StreamIO::ARCHIVE_NO_CLOSE, 1024);
    folder.Serialize(archive, selection);
    archive.Flush();
    std::vector<uint8_t> bytes(ram.GetLength());
    ram.SetPosition(0);
    ram.Read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

// ASSERT_TRUE on a failed open ends only this helper, not the calling test. The bytes are written
// first, then a loading archive on the same handle reads them into folder, after any entries it
// already holds.
void LoadInto(CFolderData& folder, const std::vector<uint8_t>& bytes)
{
    CRamStream ram;
    ASSERT_TRUE(ram.Open(QStringLiteral("RAM:folder.bin"),
                         StreamIO::STREAM_READ | StreamIO::STREAM_WRITE | StreamIO::STREAM_CREATE_ALWAYS));
    ram.Write(bytes.data(), uint32_t(bytes.size()));
    CVMArchive archive(ram.GetHandle(), StreamIO::ARCHIVE_LOAD, 1024);
    folder.Serialize(archive);
    archive.Close();
}
} // namespace

TEST(FolderData, SortOrders)
{
    CFolderData folder;
    Fill(folder);
    // Order 3 ranks by date value: bravo's is lowest, and alpha and echo share the next one, so
    // they fall back to name. Delta and charlie follow. Order 4 reverses both keys, and orders 5
    // and 6 sort by name up and down.
    struct
    {
        int order;
        std::vector<QString> names;
    } cases[] = {
        {3, Q({"bravo", "alpha", "echo", "delta", "charlie"})}, // equal dates by name
        {4, Q({"charlie", "delta", "echo", "alpha", "bravo"})}, // both keys descending
        {5, Q({"alpha", "bravo", "charlie", "delta", "echo"})},
        {6, Q({"echo", "delta", "charlie", "bravo", "alpha"})},
        // HV before HRC (codes 2, 4), then the HLD scale 0x101; the two depth series
        // (0x201 itself and HV of a depth probe) are not both depth scales.
        {7, Q({"echo", "delta", "alpha", "bravo", "charlie"})},
        {9, Q({"bravo", "delta", "charlie", "alpha", "echo"})},
        {13, Q({"delta", "alpha", "bravo", "echo", "charlie"})},
        {17, Q({"delta", "echo", "alpha", "bravo", "charlie"})},
    };
    // The sorts run one after another on the same folder, so each starts from the arrangement the
    // previous case left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.order);
        folder.Sort(c.order);
        // Orders 9, 13 and 17 rank by reading count, probe code and target scale, where entries
        // can tie, so only the order of the keys is checked.
        if (c.order == 9 || c.order == 13 || c.order == 17)
        {
            // Ties keep no defined order: check the keys instead.
            std::vector<int> keys;
            for (int i = 0; i < folder.GetSeriesCount(); ++i)
            {
                CMeasSeries1* s = folder.GetSeriesAt(i)->GetSeries();
                keys.push_back(c.order == 9    ? s->GetCount(1)
                               : c.order == 13 ? s->GetProbeId().code
                                               : s->GetTargetScale().scale);
            }
            // Checks ascending keys only, so any order among tied entries passes.
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
            continue;
        }
        EXPECT_EQ(Names(folder), c.names);
        EXPECT_EQ(folder.GetSortOrder(), c.order);
        // Each sort renumbers every entry's stored position to its new index.
        for (int i = 0; i < folder.GetSeriesCount(); ++i)
            EXPECT_EQ(folder.GetSeriesAt(i)->GetPosition(), i);
    }
    // Order 2 must put first the two entries Fill added with expanded 1, delta and echo.
    folder.Sort(2);
    EXPECT_EQ(folder.IsSeriesExpanded(0), 1);
    EXPECT_EQ(folder.IsSeriesExpanded(1), 1);
    EXPECT_EQ(folder.IsSeriesExpanded(2), 0);
    folder.Sort(12); // standard deviation, descending; one reading has none (the sentinel)
    // Bravo is the only entry with a single reading, so its sentinel must rank first in this
    // descending order.
    EXPECT_EQ(folder.GetSeriesName(0), QStringLiteral("bravo"));
}

TEST(FolderData, MeanOrderKeepsDepthScalesTogether)
{
    CFolderData folder;
    folder.AddSeries(MakeEntry({"hv", kProbeD, kHV, {500.0f}, 0, 0}), true); // 600 HV
    // A B724 series of aluminium keeps its own depth scale 0x221.
    auto b724 = NewSeries(kProbeVkB724, kProbeVkB724);
    SMaterial aluminium;
    aluminium.Set(6, 0);
    ASSERT_TRUE(b724->SetConversion(STargetScale(kProbeVkB724, CONV_STD_ASTM_E140, 0), aluminium));
    b724->AddReading(20.0f, 20.0f, 31, -2);
    auto deep = std::make_unique<CMeasSeriesWrapper>();
    deep->SetName(QStringLiteral("b724"));
    deep->SetSeries(std::move(b724));
    folder.AddSeries(std::move(deep), true);
    // Confirms that the series kept kProbeVkB724 as its scale on joining, which is the case the
    // mean order must place.
    ASSERT_EQ(folder.GetSeriesAt(1)->GetSeries()->GetTargetScale().scale, kProbeVkB724);
    folder.AddSeries(MakeEntry({"hld", kProbeD, kProbeD, {100.0f}, 0, 0}), true);
    folder.AddSeries(MakeEntry({"normal", kProbeVk, kProbeVk, {30.0f}, 0, 0}), true); // depth 30
    // Order 7 keeps the two depth series, b724 and normal, together after the hardness entries.
    // Order 8 must give the exact reverse.
    folder.Sort(7);
    EXPECT_EQ(Names(folder), Q({"hv", "hld", "b724", "normal"}));
    folder.Sort(8);
    EXPECT_EQ(Names(folder), Q({"normal", "b724", "hld", "hv"}));
}

TEST(FolderData, AccessorsAndDocument)
{
    RecordingDocument document;
    CFolderData folder;
    folder.SetDocument(&document);
    Fill(folder);
    EXPECT_EQ(document.modified, 0); // adding does not mark the document
    EXPECT_EQ(folder.GetSeriesCount(), 5);
    // Index 5, one past the end, reads as 0 here while -1 throws. The name and comment getters
    // return an empty string rather than throwing.
    EXPECT_EQ(folder.GetValueListOrder(5), 0);
    EXPECT_THROW(folder.GetValueListOrder(-1), std::invalid_argument);
    EXPECT_THROW(folder.GetSeriesAt(5), std::invalid_argument);
    EXPECT_THROW(folder.IsSeriesSelected(7), std::invalid_argument);
    EXPECT_EQ(folder.GetSeriesName(5), QString());
    EXPECT_EQ(folder.GetSeriesComment(9), QString());

    folder.SetSeriesName(9, QStringLiteral("nobody")); // marks the document all the same
    EXPECT_EQ(document.modified, 1);
    folder.SetSeriesComment(1, QStringLiteral("soft spot"));
    EXPECT_EQ(folder.GetSeriesComment(1), QStringLiteral("soft spot"));
    folder.SetSeriesSelected(1, 0);
    folder.SetSeriesUpdateFlag(1, 1);
    // The comment, selection and update-flag calls add one mark between them.
    EXPECT_EQ(document.modified, 2);
    EXPECT_EQ(folder.GetSeriesValidCount(1), 3);
    EXPECT_EQ(folder.GetSeriesReadingCount(0), 2);
    // Nothing has sorted yet, so index 1 is alpha, the HRC entry, and index 0 is delta, in Fill's
    // table order.
    EXPECT_EQ(folder.GetSeriesDecimals(1, 0), 1); // HRC
    EXPECT_EQ(folder.GetSeriesDecimals(1, 1), 2);
    EXPECT_EQ(folder.GetSeriesDecimals(0, 2), 3);
    EXPECT_EQ(folder.GetSeriesDecimals(0, 7), 0);

    const QDateTime when(QDate(2013, 12, 31), QTime(23, 59, 58));
    folder.SetSeriesTime(0, when);
    EXPECT_EQ(folder.GetSeriesTime(0), when);
    // Setting the time leaves the count at two.
    EXPECT_EQ(document.modified, 2);

    // A sort marks the document only when the stored form changes: the order byte or the
    // entries' order (their positions are not stored).
    const struct
    {
        int order;
        int marks;
    } sorts[] = {
        {0, 0},  // the order it has
        {19, 1}, // another byte, entries in place
        {0, 1},
        {5, 1},  // entries move
        {5, 0},  // sorted already
        {6, 1},
        {6, 0},
    };
    // Each step sorts from where the last one left off. The folder starts at order 0, so {0, 0}
    // changes nothing, and 19 changes only the stored byte. The repeats of 5 and 6 find the
    // entries already in place.
    for (const auto& sort : sorts)
    {
        SCOPED_TRACE(sort.order);
        const int before = document.modified;
        folder.Sort(sort.order);
        EXPECT_EQ(folder.GetSortOrder(), sort.order);
        // The last entry's position must be 4 after every sort, even when nothing moved.
        EXPECT_EQ(folder.GetSeriesAt(4)->GetPosition(), 4);
        EXPECT_EQ(document.modified - before, sort.marks);
    }
    folder.Sort(5);
    const int sorted = document.modified;
    // The same byte, but the entries stand out of its order: they move, and that is a change.
    folder.SetSeriesName(0, QStringLiteral("zulu"));
    folder.Sort(5);
    // Two marks: one from the rename, and one from the sort moving zulu from first to last.
    EXPECT_EQ(document.modified - sorted, 2);
    EXPECT_EQ(folder.GetSeriesName(4), QStringLiteral("zulu"));
    const int beforeDelete = document.modified;
    folder.DeleteSeries(0);
    EXPECT_EQ(folder.GetSeriesCount(), 4);
    EXPECT_EQ(document.modified, beforeDelete + 1);

    // With false, the folder ends with this entry alone, and unselected.
    folder.AddSeries(MakeEntry({"solo", kProbeD, kProbeD, {500.0f}, 0, 0}), false);
    EXPECT_EQ(Names(folder), Q({"solo"}));
    EXPECT_EQ(folder.IsSeriesSelected(0), 0);
}

TEST(FolderData, IndentationSeriesGetTheStandardOfTheirMode)
{
    CFolderData folder;
    auto normal = NewSeries(kProbeVk, kProbeVk, 15);
    normal->AddReading(50.0f, 50.0f, 31, -2);
    normal->CommitNew();
    auto entry = std::make_unique<CMeasSeriesWrapper>();
    entry->SetSeries(std::move(normal));
    folder.AddSeries(std::move(entry), true);
    CMeasSeries1* s = folder.GetSeriesAt(0)->GetSeries();
    // Joining fits a normal-mode series to ISO 18265 and leaves it unchanged and no longer new.
    EXPECT_EQ(s->GetTargetScale().standard, CONV_STD_ISO_18265);
    EXPECT_TRUE(s->IsUnchanged(false)); // the originals followed
    EXPECT_FALSE(s->IsNew());

    // B724 mode with steel: the bit goes, and the standard becomes ASTM E140.
    auto b724 = NewSeries(kProbeVkB724, kProbeVkB724, 15);
    b724->AddReading(50.0f, 50.0f, 31, -2);
    // Not committed, so the series must still be open for measuring after it joins.
    b724->SetConversion(STargetScale(kProbeVkB724, 15, 0), Steel());
    auto second = std::make_unique<CMeasSeriesWrapper>();
    second->SetSeries(std::move(b724));
    folder.AddSeries(std::move(second), true);
    s = folder.GetSeriesAt(1)->GetSeries();
    // Both the probe code and the scale of the B724 series become kProbeVk on joining.
    EXPECT_EQ(s->GetProbeId().code, kProbeVk);
    EXPECT_EQ(s->GetTargetScale().scale, kProbeVk);
    EXPECT_EQ(s->GetTargetScale().standard, CONV_STD_ASTM_E140);
    EXPECT_TRUE(s->IsNew()); // a series open for measuring stays so
}

// An indentation-tester series whose conversion this computer lacks shows in the probe's
// own scale and keeps the settings its block stored. Fitting its standard to the probe's
// mode would rewrite those settings through that scale, and the next save would lose them:
// it joins a folder as it reads alone, writing the same block with the same figures.
TEST(FolderData, IndentationSeriesWithoutTheirConversionJoinUnchanged)
{
    struct Case
    {
        const char* name;
        int probe;
        int standard;
        bool changedAfterMeasuring; // the block then holds an original section
    };
    const Case cases[] = {
        {"normal mode", kProbeVk, CONV_STD_ISO_18265, false},
        {"normal mode, stored with the standard of the other mode", kProbeVk, CONV_STD_ASTM_E140, false},
        {"B724 mode", kProbeVkB724, CONV_STD_ASTM_E140, false},
        {"limits changed after measuring", kProbeVk, CONV_STD_ISO_18265, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Brinell from the depth, on this computer only while the block is written.
        const int slot = AddShared(LinearRecord(c.probe, kHB, 1, 0, CONV_STD_ISO_18265 | CONV_STD_ASTM_E140,
                                                10.0f, 100.0f, 900.0f, -7.0f));
        // Each case adds this record and removes it once its block is built, so both reads below
        // run without it.
        ASSERT_GE(slot, 0);
        auto measured = NewSeries(c.probe, c.probe);
        ASSERT_TRUE(measured->SetConversion(STargetScale(kHB, c.standard, 0), Steel()));
        ASSERT_TRUE(measured->SetLimits(300.0f, 700.0f, -1));
        // Each reading stores v and v + 2, so the two values differ in every reading.
        for (float v : {30.0f, 42.5f, 55.0f, 61.0f})
            measured->AddReading(v, v + 2.0f, 31, -2);
        measured->CommitNew();
        if (c.changedAfterMeasuring)
        {
            ASSERT_TRUE(measured->SetLimits(350.0f, 650.0f, -1));
        }
        std::vector<uint8_t> block;
        ASSERT_TRUE(measured->BuildBlock(block));
        {
            // The lock is held only inside these braces, so it is released before the block is
            // read back.
            CConvTable::Guard lock(CConvTable::Instance());
            ASSERT_TRUE(CConvTable::Instance().RemoveRecord(slot));
        }

        // The alone series is the reference. It is read straight from the block with the record
        // gone, and it must keep its stored settings.
        auto alone = CreateMeasSeries(block.data(), block.size(), false);
        ASSERT_TRUE(alone);
        ASSERT_TRUE(alone->KeepsStoredSettings());
        CFolderData folder;
        auto entry = std::make_unique<CMeasSeriesWrapper>();
        // A second read of the same bytes joins the folder, so both series start from identical
        // state.
        entry->SetSeries(CreateMeasSeries(block.data(), block.size(), false));
        folder.AddSeries(std::move(entry), true);
        CMeasSeries1& joined = *folder.GetSeriesAt(0)->GetSeries();

        std::vector<uint8_t> written;
        ASSERT_TRUE(joined.BuildBlock(written));
        // Writing the joined series must give the block byte for byte, and every statistic and
        // limit below must match the series read alone.
        EXPECT_EQ(written, block);
        EXPECT_TRUE(joined.GetTargetScale().IsEqual(alone->GetTargetScale()));
        EXPECT_EQ(joined.GetProbeId().code, c.probe);
        EXPECT_EQ(joined.GetCount(7), alone->GetCount(7));
        EXPECT_EQ(joined.GetMean(), alone->GetMean());
        EXPECT_EQ(joined.GetStdDev(), alone->GetStdDev());
        EXPECT_EQ(joined.GetMin(), alone->GetMin());
        EXPECT_EQ(joined.GetMax(), alone->GetMax());
        EXPECT_EQ(joined.GetLowerLimitNative(), alone->GetLowerLimitNative());
        EXPECT_EQ(joined.GetUpperLimitNative(), alone->GetUpperLimitNative());
        EXPECT_EQ(joined.CheckMeanLimits(), alone->CheckMeanLimits());
    }
}

TEST(FolderData, StoredFormRoundTrip)
{
    RecordingDocument document;
    CFolderData folder;
    Fill(folder);
    // After order 5 the entries run alpha, bravo, charlie, delta, echo, so index 2, which gets the
    // comment and value list order 1, is charlie.
    folder.Sort(5);
    folder.SetSeriesComment(2, QStringLiteral("third"));
    folder.SetValueListOrder(2, 1);
    // Everything is unselected before saving, so the selected flags seen after loading come from
    // the load itself.
    for (int i = 0; i < folder.GetSeriesCount(); ++i)
        folder.SetSeriesSelected(i, 0);

    const std::vector<uint8_t> selection = {1, 0, 1, 0, 0};
    // The selection marks indexes 0 and 2, alpha and charlie, so the stored form's first byte is
    // 2.
    const std::vector<uint8_t> bytes = Stored(folder, &selection);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 2);

    CFolderData loaded;
    loaded.SetDocument(&document);
    // Added before the load, this entry stays first, and the loaded alpha and charlie follow at
    // indexes 1 and 2.
    loaded.AddSeries(MakeEntry({"existing", kProbeD, kProbeD, {500.0f}, 0, 0}), true);
    LoadInto(loaded, bytes);
    EXPECT_EQ(Names(loaded), Q({"existing", "alpha", "charlie"}));
    EXPECT_EQ(loaded.GetSortOrder(), 5);
    EXPECT_EQ(loaded.IsSeriesSelected(1), 1);
    EXPECT_EQ(loaded.IsSeriesSelected(2), 1);
    EXPECT_EQ(loaded.GetSeriesComment(2), QStringLiteral("third"));
    EXPECT_EQ(loaded.GetValueListOrder(2), 1);
    // One StoreSeriesConversions call per loaded series; the entry added beforehand made none.
    EXPECT_EQ(document.stored, 2);
    // Loaded index 1 is alpha, which was index 0 of the saved folder.
    EXPECT_EQ(loaded.GetSeriesAt(1)->GetSeries()->GetMean(), folder.GetSeriesAt(0)->GetSeries()->GetMean());

    // A copy goes through the stored form: every entry of it is selected.
    CFolderData copy(folder);
    EXPECT_EQ(Names(copy), Names(folder));
    // The source's entries are all unselected, yet the last entry of the copy, index 4, reads as
    // selected.
    EXPECT_EQ(copy.IsSeriesSelected(4), 1);
    EXPECT_EQ(copy.GetSortOrder(), 5);
    // The copy must store the same bytes as its source.
    EXPECT_EQ(Stored(copy), Stored(folder));

    // Blocks larger than the archive's buffer (1024 bytes here) read as well as those
    // parsed where they lie in it.
    CFolderData mixed;
    // A hundred readings and a 128-character comment push this entry's block past the 1024-byte
    // buffer, while the short entry after it is small.
    mixed.AddSeries(MakeEntry({"long", kProbeD, kProbeD, std::vector<float>(100, 510.0f), 0, 0}), true);
    mixed.SetSeriesComment(0, QString(128, u'c'));
    mixed.AddSeries(MakeEntry({"short", kProbeD, kProbeD, {520.0f}, 0, 0}), true);
    const std::vector<uint8_t> mixedBytes = Stored(mixed);
    // Checks that the stream really outgrows the buffer, which the comment above relies on.
    ASSERT_GT(mixedBytes.size(), 1100u);
    CFolderData mixedLoaded;
    LoadInto(mixedLoaded, mixedBytes);
    EXPECT_EQ(Names(mixedLoaded), Q({"long", "short"}));
    EXPECT_EQ(mixedLoaded.GetSeriesReadingCount(0), 100);
    EXPECT_EQ(mixedLoaded.GetSeriesComment(0), QString(128, u'c'));
    // Once reloaded, the folder must store the same bytes again.
    EXPECT_EQ(Stored(mixedLoaded), mixedBytes);
}

TEST(FolderData, MalformedStoredFormsRaise)
{
    CFolderData folder;
    Fill(folder);
    std::vector<uint8_t> bytes = Stored(folder);
    // Cuts at 0, 3 and 30 bytes, at the middle and one byte short of the end. Each truncated form
    // must raise CFileException, and the cut is printed on failure.
    for (size_t cut : {size_t(0), size_t(3), size_t(30), bytes.size() / 2, bytes.size() - 1})
    {
        CFolderData loaded;
        EXPECT_THROW(LoadInto(loaded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)),
                     CFileException)
            << cut;
    }
    // A block length beyond any series block.
    std::vector<uint8_t> huge = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    CFolderData loaded;
    EXPECT_THROW(LoadInto(loaded, huge), CFileException);
    // A block that does not read is no series, but it is kept and stored as it was.
    std::vector<uint8_t> junk = {1, 0, 0, 0, 2, 0, 0, 0, 'M', '2', 0xFE, 1, 0, 'x', 0, 0, 0, 0, 0, 0, 0, 3};
    CFolderData keeping;
    // Loading succeeds with no series, one unreadable entry and order 3. Storing the folder must
    // reproduce the input exactly.
    LoadInto(keeping, junk);
    EXPECT_EQ(keeping.GetSeriesCount(), 0);
    EXPECT_EQ(keeping.GetUnreadableCount(), 1);
    EXPECT_EQ(keeping.GetSortOrder(), 3);
    EXPECT_EQ(Stored(keeping), junk);
}

TEST(FolderData, UnreadableBlocksAreKeptInTheirPlace)
{
    // The stored entry of a one-series folder, without the folder's count.
    auto entryBytes = [](const SEntry& e)
    {
        // Saving a one-entry folder and dropping its first four bytes, the count, gives one
        // entry's stored bytes for splicing.
        CFolderData one;
        one.AddSeries(MakeEntry(e), true);
        const std::vector<uint8_t> bytes = Stored(one);
        return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
    };
    const std::vector<uint8_t> alpha = entryBytes({"alpha", kProbeD, kHRC, {400.0f, 480.0f}, 0x40000000, 0});
    const std::vector<uint8_t> bravo = entryBytes({"bravo", kProbeD, kProbeD, {700.0f}, 0x30000000, 1});
    // Another tag, and a series block whose trailer is damaged; the expanded word is kept
    // as stored.
    const std::vector<uint8_t> otherTag = {2, 0, 0, 0, 'M', '2', 0xFE, 1, 0, 'x', 0, 5, 0, 7, 0, 0, 0, 0};
    std::vector<uint8_t> damagedBytes = alpha;
    // Takes the low 16 bits of the entry's leading length word, little-endian. The block follows
    // that four-byte word, so index 4 + blockLength - 1 is its last byte, which is overwritten
    // with 0x55.
    const uint32_t blockLength = damagedBytes[0] | damagedBytes[1] << 8;
    damagedBytes[4 + blockLength - 1] = 0x55;
    const std::vector<uint8_t> damaged = damagedBytes;

    // Count 4 for the four parts spliced in order: alpha, otherTag, bravo and damaged.
    std::vector<uint8_t> file = {4, 0, 0, 0};
    for (const auto* part : {&alpha, &otherTag, &bravo, &damaged})
        file.insert(file.end(), part->begin(), part->end());
    RecordingDocument document;
    CFolderData folder;
    folder.SetDocument(&document);
    LoadInto(folder, file);
    // Only alpha and bravo read as series. otherTag and damaged become two unreadable entries, and
    // the document gets one conversions call per readable series.
    EXPECT_EQ(Names(folder), Q({"alpha", "bravo"}));
    EXPECT_EQ(folder.GetUnreadableCount(), 2);
    EXPECT_EQ(document.stored, 2);
    EXPECT_EQ(Stored(folder), file) << "saved back byte for byte";

    // Copies keep them; a selection (the clipboard) carries series only.
    CFolderData copy(folder);
    EXPECT_EQ(Stored(copy), file);
    const std::vector<uint8_t> selection = {1, 1};
    const std::vector<uint8_t> chosen = Stored(folder, &selection);
    // With both series selected, only two entries are written and the unreadable ones are left
    // out.
    EXPECT_EQ(chosen[0], 2);

    // Deleting a series keeps the unreadable entries where they stood among the others.
    folder.DeleteSeries(0);
    // Count 3: alpha goes, and the unreadable entries keep their places on either side of bravo.
    std::vector<uint8_t> rest = {3, 0, 0, 0};
    for (const auto* part : {&otherTag, &bravo, &damaged})
        rest.insert(rest.end(), part->begin(), part->end());
    EXPECT_EQ(Stored(folder), rest);
    folder.Clear();
    // Clear drops the unreadable entries as well.
    EXPECT_EQ(folder.GetUnreadableCount(), 0);
}

TEST(FolderData, SeriesThatCannotBeStoredFailsTheSave)
{
    // The standard records are loaded first. The private record then gives this series alone a
    // conversion to HV for a custom material named Gone.
    AddStandardRecords();
    const auto record =
        LinearRecord(kProbeD, kHV, 0, 0, 1, 300.0f, 900.0f, -210.0f, 2.0f, QStringLiteral("Gone"));
    auto s = std::make_unique<CMeasSeries1>(10);
    s->Clear();
    s->SetProbeId(SProbeId(kProbeD, nullptr, -1));
    {
        // Access to the shared conversion table is guarded while the private record is set, and
        // again while it is cleared.
        CConvTable::Guard lock(CConvTable::Instance());
        s->GetConvEnumerator().SetPrivateRecord(record.data(), record.size());
    }
    SMaterial gone;
    gone.SetCustom(QStringLiteral("Gone"), 0);
    ASSERT_TRUE(s->SetConversion(STargetScale(kHV, 1, 0), gone));
    s->AddReading(500.0f, 500.0f, 0, -1);
    {
        CConvTable::Guard lock(CConvTable::Instance());
        // Once the private record is cleared, the series still holds that conversion, and storing
        // the folder must raise CFileException.
        s->GetConvEnumerator().ClearPrivateRecord();
    }
    auto entry = std::make_unique<CMeasSeriesWrapper>();
    entry->SetSeries(std::move(s));
    CFolderData folder;
    folder.AddSeries(std::move(entry), true);
    EXPECT_THROW(Stored(folder), CFileException);
}
