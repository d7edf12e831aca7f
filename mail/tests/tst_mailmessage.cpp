/*
 * Checks the parts of MailMessage that build a mail as text: headers, attachment names, signature,
 * body layout and recipient lists. Most tests come in pairs, where a _data method fills a table
 * and the method of the same name runs once per row and fetches the columns by name, so column
 * names and types must agree on both sides. Nothing is sent; the tests compare returned strings
 * and bytes. The layout and test attachment checks also create a TestHome, for the branding and
 * the tmp folder.
 */
#include <memory>

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include "core/testsupport/TestHome.h"
#include "mail/MailMessage.h"

class tst_MailMessage : public QObject
{
    Q_OBJECT

private slots:
    void mimeType_data();
    void mimeType();
    void names_data();
    void names();
    void signature_data();
    void signature();
    void messageLayout_data();
    void messageLayout();
    void testAttachmentInTmp();
    void dateHeader_data();
    void dateHeader();
    void messageIds();
    void foldHeader_data();
    void foldHeader();
    void recipients_data();
    void recipients();
};

void tst_MailMessage::mimeType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // The choice looks at more than the last suffix: "x.gz" has its own type, while "a.tar.gz" and
    // "set.zip.bf", with two dots, get the general application/octet-stream, as does "README" with
    // none. Case does not matter, so "BACKUP.ZIP" gives the same as "Backup.zip".
    const struct
    {
        const char *name;
        const char *type;
    } cases[] = {
        {"Backup.zip", "application/zip"},
        {"BACKUP.ZIP", "application/zip"},
        {"a.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"page.htm", "text/html"},
        {"page.html", "text/html"},
        {"x.gif", "image/gif"},
        {"x.jpg", "image/jpeg"},
        {"x.gz", "application/x-gzip"},
        {"x.tar", "application/x-tar"},
        {"attachment.txt", "text/plain"},
        {"set.zip.bf", "application/octet-stream"},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.name) << QString::fromUtf8(c.type);
    }
}

void tst_MailMessage::mimeType()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(MailMessage::GetMimeType(name), type);
}

void tst_MailMessage::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("disposition");
    QTest::newRow("plain") << "/home/ann/Backup.zip"
                           << "Backup.zip" << QByteArray("filename=\"Backup.zip\"");
    QTest::newRow("no folder") << "Backup.zip"
                               << "Backup.zip" << QByteArray("filename=\"Backup.zip\"");
    // A plain quoted filename would end at the inner quote, so the name switches to the extended
    // form of RFC 2231, where the quote becomes %22.
    QTest::newRow("quote") << "/d/a\"b.zip"
                           << "a\"b.zip" << QByteArray("filename*=UTF-8''a%22b.zip");
    // CR and LF must not reach the header as they are: they would end the line and turn "X: y.zip"
    // into a header of its own. Encoded, they are %0D%0A.
    QTest::newRow("line break") << "/d/a\r\nX: y.zip"
                                << "a\r\nX: y.zip" << QByteArray("filename*=UTF-8''a%0D%0AX%3A%20y.zip");
    QTest::newRow("non-ASCII") << "/d/été.zip"
                               << "été.zip" << QByteArray("filename*=UTF-8''%C3%A9t%C3%A9.zip");
}

void tst_MailMessage::names()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QByteArray, disposition);
    QCOMPARE(MailMessage::GetFileNameFromPath(path), name);
    QCOMPARE(MailMessage::DispositionValue(name), disposition);
}

void tst_MailMessage::signature_data()
{
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two dots") << "www.korvane.example"
                              << "Korvane\r\nKvCo\r\nhttp://www.korvane.example";
    QTest::newRow("one dot") << "korvane.example"
                             << "Korvane by KvCo\r\nhttp://www.korvane.example";
    QTest::newRow("no dot") << "korvane"
                            << "Korvane by KvCo\r\nhttp://www.korvane";
}

void tst_MailMessage::signature()
{
    QFETCH(QString, website);
    QFETCH(QString, expected);
    QCOMPARE(MailMessage::Signature(QStringLiteral("Korvane"), QStringLiteral("KvCo"), website), expected);
}

