/*
 * Converts the store's data to and from JSON text: the settings file, a list of keys each holding
 * named values with their stamps, and the pending files, a list of numbered changes. Serialize and
 * SerializePending write what Parse and ParsePending read back, sharing PutValue and TakeValue for
 * a value's type and data and WholeNumber for every range check. A reader refuses the whole file
 * with a reason text for JSON it cannot parse, a wrong layout, a key too deep or a bad value. A
 * single unusable stamp is only dropped, and a value of a type this program does not know is kept
 * and written back as it was read.
 */
#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsStoreDetail.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Platform
{

using namespace SettingsDetail;

namespace
{
// Written as "format" at the top of both kinds of file.
constexpr int kFormat = 1;
// The largest uint32_t, 2^32 - 1: the top of a number value's range and of a mask's range.
constexpr double kLargestNumber = 4294967295.0;

// Indexed by Step::NKind: a kind is written as kKindNames[int(kind)] and read back as its position
// here, so this order must match the enum's.
const QString kKindNames[] = {QStringLiteral("set"), QStringLiteral("deleteValue"), QStringLiteral("deleteKey"),
                              QStringLiteral("createKey"), QStringLiteral("setDefault")};

// A number goes out as qint64, so 0x80000000 is written as 2147483648 and never as a negative
// number; bytes go out as lowercase hex text, two characters per byte.
void PutValue(QJsonObject& vo, const SettingsStore::Value& value)
{
    if (const auto* s = std::get_if<QString>(&value))
    {
        vo.insert(QStringLiteral("type"), QStringLiteral("string"));
        vo.insert(QStringLiteral("data"), *s);
    }
    else if (const auto* n = std::get_if<uint32_t>(&value))
    {
        vo.insert(QStringLiteral("type"), QStringLiteral("number"));
        vo.insert(QStringLiteral("data"), static_cast<qint64>(*n));
    }
    else
    {
        vo.insert(QStringLiteral("type"), QStringLiteral("binary"));
        vo.insert(QStringLiteral("data"), QString::fromLatin1(std::get<QByteArray>(value).toHex()));
    }
}

// The value of a known type; nullopt for a bad value or a type this program does not know
// (known then says which).
std::optional<SettingsStore::Value> TakeValue(const QJsonObject& vo, bool& known)
{
    const QString type = vo.value(QStringLiteral("type")).toString();
    const QJsonValue data = vo.value(QStringLiteral("data"));
    // known stays true for the three known types even when their data is bad, so the caller can
    // tell a bad value (nullopt, known) from another version's type (nullopt, not known).
    known = true;
    if (type == QLatin1String("string"))
    {
        if (data.isString())
            return data.toString();
    }
    else if (type == QLatin1String("number"))
    {
        // A 32-bit number with the top bit set is stored as the unsigned value it is.
        const double d = data.toDouble(-1);
        // A missing or non-number data reads as -1 and fails; 3.5 fails as not whole, and
        // 4294967296 fails as above the range.
        if (data.isDouble() && d >= 0 && d <= kLargestNumber && std::floor(d) == d)
            return uint32_t(d);
    }
    else if (type == QLatin1String("binary"))
    {
        const QByteArray hex = data.toString().toLatin1();
        // An odd length or any non-hex character refuses the value: "0a1" and "zz" give nullopt,
        // while "0a1b" gives two bytes.
        const bool isHex = data.isString() && hex.size() % 2 == 0 &&
                           std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uchar(c)); });
        if (isHex)
            return QByteArray::fromHex(hex);
    }
    else
    {
        known = false;
    }
    return std::nullopt;
}

// The JSON text of a file of this program; false with the reason where the bytes are none.
bool ReadJson(const QByteArray& bytes, QJsonDocument& doc, QString& reason)
{
    QJsonParseError error{};
    doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return true;
    // The reason names the byte offset at which the parser stopped.
    reason = Arg(StringId::IDS_SETTINGS_NOT_JSON, QString::number(error.offset));
    return false;
}

// Always returns false, so a check can return its result directly as its own failure.
bool WrongLayout(QString& reason)
{
    reason = LoadString(StringId::IDS_SETTINGS_WRONG_LAYOUT);
    return false;
}

// A whole number in [low, high] or nullopt.
std::optional<double> WholeNumber(const QJsonValue& v, double low, double high)
{
    // A missing value or one that is not a number reads as -1; isDouble refuses it even where low
    // is negative.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < low || d > high || std::floor(d) != d)
        return std::nullopt;
    return d;
}
} // namespace

