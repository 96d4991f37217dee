// Fuzz target: a host file as zarnfs put reads it (BASIC source, CSV, EDIT
// text or raw sectors), turned into sectors by put's own encoder, filed on a
// blank platter as put files it, and copied back out as get copies it. All in
// memory: no file is written.
//
// Input: see HostFileInput.h. Text is read as put reads it: UTF-8 without a
// byte-order mark, or Latin-1.
//
// Properties:
// - every refusal is one line of text (valid UTF-8, no control character)
//   and comes as the refusal type; no other exception escapes;
// - the sectors that the encoder makes from text pass the check of their
//   kind's handler, and the platter they are put on passes the whole check;
// - get copies such a file out as text of the same kind (a data file that
//   passes the EDIT check may come out as EDIT text), which the encoder turns
//   into the identical sectors, and get --raw copies out what put --raw
//   stores again unchanged;
// - a raw file that get copies out as text holds to the same properties as
//   text written by hand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/check.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "support/textutil.h"
#include "fs/ImageAccess.h"
#include "fs/blankImage.h"
#include "disk/catalogChanges.h"
#include "compose/hostFiles.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/HostFileInput.h"
#include "handlers/handlerList.h"

namespace {

constexpr int kIndexSectors = 2;
constexpr int kPlatterSectors = 65535;

// What the input was, for a finding's report.
std::string describe(FileKind kind, const std::string& name, const std::string& bytes) {
    return std::string(nameOf(kind)) + " file named \"" + latin1ToUtf8(name) + "\":\n" + bytes;
}

// One line of text: what zarnfs prints after "zarnfs: " on standard error.
void requireOneLine(const std::string& message, const std::string& input) {
    bool plain = !message.empty() && isValidUtf8(message);
    for (const char32_t c : utf8CodePoints(message)) plain &= c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
    if (!plain) finding("a refusal that is not one line of text", message + "\n-- input: " + input);
}

// Runs `work`, which may refuse: a refusal must be one line of text and is
// reported as none; any other exception is a finding.
template <typename Work>
auto refusable(const std::string& step, const std::string& input, Work work)
    -> std::optional<decltype(work())> {
    const auto refused = [&](const std::exception& refusal) {
        requireOneLine(refusal.what(), input);
        if (echoing()) std::fprintf(stderr, "%s refused: %s\n", step.c_str(), refusal.what());
    };
    try {
        return work();
    } catch (const HostFileError& refusal) {
        refused(refusal);
        return std::nullopt;
    } catch (const CatalogRefusal& refusal) {
        refused(refusal);
        return std::nullopt;
    } catch (const std::exception& failure) {
        finding("an exception other than a refusal escaped " + step, std::string(failure.what()) + "\n-- input: " + input);
    }
}

// Runs work that must not fail at all.
template <typename Work>
auto certain(const std::string& step, const std::string& input, Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::exception& failure) {
        finding(step + " failed", std::string(failure.what()) + "\n-- input: " + input);
    }
}

std::string hostName(FileKind kind) { return "in" + std::string(extensionOf(kind)); }

// A blank platter with room for the request, the request put on it, and its entry.
struct PutResult {
    ZarnDisk disk;
    std::optional<ZarnIndex> entry;  // refers to `disk`, which therefore never moves
};

std::unique_ptr<PutResult> putOnBlankPlatter(const PutRequest& request, bool oldIndex, const std::string& input) {
    BlankImageRequest blank;
    blank.platters = 1;
    blank.sectors = std::min(kPlatterSectors, kIndexSectors + static_cast<int>(request.content.size()) + 4);
    blank.indexSectors = kIndexSectors;
    blank.style = oldIndex ? IndexStyle::Old : IndexStyle::New;
    auto result = std::make_unique<PutResult>();
    certain("putting the file on a blank platter", input, [&] {
        NoMessages unread;
        result->disk.adopt("host-file.zarn", blankImage(blank).bytes(), unread);
        putFile(result->disk, 0, request);
    });
    result->entry = result->disk.catalog.at(0).getIndexEntryByName(ZarnFilename::fromBytes(request.name));
    if (!result->entry) finding("the file put is not in the catalog", input);
    return result;
}

bool fitsOnAPlatter(const PutRequest& request) {
    return static_cast<int>(request.content.size()) + 1 + kIndexSectors < kPlatterSectors - 4;
}

// The target's handlers (it runs on one thread).
HandlerList& handlerList() {
    static HandlerList handlers;
    return handlers;
}

// The handler whose check a file of this kind must pass.
ZarnHandler_base& handlerOf(FileKind kind) {
    const std::size_t index = kind == FileKind::program ? kBasicHandler : kind == FileKind::edit ? kEditHandler : kDataHandler;
    return *handlerList()[index];
}

