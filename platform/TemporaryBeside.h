#pragma once

#include <memory>

#include <QString>
#include <QTemporaryFile>

namespace platform
{

class HeldFolder;

/// A temporary file that a restore or a decryption writes for a target in folder and renames into
/// place when whole. It lies in the folder's working folder (HeldFolder::workFolder()), under a
/// short random name, so no user's file is ever taken for it and a clean-up never has to judge a
/// name; the folder and its working folder stay held while the file lives.
class TemporaryBeside final : public QTemporaryFile
{
public:
    explicit TemporaryBeside(const QString &folder);
    ~TemporaryBeside() override;
    TemporaryBeside(const TemporaryBeside &) = delete;
    TemporaryBeside &operator=(const TemporaryBeside &) = delete;

    /// Creates the file, owner-only. False: errorString() says why.
    bool create();
    /// The file was renamed away.
    void renamed();
    /// The file stays under its name for a caller, who lets it go with releaseTemporary() once
    /// it is renamed or removed.
    void handOver();

private:
    QString m_folder;
    std::shared_ptr<const HeldFolder> m_held;
    QString m_error;
};

} // namespace platform
