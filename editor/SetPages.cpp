/*
 * Builds the set pages and hands each to the layout of its container, which makes the container
 * the page's Qt parent and so its owner; the returned pointers own nothing.
 */
#include "editor/SetPages.h"

#include <QLayout>
#include <QWidget>

#include "editor/ArchivePage.h"
#include "editor/DestinationsPage.h"
#include "editor/FilesPage.h"
#include "editor/SchedulePage.h"
#include "editor/TimeStampPage.h"

namespace editor
{

SetPages SetPages::placeInto(PageMode mode, const std::array<QWidget *, 5> &containers)
{
    SetPages pages;
    pages.files = new FilesPage;
    pages.destinations = new DestinationsPage(mode);
    pages.timeStamps = new TimeStampPage;
    pages.archive = new ArchivePage;
    pages.schedule = new SchedulePage(mode);
    // The order must match that of the containers, as page i goes into container i.
    const std::array<QWidget *, 5> made{pages.files,
                                        pages.destinations,
                                        pages.timeStamps,
                                        pages.archive,
                                        pages.schedule};
    for (std::size_t i = 0; i < made.size(); ++i) {
        // Each container must already have a layout, since layout() is null otherwise.
        containers.at(i)->layout()->setContentsMargins(0, 0, 0, 0);
        containers.at(i)->layout()->addWidget(made.at(i));
    }
    return pages;
}

} // namespace editor
