#include "core/clsdirsearch.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <QCoreApplication>
#include <QFile>

#include "core/SharedState.h"
#include "core/Wait.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace
{

// Yielding per file would cost more than the listing itself on large trees; every few hundred
// entries keeps the window responsive all the same.
constexpr int kEntriesPerYield = 256;

const QString kNotRegularFile = QStringLiteral("not a regular file");
const QString kNameNotText = QStringLiteral("name cannot be read in the system's encoding");
const QString kListingBrokeOff = QStringLiteral("listing broke off: ");

QString errorText(const std::error_code &ec)
{
    return QString::fromLocal8Bit(ec.message());
}

fs::path toNativePath(const QString &path)
{
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        return fs::path(path.toStdWString());
    } else {
        const QByteArray bytes = QFile::encodeName(path);
        return fs::path(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

/// The name as text; `exact` is false when the text would not lead back to the same bytes (a name
/// written in another encoding), since no later step could open that file by its text.
template <typename Char>
QString nameFromNative(std::basic_string_view<Char> native, bool &exact)
{
    exact = true;
    if constexpr (std::is_same_v<Char, wchar_t>) {
        return QString::fromWCharArray(native.data(), static_cast<qsizetype>(native.size()));
    } else {
        const auto size = static_cast<qsizetype>(native.size());
        QString name = QString::fromLocal8Bit(native.data(), size);
        for (const Char c : native) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                exact = QFile::encodeName(name) == QByteArray::fromRawData(native.data(), size);
                break;
            }
        }
        return name;
    }
}

struct PendingFolder
{
    fs::path native;
    QString text; ///< as the caller gave it or as listed, ending with a separator once searched
};

} // namespace

clsdirsearch::clsdirsearch(QObject *parent)
    : QObject(parent)
{}

void clsdirsearch::findfiles(const QString &folder, const QString &masks)
{
    m_found = QStringList();
    m_skipped.clear();
    m_masks.clear();
    m_cancel = false;
    m_pause = false;
    for (const QString &mask : masks.split(QLatin1Char('|'))) {
        m_masks.emplace_back(mask);
    }
    SearchFolder(folder);
}

bool clsdirsearch::stopRequested()
{
    if (core::shared().CancelRequested) {
        m_cancel = true;
    }
    return m_cancel;
}

void clsdirsearch::WaitWhilePaused()
{
    if (!m_pause) {
        return;
    }
    // A cancel through the shared state ends the wait too: the run window's Cancel button must
    // never leave a paused search hanging.
    core::waitUntil(
        [this] {
            return !m_pause || m_cancel || core::shared().CancelRequested;
        },
        -1);
}

bool clsdirsearch::yieldAndCheck()
{
    QCoreApplication::processEvents();
    WaitWhilePaused();
    return stopRequested();
}

void clsdirsearch::skip(const QString &path, const QString &reason)
{
    m_skipped.append({path, reason});
    emit entrySkipped(path, reason);
}

void clsdirsearch::SearchFolder(const QString &folder)
{
    const QChar separator = platform::pathSeparator();
    const QString statusHead = QLatin1String(kIndexingFiles) + QLatin1String("\r\n");

    // Depth first without recursion, so a deep tree cannot exhaust the stack: a folder's
    // subfolders go onto the stack in reverse, so the first of them is searched next.
    std::vector<PendingFolder> pending;
    pending.push_back({toNativePath(folder), folder});
    while (!pending.empty()) {
        if (stopRequested()) {
            return;
        }
        PendingFolder current = std::move(pending.back());
        pending.pop_back();
        QString &here = current.text;
        if (!here.endsWith(separator)) {
            here += separator;
        }
        emit FolderChanged(here);

        // One listing per folder; the entry's type comes with the listing where the file system
        // gives it, so plain files and folders cost no look-up of their own.
        std::vector<QString> files;
        std::vector<PendingFolder> subfolders;
        int sinceYield = 0;
        std::error_code ec;
        fs::directory_iterator it(current.native, ec);
        if (ec) {
            skip(here, errorText(ec));
        } else {
            bool first = true;
            for (const fs::directory_iterator end; it != end; it.increment(ec)) {
                const fs::directory_entry &entry = *it;
                const auto &native = entry.path().native();
                const auto cut = native.rfind(fs::path::preferred_separator);
                const std::basic_string_view<fs::path::value_type> nativeName =
                    std::basic_string_view<fs::path::value_type>(native).substr(cut + 1);
                bool exact = true;
                const QString name = nameFromNative(nativeName, exact);
                if (!exact) {
                    skip(here + name, kNameNotText);
                    continue;
                }

                std::error_code typeError;
                if (entry.is_symlink(typeError)) {
                    // Links to folders are not followed: no loops, no tree searched twice.
                    const fs::file_status target = entry.status(typeError);
                    if (typeError) {
                        skip(here + name, errorText(typeError));
                    } else if (target.type() == fs::file_type::regular) {
                        files.push_back(name);
                    } else if (target.type() != fs::file_type::directory) {
                        skip(here + name, kNotRegularFile);
                    }
                } else if (typeError) {
                    skip(here + name, errorText(typeError));
                } else if (entry.is_directory(typeError)) {
                    subfolders.push_back({entry.path(), here + name});
                } else if (entry.is_regular_file(typeError)) {
                    files.push_back(name);
                } else if (typeError) {
                    skip(here + name, errorText(typeError));
                } else {
                    // Pipes, sockets and devices: reading one could block the run for ever.
                    skip(here + name, kNotRegularFile);
                }

                if (first || ++sinceYield == kEntriesPerYield) {
                    first = false;
                    sinceYield = 0;
                    emit statusText(statusHead + here + name);
                    if (yieldAndCheck()) {
                        return;
                    }
                }
            }
            if (ec) {
                skip(here, kListingBrokeOff + errorText(ec));
            }
        }

        // Mask pass over the names already listed; `taken` keeps a file matched by an earlier
        // mask from being found twice.
        std::vector<bool> taken(files.size(), false);
        for (const core::FileMask &mask : m_masks) {
            for (size_t i = 0; i < files.size(); ++i) {
                if (taken[i] || !mask.matches(files[i])) {
                    continue;
                }
                taken[i] = true;
                m_found.append(here + files[i]);
                emit FileFound(here, files[i]);
                if (++sinceYield == kEntriesPerYield) {
                    sinceYield = 0;
                    if (yieldAndCheck()) {
                        return;
                    }
                }
            }
            if (stopRequested()) {
                return;
            }
        }

        if (!m_searchinsubfolders) {
            return;
        }
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
            pending.push_back(std::move(*sub));
        }
        if (yieldAndCheck()) {
            return;
        }
    }
}
