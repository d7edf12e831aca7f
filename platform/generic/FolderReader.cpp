/*
 * Lists a folder one entry at a time over a directory_iterator, using the error_code forms and
 * keeping failures as text. The constructor already stands on the first entry, so next() describes
 * the current entry and then steps on. A false from next() means the end or a failure alike;
 * error() tells them apart.
 */
#include "platform/FolderReader.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <QFile>

namespace fs = std::filesystem;

namespace platform
{

struct FolderReader::Impl
{
    fs::directory_iterator it;
    bool open = false;
    QString error;
};

namespace
{

QString errorText(const std::error_code &ec)
{
    return QString::fromStdString(ec.message());
}

// The name as text, decoded from the native form without the standard library's conversions,
// which throw on names that are not valid in the expected encoding.
template <typename Char>
QString nameFromNative(const std::basic_string<Char> &native, bool &exact)
{
    exact = true;
    if constexpr (std::is_same_v<Char, wchar_t>) {
        return QString::fromWCharArray(native.data(), static_cast<qsizetype>(native.size()));
    } else {
        const auto size = static_cast<qsizetype>(native.size());
        const QByteArray bytes = QByteArray::fromRawData(native.data(), size);
        QString name = QFile::decodeName(bytes);
        // Bytes that are invalid in the file name encoding do not survive decoding; encoding the
        // name again and comparing shows whether the text still leads back to the same name.
        exact = QFile::encodeName(name) == bytes;
        return name;
    }
}

template <typename Char = fs::path::value_type>
fs::path toNativePath(const QString &path)
{
    if constexpr (std::is_same_v<Char, wchar_t>) {
        return fs::path(path.toStdWString());
    } else {
        const QByteArray bytes = QFile::encodeName(path);
        return fs::path(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

} // namespace

FolderReader::FolderReader(const QString &folder)
    : d(std::make_unique<Impl>())
{
    std::error_code ec;
    d->it = fs::directory_iterator(toNativePath(folder), ec);
    d->open = !ec;
    if (ec) {
        d->error = errorText(ec);
    }
}

FolderReader::~FolderReader() = default;

bool FolderReader::isOpen() const
{
    return d->open;
}

QString FolderReader::error() const
{
    return d->error;
}

bool FolderReader::next(Entry &entry)
{
    if (!d->open || d->it == fs::directory_iterator()) {
        return false;
    }
    const fs::directory_entry &listed = *d->it;
    entry.name = nameFromNative(listed.path().filename().native(), entry.nameExact);
    entry.error.clear();
    std::error_code ec;
    // Links are asked about first because is_directory() and is_regular_file() follow them and
    // would report a link to a folder as a plain folder.
    if (listed.is_symlink(ec)) {
        const fs::file_status target = listed.status(ec);
        if (ec) {
            entry.type = Type::Unreadable;
        } else if (target.type() == fs::file_type::directory) {
            entry.type = Type::LinkToFolder;
        } else {
            entry.type = target.type() == fs::file_type::regular ? Type::File : Type::Other;
        }
    } else if (!ec && listed.is_directory(ec)) {
        entry.type = Type::Folder;
    } else if (!ec && listed.is_regular_file(ec)) {
        entry.type = Type::File;
    } else {
        entry.type = ec ? Type::Unreadable : Type::Other;
    }
    if (ec) {
        entry.error = errorText(ec);
    }
    std::error_code step;
    // Stepping comes last since listed refers into the iterator. A failed step turns it into the
    // end iterator, so this entry is still delivered and the following call returns false with
    // error() set.
    d->it.increment(step);
    if (step) {
        d->error = errorText(step);
    }
    return true;
}

} // namespace platform
