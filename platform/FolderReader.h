#pragma once

#include <memory>

#include <QString>

namespace platform
{

/// Lists the entries of one folder in the file system's own order, once, with each entry's type.
///
/// Where the file system hands the type over with the listing, plain files and folders cost no
/// look-up of their own; links are looked up once to tell what they point to (they are never
/// followed into). "." and ".." are left out; hidden entries are included.
class FolderReader final
{
public:
    enum class Type
    {
        File, ///< a regular file, or a link to one
        Folder,
        LinkToFolder,
        Other,      ///< pipe, socket, device
        Unreadable, ///< the type could not be read (a broken link, an entry that vanished)
    };

    struct Entry
    {
        QString name;
        Type type = Type::Unreadable;
        /// False when the name's text does not lead back to the stored name (a name written in
        /// another encoding): nothing could open that entry by its text.
        bool nameExact = true;
        QString error; ///< why the type could not be read
    };

    explicit FolderReader(const QString &folder);
    ~FolderReader();
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    /// False when the folder could not be opened; error() says why.
    bool isOpen() const;
    /// The next entry; false at the end of the listing, or when it broke off (error() not empty).
    bool next(Entry &entry);
    QString error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
