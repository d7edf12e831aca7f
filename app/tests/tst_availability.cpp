/*
 * Checks the rules that decide which set commands are offered, without opening a window. One
 * table-driven test applies an event to a starting state and compares the whole resulting state,
 * so a flag that should have stayed as it was is checked too. The other runs through the toolbar
 * flags and checks the menu states derived from them.
 */
#include <QTest>

#include "app/CommandAvailability.h"

using namespace app::availability;

// Lets QTest carry the type in its data columns; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(app::availability::State)
Q_DECLARE_METATYPE(app::availability::Event)

namespace
{

// An arbitrary state before the event, so "unchanged" shows.
const State kBefore{Flags{true, true, true, true}, Flags{true, false, true, false}, true};

struct Case
{
    const char *name;
    State before;
    Event event;
    bool ran;
    State after;
};

// The starting state is chosen so that the change shows: a loaded set that has run is expected to
// turn its first flags on, so that case starts from State{}, as kBefore has them on already. An
// empty set file turns restore off even though ran is true.
const Case cases[] = {
    {"program start", kBefore, Event::ProgramStart, true, State{}},
    {"set loaded, has run", State{}, Event::SetLoaded, true, State{Flags{true, true, true, true}, Flags{}, false}},
    {"set loaded, never ran",
     kBefore,
     Event::SetLoaded,
     false,
     State{Flags{true, false, true, true}, kBefore.buttons, true}},
    {"empty set file loaded: delete unchanged",
     kBefore,
     Event::EmptySetLoaded,
     true,
     State{Flags{false, false, true, false}, kBefore.buttons, true}},
    {"empty set file loaded: delete stays off", State{}, Event::EmptySetLoaded, true, State{}},
    {"released over a row",
     State{},
     Event::ReleasedOnRow,
     true,
     State{Flags{true, true, true, true}, Flags{true, true, true, true}, true}},
    {"released over a row of a set that never ran",
     State{},
     Event::ReleasedOnRow,
     false,
     State{Flags{true, false, true, true}, Flags{true, false, true, true}, true}},
    {"released over a row while the load met an empty file",
     kBefore,
     Event::ReleasedOnRowLoading,
     true,
     State{Flags{false, false, true, false}, Flags{false, false, true, false}, false}},
    {"released beside the rows", kBefore, Event::ReleasedBesideRows, true, State{}},
    {"set deleted: File Settings unchanged", kBefore, Event::SetDeleted, true, State{Flags{}, Flags{}, true}},
};

} // namespace

class TestAvailability : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void syncButtons_data();
    void syncButtons();
};

void TestAvailability::events_data()
{
    QTest::addColumn<State>("before");
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<State>("after");
    for (const Case &c : cases) {
        // The values must follow the order of the addColumn calls above.
        QTest::newRow(c.name) << c.before << c.event << c.ran << c.after;
    }
}

void TestAvailability::events()
{
    QFETCH(State, before);
    QFETCH(Event, event);
    QFETCH(bool, ran);
    QFETCH(State, after);
    // A mismatch reports only this expression, not the two states, so the row name has to tell
    // which case failed.
    QVERIFY(apply(before, event, ran) == after);
}

void TestAvailability::syncButtons_data()
{
    QTest::addColumn<int>("flags"); // bits: go, restore, delete, settings
    // The numbers 0 to 15 cover each combination of the four flags.
    for (int bits = 0; bits < 16; ++bits) {
        QTest::addRow("flags %d", bits) << bits;
    }
}

// Every menu item follows its flag; Back up all follows Backup.
void TestAvailability::syncButtons()
{
    QFETCH(int, flags);
    // For example, 5 has bits 1 and 4 set: go and remove are on, restore and settings off.
    const Flags toolbar{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
    const MenuStates menus = SyncButtons(toolbar);
    QCOMPARE(menus.mnuFileExecute, toolbar.go);
    QCOMPARE(menus.mnuBackupAll, toolbar.go);
    QCOMPARE(menus.mnuFileRestore, toolbar.restore);
    QCOMPARE(menus.mnuFileDelete, toolbar.remove);
    QCOMPARE(menus.mnuProjectSettings, toolbar.settings);
}

QTEST_GUILESS_MAIN(TestAvailability)
#include "tst_availability.moc"
