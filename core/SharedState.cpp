/*
 * Builds the one state on first use and copies the loaded set out of it and back, field by field.
 * A field added to SetValue has to be added to both copies.
 */
#include "core/SharedState.h"

namespace core
{

SharedState &shared()
{
    static SharedState state;
    return state;
}

SetValue loadedSet(const QString &name)
{
    const SharedState &state = shared();
    return SetValue{name,
                    state.CurrentProjectFile,
                    state.CurrentProjectText,
                    state.CurrentProject,
                    state.globalfiles,
                    state.globalexcludes,
                    state.globalVersions};
}

void putLoadedSet(const SetValue &set)
{
    // The name has no place in the shared state and is dropped here.
    SharedState &state = shared();
    state.CurrentProject = set.record;
    state.CurrentProjectText = set.text;
    state.CurrentProjectFile = set.file;
    state.globalfiles = set.files;
    state.globalexcludes = set.excludes;
    state.globalVersions = set.versions;
}

} // namespace core
