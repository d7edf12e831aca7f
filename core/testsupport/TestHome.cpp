#include "core/testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/modTrevisol.h"

namespace testsupport
{

TestHome::TestHome()
    : m_previousHome(qgetenv("KORVANE_HOME"))
{
    qputenv("KORVANE_HOME", m_dir.path().toUtf8());
    core::shared() = core::SharedState{};
    modErrHandler::ResetForTesting();
    modTrevisol::LoadBranding();
    core::MessageBox::setTestMode(true);
}

TestHome::~TestHome()
{
    if (m_previousHome.isEmpty()) {
        qunsetenv("KORVANE_HOME");
    } else {
        qputenv("KORVANE_HOME", m_previousHome);
    }
    core::shared() = core::SharedState{};
}

void TestHome::write(const QString &relative, const QByteArray &bytes) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

QByteArray TestHome::read(const QString &relative) const
{
    QFile f(file(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
