/*
 * Tries the candidates in list order, skipping those whose file type differs from the catalog
 * type, and returns the first that passes the test with its check status.
 */
#include "handlers/handlerChoice.h"

#include <utility>

std::optional<HandlerFit> fittingHandler(const SectorList& run, Options& opts, FitTest test,
                                         std::optional<std::string_view> catalogType,
                                         std::span<ZarnHandler_base* const> candidates) {
    for (ZarnHandler_base* handler : candidates) {
        if (catalogType && handler->fileType() != *catalogType) continue;
        if (test == FitTest::none) return HandlerFit{handler, {}};
        CheckStatus status = handler->checkBlocks(run, opts);
        // A warning rejects a candidate only under noProblems; an error rejects it under both
        // checking tests.
        if (!status.errors.empty() || (test == FitTest::noProblems && !status.warnings.empty())) continue;
        return HandlerFit{handler, std::move(status)};
    }
    return std::nullopt;
}