void tst_MailMessage::messageLayout_data()
{
    // Each row gives the bytes a message starts with and those it ends with; what lies between is
    // not compared. ZONE is a placeholder for the time offset, which depends on the machine and is
    // filled in by the test.
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("MIME") << "MIME"
                          << QByteArray("From: \"Korvane\" <me@a.test>\r\n"
                                        "To: \"you@b.test\" <you@b.test>\r\n"
                                        "Subject: Korvane - Backup Files\r\n"
                                        "Date: Mon, 14 Dec 2026 09:05:00 ZONE\r\n"
                                        "Message-ID: <20261214.x@a.test>\r\n"
                                        "MIME-Version: 1.0\r\n"
                                        "Content-Type: multipart/mixed; boundary=\"QOVANT\"\r\n"
                                        "X-Mailer: Korvane\r\n"
                                        "X-MimeOLE: Produced by Korvane 1.0\r\n"
                                        "\r\n"
                                        "This is a multi-part message in MIME format.\r\n"
                                        "--QOVANT\r\n"
                                        "Content-Type: text/plain\r\n"
                                        "\r\n"
                                        "This is an automatic mailing of backup files by Korvane.\r\n"
                                        "\r\n"
                                        "Your backup files are attached.\r\n"
                                        "\r\n"
                                        "Message Date and Time: 14/12/2026 09:05:00\r\n"
                                        "Attachment Encoding: MIME\r\n"
                                        "\r\n"
                                        "Thank you,\r\n"
                                        "\r\n"
                                        "Korvane\r\n")
                          << QByteArray("http://www.korvane.example\r\n--QOVANT--\r\n");
    QTest::newRow("uuencode") << "UUEncode"
                              << QByteArray("From: <me@a.test>\r\n"
                                            "To: you@b.test\r\n"
                                            "Subject: Korvane - Backup Files\r\n"
                                            "Date: Mon, 14 Dec 2026 09:05:00 ZONE\r\n"
                                            "Message-ID: <20261214.x@a.test>\r\n"
                                            "X-Mailer: Korvane\r\n"
                                            "Content-Type: text/plain;charset=us-ascii\r\n"
                                            "\r\n"
                                            "This is an automatic mailing of backup files by Korvane.\r\n")
                              << QByteArray("http://www.korvane.example\r\n\r\n\r\n");
}

void tst_MailMessage::messageLayout()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    testsupport::TestHome home; // branding: Korvane, version 1.0
    MailMessage::Inputs in;
    in.encoding = encoding;
    in.from = QStringLiteral("me@a.test");
    in.to = QStringLiteral("you@b.test");
    // Without a zone this is local time, so the offset in the Date header differs from one machine
    // to another. It is taken at this moment below, since daylight saving can make today's offset
    // differ from December's.
    in.now = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0));
    in.messageId = QStringLiteral("20261214.x@a.test");
    in.attachments = {QString(), QString()}; // empty entries are skipped
    start.replace("ZONE", MailMessage::TimeZoneText(in.now.offsetFromUtc()).toLatin1());
    QByteArray text;
    for (const MailMessage::Piece &piece : MailMessage::Pieces(in)) {
        // With no real attachment no piece may refer to a file, so the heads and tails joined in
        // order are the whole message.
        QVERIFY(piece.file.isEmpty());
        text += piece.head + piece.tail;
    }
    QVERIFY2(text.startsWith(start), text.constData());
    QVERIFY2(text.endsWith(end), text.constData());
}

void tst_MailMessage::testAttachmentInTmp()
{
    testsupport::TestHome home;
    const QString path = MailMessage::CreateTestAttachment();
    QCOMPARE(path, home.file(QStringLiteral("tmp/attachment.txt")));
    QCOMPARE(home.read(QStringLiteral("tmp/attachment.txt")), QByteArray("This is a test attachment from Korvane\r\n"));
    // Replacing the content before the second call shows that an existing file is reused: the same
    // path comes back and "kept" is not overwritten.
    home.write(QStringLiteral("tmp/attachment.txt"), "kept");
    QCOMPARE(MailMessage::CreateTestAttachment(), path);
    QCOMPARE(home.read(QStringLiteral("tmp/attachment.txt")), QByteArray("kept"));
}

void tst_MailMessage::dateHeader_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("value");
    // The offset is in seconds: 5 * 3600 + 1800 = 19800, written as +0530. The day stays "4",
    // without a leading zero, while the hour is padded to "07".
    QTest::newRow("east, one-digit day") << QDateTime(QDate(2026, 1, 4), QTime(7, 5, 9), QTimeZone(5 * 3600 + 1800))
                                         << "Sun, 4 Jan 2026 07:05:09 +0530";
    QTest::newRow("west") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), QTimeZone(-3 * 3600))
                          << "Thu, 31 Dec 2026 23:59:59 -0300";
    QTest::newRow("UTC") << QDateTime(QDate(2026, 6, 15), QTime(12, 0, 0), QTimeZone(0))
                         << "Mon, 15 Jun 2026 12:00:00 +0000";
}

// Mail dates are English and fixed in form whatever the desktop's language.
void tst_MailMessage::dateHeader()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, value);
    // A default-constructed QLocale copies the current default. It is put back before the
    // comparison, because a failing QCOMPARE returns at once and would leave German set for the
    // tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = MailMessage::DateHeaderValue(when);
    QLocale::setDefault(before);
    QCOMPARE(text, value);
}

