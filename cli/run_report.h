#pragma once
// What lirabo-cli says on standard error when a run is over: the names it could not save, the
// server it gave up on, and the one summary line of every run.

#include "cli/cli_options.h"
#include "engine/query_engine.h"

// Available names that could not be saved, with the file and the system's reason (they are
// on standard output all the same). True when there were any. After the engine's shutdown.
bool ReportUnsavedNames(CQueryEngine& engine);

// What is wrong with each server that the run gave up on (the state table's give-up
// message), or which server gave no answer and for how long.
void PrintGaveUp(const CQueryEngine& engine, const CCliOptions& options, int nWaited);

// The last words of every run: what it did and where the finds are.
void PrintSummary(CQueryEngine& engine, const CCliOptions& options);
