#pragma once

#include <array>

#include "editor/SetPageRules.h"

class QWidget;

namespace editor
{

class ArchivePage;
class DestinationsPage;
class FilesPage;
class SchedulePage;
class TimeStampPage;

/// The five set pages of the wizard and the set editor, owned by the containers they sit in.
struct SetPages
{
    FilesPage *files = nullptr;
    DestinationsPage *destinations = nullptr;
    TimeStampPage *timeStamps = nullptr;
    ArchivePage *archive = nullptr;
    SchedulePage *schedule = nullptr;

    /// Makes the pages and places each into its container (files, destinations, time stamps,
    /// archive, schedule), whose layout takes it without margins.
    static SetPages placeInto(PageMode mode, const std::array<QWidget *, 5> &containers);
};

} // namespace editor
