#pragma once

#include <memory>

#include <QWidget>

#include "core/BackupSetRecord.h"

namespace Ui
{
class ArchivePage;
}

namespace editor
{

/// The archive page: compression mode, the single archive's name and the encryption with its
/// password typed twice.
class ArchivePage final : public QWidget
{
    Q_OBJECT

public:
    explicit ArchivePage(QWidget *parent = nullptr);
    ~ArchivePage() override;

    /// Proposes the archive name of a set called itemName when the name box is empty.
    void proposeZipName(const QString &itemName);
    /// Compression, ProtectData, BFPassword, ZIPName and Quality, in and out. Without encryption
    /// no password is kept.
    void loadRecord(const core::BackupSetRecord &record);
    void fillRecord(core::BackupSetRecord &record) const;
    /// The page's check: an archive name, and with Blowfish a non-empty password typed twice
    /// the same. Shows the message when it fails.
    bool validate();
    /// Whether the two password boxes agree (both empty counts as agreeing).
    bool passwordsMatch() const { return m_passwordsMatch; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void optCompressionType_Click();
    void txtZIPName_Edited(const QString &text);
    void txtZIPName_LostFocus();
    void cmbProtection_Click(int index);
    void ValidatePassword();
    int compression() const;

    const std::unique_ptr<Ui::ArchivePage> m_ui;
    bool m_passwordsMatch = true;
};

} // namespace editor