void tst_MailMessage::messageIds()
{
    struct Case
    {
        const char *from;
        const char *domain;
    };
    // The domain is what follows the last @, in lower case, so the quoted "odd@name" does not
    // split early, and letters beyond ASCII take their xn-- form. An empty domain, or one with a
    // blank or a ">", gives "localhost" instead.
    const Case cases[] = {
        {"me@a.test", "a.test"},
        {"first.last@Mail.Example.ORG", "mail.example.org"},
        {"\"odd@name\"@b.test", "b.test"},
        {"me@bücher.example", "xn--bcher-kva.example"},
        {"nobody", "localhost"},
        {"me@", "localhost"},
        {"me@bad domain", "localhost"},
        {"me@a.test>", "localhost"},
    };
    for (const Case &c : cases) {
        QCOMPARE(MailMessage::MessageIdDomain(QString::fromUtf8(c.from)), QLatin1String(c.domain));
    }

    // The time is fixed to the millisecond, so the ids made in the loop share the digits
    // 20261214090500007, the last three being the 7 milliseconds. Only the part after the dot can
    // tell them apart.
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 5, 0, 7), QTimeZone(0));
    const QRegularExpression form(QStringLiteral("^20261214090500007\\.[A-Za-z0-8]{20}@a\\.test$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = MailMessage::MessageIdValue(QStringLiteral("a.test"), now);
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 1000); // unique even within one millisecond
}

// The class is declared in this source file, so its moc output is included here. The methods below
// are still members and run like the others.
QTEST_GUILESS_MAIN(tst_MailMessage)
#include "tst_mailmessage.moc"

void tst_MailMessage::foldHeader_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("folded");
    // "Subject: " and one word make 49 octets; a blank and a second word make 90, past the limit
    // of 78, so the fold comes before that blank.
    const QByteArray word(40, 'w');
    const QByteArray longWord(1100, 'x');
    // A fold puts CR LF before an existing blank or tab, which then opens the next line, so taking
    // the CR LF out gives the input back. Lines already folded are measured one by one: in the
    // last row the tab, two words and a blank make 82 octets and are folded again. A word too long
    // for the limit is never cut.
    const struct
    {
        const char *tag;
        QByteArray line, folded;
    } cases[] = {
        {"short line unchanged", "Subject: short", "Subject: short"},
        {"78 octets unchanged", "Subject: " + QByteArray(69, 's'), "Subject: " + QByteArray(69, 's')},
        {"folded before the last blank that fits",
         "Subject: " + word + " " + word + " " + word,
         "Subject: " + word + "\r\n " + word + "\r\n " + word},
        {"tab kept at the fold", "To: " + word + ",\t" + word, "To: " + word + ",\r\n\t" + word},
        {"long word on a line of its own", "Subject: a " + longWord + " b", "Subject: a\r\n " + longWord + "\r\n b"},
        {"no blank: left as it is", "Subject:" + longWord, "Subject:" + longWord},
        {"never before the value", "Subject: " + longWord, "Subject: " + longWord},
        {"no fold leaves a line of blanks",
         "\t" + QByteArray(100, 'a') + QByteArray(4, ' '),
         "\t" + QByteArray(100, 'a') + QByteArray(4, ' ')},
        {"trailing blanks stay", "Subject: " + word + " " + word + "   ", "Subject: " + word + "\r\n " + word + "   "},
        {"existing folds kept", "To: a,\r\n\t" + word + " " + word, "To: a,\r\n\t" + word + "\r\n " + word},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.tag) << c.line << c.folded;
    }
}

void tst_MailMessage::foldHeader()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, folded);
    QCOMPARE(MailMessage::FoldHeader(line), folded);
}

void tst_MailMessage::recipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("refused");
    const QString longest = QString(242, QLatin1Char('a')) + QStringLiteral("@korvane.tst"); // 254
    QTest::newRow("one") << "a@b.test" << QStringList{"a@b.test"} << false;
    // Commas and semicolons both separate, blanks around an address are dropped, and the trailing
    // semicolon adds no empty entry.
    QTest::newRow("list") << " a@b.test; c@d.test ,e@f.test;" << QStringList{"a@b.test", "c@d.test", "e@f.test"}
                          << false;
    QTest::newRow("254 octets") << longest << QStringList{longest} << false;
    QTest::newRow("255 octets") << "x" + longest << QStringList{"x" + longest} << true;
    // Swapping one "a" for é keeps 254 characters but makes 255 octets, as é takes two in UTF-8.
    // The limit counts octets.
    QTest::newRow("255 octets in UTF-8") << QStringLiteral("\u00e9") + longest.mid(1)
                                         << QStringList{QStringLiteral("\u00e9") + longest.mid(1)} << true;
    QTest::newRow("separators only") << " ; , " << QStringList() << true;
}

void tst_MailMessage::recipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(bool, refused);
    QCOMPARE(MailMessage::RecipientAddresses(text), addresses);
    // The problem text is reduced to whether there is one. Splitting refuses nothing by itself, so
    // an overlong address is still in the list compared above.
    QCOMPARE(!MailMessage::RecipientProblem(text).isEmpty(), refused);
}