// Text of a kind, put as put puts it and copied out as get copies it.
void textProperties(FileKind kind, const std::string& name, const std::string& text, bool oldIndex,
                    const std::string& input) {
    const std::optional<std::vector<Sector>> content = refusable(
        "the encoder", input, [&] { return contentFromText(kind, name, text, hostName(kind)); });
    if (!content) return;

    PutRequest request;
    request.name = name;
    request.type = kind == FileKind::program ? FileType::Program : FileType::Data;
    request.content = *content;
    if (!fitsOnAPlatter(request)) return;
    const auto put = putOnBlankPlatter(request, oldIndex, input);
    const int start = put->entry->getFileStart();

    Options opts;
    opts.sector = start;
    opts.used = put->entry->getFileUsedSectors();
    if (kind == FileKind::program) opts.cat_fname = put->entry->getFilename().asStr();
    const CheckStatus status = handlerOf(kind).checkBlocks(SectorList(content->begin(), content->end()), opts);
    if (status.failed || !status.errors.empty()) {
        std::string problems;
        for (const std::string& line : status.errors) problems += line + "\n";
        for (const std::string& line : status.warnings) problems += line + "\n";
        finding("the encoder made sectors that the " + handlerOf(kind).name() + " check refuses",
                problems + "-- input: " + input);
    }
    if (certain("the platter's check", input, [&] {
            NoMessages unread;
            return checkPlatter(put->disk, 0, handlerList(), unread);
        })) {
        finding("the platter with the file put fails the check", input);
    }

    const Export copied = certain("get", input, [&] { return exportFile(put->disk, 0, *put->entry, false); });
    if (echoing()) std::fprintf(stderr, "get's %s text:\n%s", std::string(nameOf(copied.kind)).c_str(), copied.bytes.c_str());
    // A data file may pass the EDIT check too, and come out as EDIT text.
    if (copied.kind != kind && !(kind == FileKind::data && copied.kind == FileKind::edit)) {
        finding("get copies the file out as another kind", std::string(nameOf(copied.kind)) + "\n-- input: " + input);
    }
    if (copied.unusedBytesDropped) finding("get drops bytes of sectors that put made", input);
    const std::vector<Sector> again = certain("putting get's text again", input, [&] {
        return contentFromText(copied.kind, name, copied.bytes, "again");
    });
    if (again != *content) {
        finding("get's text gives other sectors than the text put", copied.bytes + "\n-- input: " + input);
    }
}

// A raw file, put as put --raw puts it; get --raw must give what puts back
// unchanged, and get's text must hold to the text properties.
void rawProperties(const HostFileInput& host, const std::string& input) {
    const std::optional<RawFile> raw =
        refusable("the raw reader", input, [&] { return rawFileFromBytes(host.bytes, host.rawAs, hostName(FileKind::raw)); });
    if (!raw) return;
    PutRequest request;
    request.name = host.name;
    request.type = raw->type;
    request.content = raw->content;
    request.control = raw->control;
    if (!fitsOnAPlatter(request)) return;
    const auto put = putOnBlankPlatter(request, host.oldIndex, input);

    const Export copied = certain("get --raw", input, [&] { return exportFile(put->disk, 0, *put->entry, true); });
    const RawFile again = certain("reading get --raw's sectors", input,
                                  [&] { return rawFileFromBytes(copied.bytes, raw->type, "again"); });
    PutRequest second = request;
    second.content = again.content;
    second.control = again.control;
    const auto putAgain = putOnBlankPlatter(second, host.oldIndex, input);
    const Export copiedAgain =
        certain("get --raw again", input, [&] { return exportFile(putAgain->disk, 0, *putAgain->entry, true); });
    if (copiedAgain.bytes != copied.bytes) finding("get --raw's sectors put again come back otherwise", input);

    certain("the index check", input, [&] {
        NoMessages unread;
        if (checkCatalogIndexes(put->disk, 0, unread)) finding("put --raw left an index that fails the check", input);
    });
    const std::optional<Export> text =
        refusable("get", input, [&] { return exportFile(put->disk, 0, *put->entry, false); });
    if (text) textProperties(text->kind, host.name, text->bytes, host.oldIndex, input + "\n-- get's text:\n" + text->bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HostFileInput host = HostFileInput::decode({data, size});
    std::string input = describe(host.kind, host.name, host.bytes);
    const std::optional<std::string> name =
        refusable("the name", input, [&] { return newCatalogName(latin1ToUtf8(host.name)); });
    if (!name) return 0;
    host.name = *name;
    if (host.kind == FileKind::raw) {
        rawProperties(host, input);
    } else {
        const std::optional<std::string> text = refusable(
            "the host text", input, [&] { return hostText(host.bytes, host.latin1, hostName(host.kind)); });
        if (text) textProperties(host.kind, host.name, *text, host.oldIndex, input);
    }
    return 0;
}
