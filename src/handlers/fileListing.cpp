#include "handlers/fileListing.h"

#include "handlers/handlerChoice.h"

std::optional<std::vector<std::string>> listCatalogedFile(const CatalogFile& file, bool listd,
                                                          std::span<ZarnHandler_base* const> handlers,
                                                          MessageSink& messages) {
    if (!file.fileControlRecordIsPlausible()) {
        messages.say("The file control record is not sensible; no listing generated");
        return std::nullopt;
    }
    const std::optional<SectorList> sectors = file.getSectors(messages);
    if (!sectors) return std::nullopt;

    Options opts;
    opts.sector = file.getStart();
    opts.prettyprint = listd;
    opts.messages = &messages;
    // Every EDIT sector is also a well-formed data record, so a data file is
    // EDIT text when the EDIT check finds no error.
    const std::string type = file.getType();
    const FitTest test = type == "P " ? FitTest::none : FitTest::noErrors;
    if (const std::optional<HandlerFit> fit = fittingHandler(*sectors, opts, test, type, handlers)) {
        return fit->handler->listBlocks(*sectors, opts);
    }
    messages.say("unknown file type");
    return std::nullopt;
}
