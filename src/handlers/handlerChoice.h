// Which handler fits a run of sectors: the one question that every reader of
// file contents asks, answered in one place. The catalog type narrows the
// candidates to the handlers that serve it; without a catalog every handler
// is a candidate. Candidates are tried in their list's order.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "handlers/handlerList.h"

// What a candidate's check must show for the candidate to be taken.
enum class FitTest {
    none,        // the first candidate is taken without a check
    noErrors,    // the check records no error; warnings are allowed
    noProblems,  // the check records neither an error nor a warning
};

// The handler taken and the status of the check that took it (an empty
// status when no check ran).
struct HandlerFit {
    ZarnHandler_base* handler = nullptr;
    CheckStatus status;
};

// The first of `candidates` that serves `catalogType` (any handler when there
// is none) and passes `test` on `run`, or none. Every check is given `opts`:
// the first stores its default warning limit there for the later ones.
std::optional<HandlerFit> fittingHandler(const SectorList& run, Options& opts, FitTest test,
                                         std::optional<std::string_view> catalogType,
                                         std::span<ZarnHandler_base* const> candidates);
