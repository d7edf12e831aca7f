// Prepares a program folder for mail_endless.sh: one set due at the next minute with one e-mail
// destination, and mail settings pointing at 127.0.0.1:PORT.
//
//   KORVANE_HOME=HOME XDG_CONFIG_HOME=HOME/config bench_mailendless HOME PORT
//
// Prints the minute the set is due ("hh:mm").
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "app/tests/SetFixture.h"
#include "core/Settings.h"
#include "core/modTrevisol.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mailendless HOME PORT\n");
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[1]);
    // The stores keep the program's values under its product and company names.
    modTrevisol::LoadBranding();
    using core::Settings;
    Settings::set(Settings::Key::Language, QStringLiteral("English"));
    Settings::set(Settings::Key::showHelp, QStringLiteral("0"));
    Settings::set(Settings::Key::chkSplash, QStringLiteral("1"));
    Settings::set(Settings::Key::chkLog, QStringLiteral("1"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::fromLocal8Bit(argv[2]));
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@bench.test"));
    Settings::set(Settings::Key::chkAuth, QStringLiteral("0"));
    Settings::set(Settings::Key::chkSSL, QStringLiteral("0"));

    QDir().mkpath(home + QStringLiteral("/src"));
    QDir().mkpath(home + QStringLiteral("/data"));
    QFile source(home + QStringLiteral("/src/a.txt"));
    if (!source.open(QIODevice::WriteOnly) || source.write("a small file to mail\n") < 0) {
        return 1;
    }
    source.close();

    // Due at the start of the next minute (a set whose time passed before the program started
    // waits for its next date), or of the one after when the next is only seconds away.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime due = now.addSecs(now.time().second() >= 50 ? 120 : 60);
    fixture::SetFile set;
    set.withStats = true;
    set.lastRunTime = QString();
    set.ran = QStringLiteral("0");
    set.exclude = QString();
    set.scheduler = QStringLiteral("-1");
    set.startDate = due.toString(QStringLiteral("dd/MM/yyyy"));
    set.startTime = due.toString(QStringLiteral("HH:mm:00"));
    set.files = {home + QStringLiteral("/src")};
    set.destinations = {fixture::mailBlock()};
    QFile file(home + QStringLiteral("/data/Docs.sbd"));
    if (!file.open(QIODevice::WriteOnly) || file.write(set.text().toUtf8()) < 0) {
        return 1;
    }
    std::printf("%s\n", qPrintable(due.toString(QStringLiteral("HH:mm"))));
    return 0;
}
