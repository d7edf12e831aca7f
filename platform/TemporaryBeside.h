#pragma once

#include <QString>
#include <QTemporaryFile>

namespace platform
{

/// A temporary file that a restore, an extraction or a decryption writes beside its target and
/// renames into place when whole. Its name is ".korvane-<kind>XXXXXX" followed by
/// temporaryEnding() (".korvane-unzip-aB3dE9.korvane-part"): a name this program alone makes,
/// so that what a crash leaves can be told from the user's files and removed by
/// removeLeftovers(). While the file lives its name is held in this process, and no clean-up of
/// this process removes it: a restore, an extraction and a decryption may write into one folder at
/// the same time.
class TemporaryBeside final : public QTemporaryFile
{
public:
    /// kind: "unzip-", "restore-" or "" (the cipher's outputs).
    TemporaryBeside(const QString &folder, const char *kind);
    ~TemporaryBeside() override;
    TemporaryBeside(const TemporaryBeside &) = delete;
    TemporaryBeside &operator=(const TemporaryBeside &) = delete;

    /// Creates the file, owner-only, and holds its name. False: errorString() says why.
    bool create();
    /// The file was renamed away: its name is let go when the object ends.
    void renamed();
    /// The file stays under its name for a caller, who lets it go with releaseTemporary() once
    /// it is renamed or removed.
    void handOver();

private:
    bool m_handedOver = false;
};

/// Lets go of the name of a file handed over by TemporaryBeside::handOver(), after the caller
/// renamed or removed it.
void releaseTemporary(const QString &path);

/// Removes what a killed restore, extraction or decryption left in folder: every entry with a
/// temporary name of TemporaryBeside that no live file of this process holds. A link with such a
/// name is removed itself, never followed; a folder or any other kind of entry is left.
void removeLeftovers(const QString &folder);

/// Whether name (a file name, no folder) is one that TemporaryBeside makes.
bool isTemporaryName(const QString &name);

/// A fresh temporary name of TemporaryBeside for kind, for makers that create the file themselves.
QString temporaryName(const char *kind);

/// The lock every maker of these names and every clean-up holds while it works: a clean-up then
/// never takes a file between its making and its holding.
class TemporaryNames final
{
public:
    TemporaryNames();
    ~TemporaryNames();
    TemporaryNames(const TemporaryNames &) = delete;
    TemporaryNames &operator=(const TemporaryNames &) = delete;

    /// Whether a live file of this process holds path.
    bool held(const QString &path) const;
    /// Holds path for a file just made; releaseTemporary() lets it go.
    void hold(const QString &path);
};

} // namespace platform
