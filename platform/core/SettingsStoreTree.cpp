/*
 * Keeps the in-memory key tree in step with changes. Keys are found by their lowercased backslash
 * path and hold values by lowercased name, and Apply runs each kind of change against that tree.
 * Each value carries stamps that tie bits of its mask to a change number, and a change leaves
 * alone the bits whose stamps HoldsBack marks against its own number. AddKeyPath creates missing
 * parents, EraseKey and the delete cases remove keys and values, and LatestSeq and SetFutureAside
 * read or rewrite the stamps afterwards.
 */
#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsStoreDetail.h"

#include <algorithm>

namespace Platform
{

using namespace SettingsDetail;

QString SettingsStore::Normalize(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

bool SettingsStore::AddKeyPath(Tree& keys, const QString& path, qsizetype* budget)
{
    // The walk goes up from the key itself and stops at the first key that exists: a file
    // lists parents before their subkeys, so each key costs about its path's length.
    std::vector<qsizetype> missing;
    qsizetype chars = 0;
    // Each turn cuts the path at the backslash before the current end: for a\b\c with a present,
    // ends 5 and 3 are missing (8 characters charged) and end 1 stops the walk.
    for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf(QLatin1Char('\\'), end - 1))
    {
        // Going over the budget marks it spent (-1) and adds nothing, not even the parents already
        // found missing.
        if (budget && chars + end > *budget)
        {
            *budget = -1;
            return false;
        }
        if (keys.contains(path.left(end).toLower()))
            break;
        missing.push_back(end);
        chars += end;
    }
    // Missing keys go in from the shortest prefix outwards, each under its lowercased prefix but
    // keeping the path's own case as its name.
    for (auto end = missing.rbegin(); end != missing.rend(); ++end)
    {
        const QString prefix = path.left(*end);
        keys.insert(prefix.toLower(), Key{prefix, {}});
    }
    if (budget)
        *budget -= chars;
    // True only when at least one key was added.
    return !missing.empty();
}

bool SettingsStore::NeedsDefault(const QMap<QString, Entry>& values, const Entry& entry)
{
    const auto it = values.constFind(entry.name.toLower());
    if (it == values.constEnd())
        return true;
    // A value of another program version's type is left alone; one of a known type the
    // program cannot use (a text where it keeps a number) gives way to the default.
    return it->value && it->value->index() != entry.value->index();
}

bool SettingsStore::EraseKey(Tree& keys, const QString& id)
{
    // Expects id already lowercased, as the map's keys are; the backslash in the prefix keeps a
    // sibling such as ab from going with a.
    const QString childPrefix = id + QLatin1Char('\\');
    bool removed = false;
    for (auto it = keys.begin(); it != keys.end();)
    {
        if (it.key() == id || it.key().startsWith(childPrefix))
        {
            it = keys.erase(it);
            removed = true;
        }
        else
        {
            ++it;
        }
    }
    return removed;
}

bool SettingsStore::SameEntry(const Entry& a, const Entry& b)
{
    return a.name == b.name && a.value == b.value && a.raw == b.raw && a.stamps == b.stamps;
}

namespace
{
// ORs the masks of the stamps HoldsBack finds against seq, giving the bits a change with that
// number may not touch.
template <class E>
uint32_t NewerBits(const E& entry, uint64_t seq)
{
    uint32_t bits = 0;
    for (const auto& stamp : entry.stamps)
        if (HoldsBack(stamp.seq, seq))
            bits |= stamp.mask;
    return bits;
}

template <class S>
void Restamp(std::vector<S>& stamps, uint32_t mask, uint64_t seq)
{
    // Unnumbered changes and empty masks leave no stamp. Otherwise the bits move to the new stamp:
    // {0b0011 at 5} with mask 0b0001 at 7 becomes {0b0010 at 5, 0b0001 at 7}, so each bit stays
    // with one stamp, kept in SeqBefore order.
    if (mask == 0 || seq == 0)
        return;
    for (S& stamp : stamps)
        stamp.mask &= ~mask;
    std::erase_if(stamps, [](const S& stamp) { return stamp.mask == 0; });
    stamps.push_back(S{mask, seq});
    std::sort(stamps.begin(), stamps.end(), [](const S& a, const S& b) { return SeqBefore(a.seq, b.seq); });
}
} // namespace

bool SettingsStore::Apply(Tree& keys, const Step& step)
{
    // Returns whether the tree changed.
    const QString id = step.path.toLower();
    switch (step.kind)
    {
    case Step::NKind::createKey:
        return AddKeyPath(keys, step.path);
    case Step::NKind::deleteKey:
    {
        // Values a later change set stay, with their keys.
        const QString childPrefix = id + QLatin1Char('\\');
        const auto inside = [&](const QString& k) { return k == id || k.startsWith(childPrefix); };
        bool newer = false;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (inside(it.key()))
                for (const Entry& e : it->values)
                    newer |= NewerBits(e, step.seq) != 0;
        // With nothing held back inside, the key and its whole subtree go; otherwise every key
        // stays and only the values with no held-back bits are removed.
        if (!newer)
            return EraseKey(keys, id);
        bool changed = false;
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (inside(it.key()))
                changed |= it->values.removeIf([&](const auto& v) { return NewerBits(v.value(), step.seq) == 0; }) > 0;
        return changed;
    }
    case Step::NKind::deleteValue:
    {
        const auto k = keys.find(id);
        if (k == keys.end())
            return false;
        const auto v = k->values.find(step.name.toLower());
        if (v == k->values.end() || NewerBits(*v, step.seq) != 0)
            return false;
        k->values.erase(v);
        return true;
    }
    case Step::NKind::setDefault:
    {
        const bool added = AddKeyPath(keys, step.path);
        auto& values = keys[id].values;
        const Entry entry{step.name, step.value, {}, {}};
        // An existing value of the same type, or one without a value, keeps the default out; the
        // path may still have been created.
        if (!NeedsDefault(values, entry))
            return added;
        values.insert(step.name.toLower(), entry);
        return true;
    }
    case Step::NKind::set:
        break;
    }
    const bool added = AddKeyPath(keys, step.path);
    auto& values = keys[id].values;
    const auto it = values.constFind(step.name.toLower());
    Entry next{step.name, step.value, {}, {}};
    uint32_t mask = step.mask;
    if (it != values.constEnd())
    {
        // Numbers merge bit by bit: stored 0b1100, wanted 0b0011, mask 0b0110 with newer 0b0100
        // leaves mask 0b0010 and value 0b1110, and the old stamps carry over for Restamp to trim.
        const uint32_t newer = NewerBits(*it, step.seq);
        const auto* stored = it->value ? std::get_if<uint32_t>(&*it->value) : nullptr;
        const auto* wanted = std::get_if<uint32_t>(&step.value);
        if (stored && wanted)
        {
            // Only the parts no later change set.
            mask &= ~newer;
            if (mask == 0)
                return added;
            next.value = (*stored & ~mask) | (*wanted & mask);
            next.stamps = it->stamps;
        }
        else if (newer != 0)
        {
            return added; // a value of another type goes in whole, or not at all
        }
    }
    // A value that does not merge takes the whole mask and drops its old stamps; an entry equal to
    // the stored one counts as no change.
    Restamp(next.stamps, mask, step.seq);
    if (it != values.constEnd() && SameEntry(*it, next))
        return added;
    values.insert(step.name.toLower(), next);
    return true;
}

uint64_t SettingsStore::LatestSeq(const Tree& keys)
{
    // Folds every stamp with SeqLater from 0, so a tree without stamps gives 0.
    uint64_t latest = 0;
    for (const Key& key : keys)
        for (const Entry& e : key.values)
            for (const Stamp& stamp : e.stamps)
                latest = SeqLater(latest, stamp.seq);
    return latest;
}

// Rewrites every stamp's number through SetAsideStamp and re-sorts each value's stamps, since the
// new numbers may change their order; returns whether any number moved.
bool SettingsStore::SetFutureAside(Tree& keys)
{
    bool changed = false;
    for (Key& key : keys)
        for (Entry& e : key.values)
        {
            for (Stamp& stamp : e.stamps)
            {
                const uint64_t seq = SetAsideStamp(stamp.seq);
                changed |= seq != stamp.seq;
                stamp.seq = seq;
            }
            std::sort(e.stamps.begin(), e.stamps.end(), [](const Stamp& a, const Stamp& b) { return SeqBefore(a.seq, b.seq); });
        }
    return changed;
}

bool SettingsStore::HoldsLocked(const QString& path, const QString& name, const Value& value) const
{
    // The lookup ignores case; an entry without a value never matches.
    const auto k = m_keys.constFind(path.toLower());
    if (k == m_keys.constEnd())
        return false;
    const auto v = k->values.constFind(name.toLower());
    return v != k->values.constEnd() && v->value == value;
}

} // namespace Platform