QByteArray SettingsStore::SerializePending(const std::vector<Step>& steps)
{
    QJsonArray list;
    for (const Step& step : steps)
    {
        QJsonObject so;
        // Stored as a double, which holds every stamp exactly, since stamps are at most 2^53.
        so.insert(QStringLiteral("seq"), double(step.seq));
        so.insert(QStringLiteral("kind"), kKindNames[int(step.kind)]);
        so.insert(QStringLiteral("key"), step.path);
        // Only these three kinds carry a name; ParsePending requires one on exactly these kinds
        // and refuses one on the others.
        if (step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault ||
            step.kind == Step::NKind::deleteValue)
            so.insert(QStringLiteral("name"), step.name);
        if (step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault)
            PutValue(so, step.value);
        // A change of the whole value carries no "mask".
        if (step.mask != kWhole)
            so.insert(QStringLiteral("mask"), qint64(step.mask));
        // "told" is written only when false; ParsePending reads a missing one as true.
        if (!step.told)
            so.insert(QStringLiteral("told"), false);
        list.append(so);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("changes"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SettingsStore::ParsePending(const QByteArray& bytes, std::vector<Step>& steps, QString& reason)
{
    // A pending file gets the same size limit as the settings file, checked before any parsing.
    if (bytes.size() > kMaxFileBytes)
    {
        reason = Arg(StringId::IDS_SETTINGS_TOO_LARGE, QString::number(kMaxFileBytes / 1024));
        return false;
    }
    QJsonDocument doc;
    if (!ReadJson(bytes, doc, reason))
        return false;
    const auto layout = [&reason] { return WrongLayout(reason); };
    const QJsonValue changes = doc.object().value(QStringLiteral("changes"));
    // doc.object() of a non-object is empty, so its "changes" is undefined too; either way the
    // layout is wrong.
    if (!doc.isObject() || !changes.isArray())
        return layout();
    // One bad change refuses the whole pending file: no change is skipped on its own.
    for (const QJsonValue& cv : changes.toArray())
    {
        const QJsonObject co = cv.toObject();
        const QJsonValue key = co.value(QStringLiteral("key"));
        const QJsonValue name = co.value(QStringLiteral("name"));
        const QJsonValue told = co.value(QStringLiteral("told"));
        Step step;
        step.path = Normalize(key.toString());
        const auto kind = std::find(std::begin(kKindNames), std::end(kKindNames), co.value(QStringLiteral("kind")).toString());
        // A seq of 0 is accepted here, whereas a stamp in the settings file must be at least 1.
        const auto seq = WholeNumber(co.value(QStringLiteral("seq")), 0, kLargestSeq);
        if (!cv.isObject() || !key.isString() || step.path.isEmpty() || kind == std::end(kKindNames) || !seq ||
            (!told.isUndefined() && !told.isBool()))
            return layout();
        if (Depth(step.path) > kMaxKeyDepth)
        {
            reason = Arg(StringId::IDS_SETTINGS_TOO_DEEP, QString::number(kMaxKeyDepth));
            return false;
        }
        step.kind = Step::NKind(kind - std::begin(kKindNames));
        step.seq = uint64_t(*seq);
        step.told = told.toBool(true);
        const bool named = step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault ||
                           step.kind == Step::NKind::deleteValue;
        // For example, a deleteKey that has a "name", or a set without one, is a wrong layout.
        if (named != name.isString())
            return layout();
        step.name = name.toString();
        if (step.kind == Step::NKind::set || step.kind == Step::NKind::setDefault)
        {
            bool known = false;
            const auto value = TakeValue(co, known);
            if (!value)
            {
                reason = Arg(StringId::IDS_SETTINGS_BAD_VALUE, step.path + QLatin1Char('\\') + step.name);
                return false;
            }
            step.value = *value;
        }
        // A mask is allowed only on a set of a number value and must lie in 1..2^32-1: a mask of
        // 0, or one on a string value, makes the layout wrong.
        if (const QJsonValue mask = co.value(QStringLiteral("mask")); !mask.isUndefined())
        {
            const auto bits = WholeNumber(mask, 1, kLargestNumber);
            if (!bits || step.kind != Step::NKind::set || !std::holds_alternative<uint32_t>(step.value))
                return layout();
            step.mask = uint32_t(*bits);
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool SettingsStore::Parse(const QByteArray& bytes, Tree& keys, QString& reason)
{
    QJsonDocument doc;
    if (!ReadJson(bytes, doc, reason))
        return false;
    const auto layout = [&reason] { return WrongLayout(reason); };
    if (!doc.isObject())
        return layout();
    // A file with no "keys" reads as an empty tree and succeeds.
    const QJsonValue list = doc.object().value(QStringLiteral("keys"));
    if (!list.isUndefined() && !list.isArray())
        return layout();
    // A file lists each key once, its parents included; parents it leaves out are made
    // here, and their paths may not add up to more than a file can hold.
    qsizetype keyBudget = kMaxFileBytes;
    for (const QJsonValue& kv : list.toArray())
    {
        if (!kv.isObject())
            return layout();
        const QJsonObject ko = kv.toObject();
        const QJsonValue keyName = ko.value(QStringLiteral("key"));
        const QJsonValue values = ko.value(QStringLiteral("values"));
        const QString path = Normalize(keyName.toString());
        if (!keyName.isString() || path.isEmpty() || (!values.isUndefined() && !values.isArray()))
            return layout();
        if (Depth(path) > kMaxKeyDepth)
        {
            reason = Arg(StringId::IDS_SETTINGS_TOO_DEEP, QString::number(kMaxKeyDepth));
            return false;
        }
        // The key's missing parents are made here too, and their paths are charged against the
        // budget; once it goes below zero, the file counts as too large.
        AddKeyPath(keys, path, &keyBudget);
        if (keyBudget < 0)
        {
            reason = Arg(StringId::IDS_SETTINGS_TOO_LARGE, QString::number(kMaxFileBytes / 1024));
            return false;
        }
        // Keys are looked up by their lowercase path, as value names are below, so "Foo" and "foo"
        // name the same key.
        Key& key = keys[path.toLower()];
        for (const QJsonValue& vv : values.toArray())
        {
            const QJsonObject vo = vv.toObject();
            const QJsonValue nameValue = vo.value(QStringLiteral("name"));
            const QJsonValue typeValue = vo.value(QStringLiteral("type"));
            // A name and a type are required as strings even for a type this program does not
            // know.
            if (!vv.isObject() || !nameValue.isString() || !typeValue.isString())
                return layout();
            const QString name = nameValue.toString();
            Entry entry{name, std::nullopt, {}, {}};
            bool known = false;
            entry.value = TakeValue(vo, known);
            // A type of another program version: kept as it is.
            if (!known)
                entry.raw = vo;
            // A stamp this program cannot take (no whole number up to 2^53, a mask that is none
            // or overlaps another) costs that stamp only: its bits read as set before every
            // numbered change.
            uint32_t taken = 0;
            // The stamps of a value of an unknown type are not read here; its raw object keeps
            // them as they were written.
            for (const QJsonValue& sv : known ? vo.value(QStringLiteral("stamps")).toArray() : QJsonArray())
            {
                const QJsonArray pair = sv.toArray();
                const auto mask = WholeNumber(pair.at(0), 1, kLargestNumber);
                // A seq of 0 is refused, since 0 is the class of unnumbered changes.
                const auto seq = WholeNumber(pair.at(1), 1, kLargestSeq);
                // For example, with [[255,5],[15,9]] the second stamp overlaps the first and is
                // skipped, so bits 0-3 keep stamp 5.
                if (!sv.isArray() || pair.size() != 2 || !mask || !seq || (taken & uint32_t(*mask)) != 0)
                    continue;
                taken |= uint32_t(*mask);
                entry.stamps.push_back(Stamp{uint32_t(*mask), uint64_t(*seq)});
            }
            // Sorted oldest first in SeqBefore's order, by class and then by value: a hand-edit
            // number such as 2^40 sorts before the legacy count 100.
            std::sort(entry.stamps.begin(), entry.stamps.end(), [](const Stamp& x, const Stamp& y) { return SeqBefore(x.seq, y.seq); });
            // A known type with bad data makes the whole file damaged, not just that value.
            if (!entry.value && entry.raw.isEmpty())
            {
                reason = Arg(StringId::IDS_SETTINGS_BAD_VALUE, path + QLatin1Char('\\') + name);
                return false;
            }
            key.values.insert(name.toLower(), entry);
        }
    }
    return true;
}

QByteArray SettingsStore::Serialize(const Tree& keys)
{
    QJsonArray list;
    for (const Key& key : keys)
    {
        QJsonArray values;
        for (const Entry& e : key.values)
        {
            // A value without a parsed value is of another version's type: it is written back as
            // the object read, with its stamps.
            if (!e.value)
            {
                values.append(e.raw);
                continue;
            }
            QJsonObject vo;
            vo.insert(QStringLiteral("name"), e.name);
            PutValue(vo, *e.value);
            if (!e.stamps.empty())
            {
                QJsonArray stamps;
                for (const Stamp& stamp : e.stamps)
                    stamps.append(QJsonArray{qint64(stamp.mask), double(stamp.seq)});
                vo.insert(QStringLiteral("stamps"), stamps);
            }
            values.append(vo);
        }
        QJsonObject ko;
        ko.insert(QStringLiteral("key"), key.path);
        // A key with no values is still written, with an empty "values", so the key itself
        // survives a round trip.
        ko.insert(QStringLiteral("values"), values);
        list.append(ko);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("keys"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace Platform
