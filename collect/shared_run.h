#pragma once

#include <vector>

#include "collect/collection_engine.h"

namespace tidewell::collect {

// The seams of one worker of a shared run: its own fetcher (request object and all) and the
// observer that hears about the positions it collects.
struct EngineWorker {
    PageFetcher* fetcher = nullptr;
    RunObserver* observer = nullptr;
};

// Collects the list with one engine a worker, each on a thread of its own, all sharing the
// settings and the stop request. Each thread's requests are those a run of one engine makes,
// and the files are the same, names included. The run's observer hears RunStarted and RunEnded
// once, the result holding the addresses, failures and left-out addresses in list order; a
// worker's observer hears everything else about its own positions. A full run only.
RunResult RunSharedList(SettingsSource& settings, const std::vector<EngineWorker>& workers,
                        RunObserver& runObserver, StopRequest& stop, EngineOptions options);

}  // namespace tidewell::collect
