/*
 * Holds the one process-wide factory for remote fetchers in a function-local static, which exists
 * from its first use.
 */
#include "restore/RemoteFetcher.h"

namespace restore
{
namespace
{

RemoteFetcherFactory &factory()
{
    static RemoteFetcherFactory installed;
    return installed;
}

} // namespace

void setRemoteFetcherFactory(RemoteFetcherFactory made)
{
    factory() = std::move(made);
}

std::unique_ptr<RemoteFetcher> makeRemoteFetcher()
{
    return factory() ? factory()() : nullptr;
}

} // namespace restore
