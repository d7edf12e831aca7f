/*
 * Gives a test its own environment variables and fresh global state while one object lives. The
 * constructor saves three variables, points them below a temporary folder and only then resets the
 * shared state, languages, errors and branding. The destructor puts the variables back and resets
 * shared state and languages again. All this is process-wide, so nested objects must end in
 * reverse order of creation.
 */
#include "core/testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"

namespace testsupport
{
namespace
{

void restore(const char *name, const QByteArray &previous)
{
    // qgetenv gives an empty array for an unset variable too, so one that was set but empty comes
    // back unset.
    if (previous.isEmpty()) {
        qunsetenv(name);
    } else {
        qputenv(name, previous);
    }
}

void resetLanguages()
{
    modLanguages::CreateLanguageEngine();
    modLanguages::CurrentLanguage().clear();
    modLanguages::ResetFormsForTesting();
}

} // namespace

TestHome::TestHome()
    : m_previousHome(qgetenv("KORVANE_HOME"))
    , m_previousConfigHome(qgetenv("XDG_CONFIG_HOME"))
    , m_previousConfigDirs(qgetenv("XDG_CONFIG_DIRS"))
{
    qputenv("KORVANE_HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CONFIG_DIRS", configDir().toUtf8());
    core::shared() = core::SharedState{};
    resetLanguages();
    modErrHandler::ResetForTesting();
    modTrevisol::LoadBranding();
    core::MessageBox::setTestMode(true);
}

TestHome::~TestHome()
{
    // Members outlive this body, so the variables stop naming the temporary folder before m_dir
    // deletes it.
    restore("KORVANE_HOME", m_previousHome);
    restore("XDG_CONFIG_HOME", m_previousConfigHome);
    restore("XDG_CONFIG_DIRS", m_previousConfigDirs);
    core::shared() = core::SharedState{};
    resetLanguages();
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
