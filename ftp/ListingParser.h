#pragma once

#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>

class clsFtpFiles;

namespace ftp
{

class ListingRepeats;

/// Reads a LIST text one line at a time into clsFtpFile records, so a long listing can be read
/// in pieces with the event loop let through between them. A leading "total" line is passed
/// over, an empty line ends the listing, and a line that is neither a UNIX nor a DOS line (or is
/// longer than clsFtpClient::kMaxListingLineBytes) is left out and kept in unreadableLines().
/// Year-less UNIX dates that would lie in the future belong to the year before `now`.
class ListingParser final
{
public:
    explicit ListingParser(const QDateTime &now);
    ~ListingParser();
    ListingParser(const ListingParser &) = delete;
    ListingParser &operator=(const ListingParser &) = delete;

    /// One line without its line feed; a CR anywhere in it is dropped. Lines after the end of the
    /// listing are passed over.
    void addLine(QString line);
    /// An empty line has ended the listing.
    bool ended() const { return m_ended; }
    /// Lines that could not be read, in listing order; their entries are missing.
    const QStringList &unreadableLines() const { return m_unreadable; }
    /// The records read; null when some line was left out and not one could be read.
    std::shared_ptr<clsFtpFiles> finish();

private:
    std::unique_ptr<ListingRepeats> m_repeats;
    std::shared_ptr<clsFtpFiles> m_files;
    QStringList m_unreadable;
    bool m_first = true;
    bool m_ended = false;
    bool m_skipped = false;
};

} // namespace ftp
