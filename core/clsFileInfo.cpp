/*
 * Keeps file names with an old and a new date in a growing array addressed by a 0-based qint16
 * index. m_Count says how many slots are in use, m_capacity how many are allocated. The getters
 * and setters go through entryAt, names are stored and compared in the form storedName gives them,
 * and storage errors go to modErrHandler, after which the call gives up.
 */
#include "core/clsFileInfo.h"

#include <algorithm>
#include <limits>

#include <QLocale>

#include "core/modErrHandler.h"
#include "platform/Paths.h"

namespace
{

// These texts tell RaiseAndReport which call failed.
constexpr char kAddItem[] = "clsFileInfo.AddItem(nam$,oldD,newD)";
constexpr char kRemoveItem[] = "clsFileInfo.RemoveItem(nam$)";
constexpr char kFileNameGet[] = "clsFileInfo.FileName(j%)";
constexpr char kOldDateGet[] = "clsFileInfo.OldDate(j%)";
constexpr char kNewDateGet[] = "clsFileInfo.NewDate(j%)";
constexpr char kFileNameSet[] = "clsFileInfo.FileName(j%,nam$)";
constexpr char kOldDateSet[] = "clsFileInfo.OldDate(j%,d)";
constexpr char kNewDateSet[] = "clsFileInfo.NewDate(j%,d)";

constexpr qint32 kOverflow = 6;
constexpr qint32 kSubscriptOutOfRange = 9;
const QString kOverflowText = QStringLiteral("Overflow");
const QString kSubscriptText = QStringLiteral("Subscript out of range");

} // namespace

clsFileInfo::clsFileInfo()
    : m_capacity(kGrowth)
    , m_entries(static_cast<size_t>(kGrowth))
{}

QString clsFileInfo::storedName(const QString &nam)
{
    // Where the file system ignores case, Filename() therefore gives back the lowered form, not
    // the text passed in.
    return platform::fileNameCaseSensitivity() == Qt::CaseInsensitive ? QLocale().toLower(nam) : nam;
}

const clsFileInfo::Entry *clsFileInfo::entryAt(qint16 j, const char *methodText) const
{
    // An index outside the count is an ordinary miss and is not reported; only one that the count
    // allows but the storage lacks is an error.
    if (j < 0 || j >= m_Count) {
        return nullptr;
    }
    if (static_cast<size_t>(j) >= m_entries.size()) {
        modErrHandler::RaiseAndReport(QLatin1String(methodText), QVariantList{j}, kSubscriptOutOfRange, kSubscriptText);
        return nullptr;
    }
    return &m_entries[static_cast<size_t>(j)];
}

clsFileInfo::Entry *clsFileInfo::entryAt(qint16 j, const char *methodText)
{
    // The object is not const here, so casting the shared look-up's result back is allowed.
    return const_cast<Entry *>(static_cast<const clsFileInfo *>(this)->entryAt(j, methodText));
}

void clsFileInfo::additem(const QString &nam, double oldD, double newD)
{
    const QVariantList args{nam, oldD, newD};
    if (m_Count == m_capacity) {
        // Asked before adding, since the sum would no longer fit a qint16; the list then stays as
        // it was.
        if (m_capacity > std::numeric_limits<qint16>::max() - kGrowth) {
            modErrHandler::RaiseAndReport(QLatin1String(kAddItem), args, kOverflow, kOverflowText);
            return;
        }
        m_capacity = static_cast<qint16>(m_capacity + kGrowth);
        m_entries.resize(static_cast<size_t>(m_capacity));
    }
    // A count overwritten through setCount() can point past the storage.
    if (m_Count < 0 || m_Count >= m_capacity) {
        modErrHandler::RaiseAndReport(QLatin1String(kAddItem), args, kSubscriptOutOfRange, kSubscriptText);
        return;
    }
    // A name already present is not looked for: adding it twice makes two entries, and Exists
    // finds the first.
    m_entries[static_cast<size_t>(m_Count)] = Entry{storedName(nam), oldD, newD};
    ++m_Count;
}

void clsFileInfo::RemoveItem(const QString &nam)
{
    qint16 n = 0;
    if (!Exists(nam, n)) {
        return;
    }
    if (static_cast<size_t>(n) >= m_entries.size()) {
        modErrHandler::RaiseAndReport(QLatin1String(kRemoveItem),
                                      QVariantList{nam},
                                      kSubscriptOutOfRange,
                                      kSubscriptText);
        return;
    }
    const auto last = std::min(static_cast<size_t>(m_Count), m_entries.size());
    // Closes the gap: with three entries, removing index 0 moves 1 and 2 to 0 and 1, clears slot 2
    // and leaves a count of 2. Later entries drop by one index, so a loop that removes while
    // counting up would skip one.
    std::move(m_entries.begin() + n + 1, m_entries.begin() + static_cast<std::ptrdiff_t>(last), m_entries.begin() + n);
    m_entries[last - 1] = Entry{};
    --m_Count;
}

bool clsFileInfo::Exists(const QString &nam, qint16 &n) const
{
    const QString wanted = storedName(nam);
    n = 0;
    // A count overwritten through setCount() may reach past the storage; look only at what exists.
    const auto stored = static_cast<qint16>(std::clamp<qint32>(m_Count, 0, m_capacity));
    while (n < stored) {
        if (m_entries[static_cast<size_t>(n)].Filename == wanted) {
            return true;
        }
        ++n;
    }
    // On a miss n is the count, one past the last entry, and not an index to read from.
    n = m_Count;
    return false;
}

QString clsFileInfo::Filename(qint16 j) const
{
    const Entry *entry = entryAt(j, kFileNameGet);
    return entry != nullptr ? entry->Filename : QString();
}

double clsFileInfo::OldDate(qint16 j) const
{
    const Entry *entry = entryAt(j, kOldDateGet);
    return entry != nullptr ? entry->OldDate : 0;
}

double clsFileInfo::NewDate(qint16 j) const
{
    const Entry *entry = entryAt(j, kNewDateGet);
    return entry != nullptr ? entry->NewDate : 0;
}

void clsFileInfo::setFilename(qint16 j, const QString &nam)
{
    // An index that entryAt refuses leaves the entries unchanged.
    if (Entry *entry = entryAt(j, kFileNameSet)) {
        entry->Filename = storedName(nam);
    }
}

void clsFileInfo::setOldDate(qint16 j, double d)
{
    if (Entry *entry = entryAt(j, kOldDateSet)) {
        entry->OldDate = d;
    }
}

void clsFileInfo::setNewDate(qint16 j, double d)
{
    if (Entry *entry = entryAt(j, kNewDateSet)) {
        entry->NewDate = d;
    }
}
