#include "analysis/scan.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "support/textutil.h"
#include "handlers/handlerChoice.h"
#include "disk/programRecord.h"
#include "handlers/zarnHandler_data.h"

namespace {

// Data control byte bits; the program record bits come from programRecord.h.
constexpr Byte kIntermediateBit = 0x02;  // a data sector whose logical record goes on
constexpr Byte kLastBit = 0x01;          // the last data sector of a logical record

// Sector numbers below this have five digits, so a made-up name has 8 characters.
constexpr long kNameableSectors = 100000;

bool contains(SectorView blk, Byte value) { return std::find(blk.begin(), blk.end(), value) != blk.end(); }

// What one sector may be.
struct SectorKind {
    bool pgmHdr = false;
    bool pgmMid = false;
    bool pgmEnd = false;
    bool dataStart = false;
    bool dataMid = false;
    bool dataTrailer = false;
};

// Asks the program and data handlers about one sector at a time. Each kind is
// a conjunction of control-byte tests and a handler check, so a check runs
// only for a sector whose control byte makes it a candidate: a data sector is
// never put to the program check, nor a program sector to the data check.
class SectorClassifier {
public:
    SectorClassifier()
        : program_(std::span<ZarnHandler_base* const>(handlers_).subspan(kBasicHandler, 1)),
          dataStart_(std::span<ZarnHandler_base* const>(handlers_).subspan(kDataHandler, 1)),
          data_(handlers_.data()) {}

    // `nextSequence` is the sequence byte that continues the open logical
    // record, or -1 when none is open (then no sector continues one).
    SectorKind classify(SectorView blk, long n, int nextSequence) {
        const Byte control = blk[0];
        SectorKind kind;
        if (!(control & kDataBit)) {
            const bool headerShape = control & kHeaderBit;
            const bool bodyShape = !(control & (kHeaderBit | kTrailerBit)) && contains(blk, kBodyTerminator);
            const bool trailerShape =
                !(control & kHeaderBit) && (control & kTrailerBit) && contains(blk, kTrailerTerminator);
            if ((headerShape || bodyShape || trailerShape) && passes(program_, blk, n)) {
                kind.pgmHdr = headerShape;
                kind.pgmMid = bodyShape;
                kind.pgmEnd = trailerShape;
            }
            return kind;
        }
        const bool physicalRecord = control & (kIntermediateBit | kLastBit);
        kind.dataStart = physicalRecord && blk[1] == 1 && passes(dataStart_, blk, n);
        kind.dataMid = physicalRecord && nextSequence > 0 && blk[1] == nextSequence && continues(blk, n);
        kind.dataTrailer = control & kTrailerBit;
        return kind;
    }

private:
    // The handler's check of a run made of this one sector records nothing.
    bool passes(std::span<ZarnHandler_base* const> handler, SectorView blk, long n) {
        opts_.sector = n;
        one_.assign(1, blk);
        return fittingHandler(one_, opts_, FitTest::noProblems, std::nullopt, handler).has_value();
    }

    // A sector that continues a logical record (sequence byte 2 and up) is
    // accepted when its values are well formed. The data check of a whole
    // run would accept nothing but a record's first sector here.
    bool continues(SectorView blk, long n) {
        data_.clearErrors();
        data_.checkDataRecord(n, blk);
        opts_.sector = n;
        return data_.status(n, opts_).errors.empty();
    }

    // The scan's own handlers (a check keeps its messages in them), and the
    // candidates of the two checks: the program handler alone, the data handler alone.
    HandlerList handlers_;
    std::span<ZarnHandler_base* const> program_;
    std::span<ZarnHandler_base* const> dataStart_;
    ZarnHandler_data& data_;
    Options opts_;    // one options record for every check
    SectorList one_;  // the one-sector run handed to the checks
};

enum class State { st_unknown, st_pgm_hdr, st_pgm_hdr_body, st_pgm_body, st_data_ok_whole, st_data_ok_part };

std::array<Byte, 8> madeUpName(const char* prefix, long n) {
    const std::string text = sfmt("%s%05ld", prefix, n);
    std::array<Byte, 8> name{};
    std::copy_n(text.begin(), name.size(), name.begin());
    return name;
}

// The state machine. Each sector is offered to the open file's state first;
// a sector that does not continue the open file closes it and is examined
// once more as the possible start of a new one.
class ScanMachine {
public:
    int nextSequence() const { return state_ == State::st_data_ok_part ? prevDataPhysSeq_ + 1 : -1; }

    void offer(const SectorKind& kind, SectorView blk, long n) {
        if (!continueOpenFile(kind, blk, n)) startFile(kind, blk, n);
    }

    std::vector<ScanRecord>& found() { return found_; }

private:
    // True when the sector is consumed by the open file. Otherwise the open
    // file (if any) has been closed and the state is st_unknown.
    bool continueOpenFile(const SectorKind& kind, SectorView blk, long n) {
        const bool lastOfRecord = blk[0] & kLastBit;
        switch (state_) {
            case State::st_unknown:
                return false;
            case State::st_pgm_hdr:
            case State::st_pgm_hdr_body:
                if (kind.pgmMid) {
                    state_ = State::st_pgm_hdr_body;
                    return true;
                }
                if (kind.pgmEnd) {
                    close(n, ScanFileType::program);
                    return true;
                }
                close(n - 1, ScanFileType::program_tailless);
                return false;
            case State::st_pgm_body:
                if (kind.pgmMid) return true;
                if (kind.pgmEnd) {
                    close(n, ScanFileType::program_headless);
                    return true;
                }
                close(n - 1, ScanFileType::program_fragment);
                return false;
            case State::st_data_ok_part:
                if (kind.dataMid) {
                    if (lastOfRecord) {
                        state_ = State::st_data_ok_whole;
                    } else {
                        ++prevDataPhysSeq_;
                    }
                    return true;
                }
                open_.filename = madeUpName("DF_", open_.first_record);
                close(n - 1, ScanFileType::data_fragment);
                return false;
            case State::st_data_ok_whole:
                if (kind.dataStart) {
                    if (!lastOfRecord) {
                        prevDataPhysSeq_ = 1;
                        state_ = State::st_data_ok_part;
                    }
                    return true;
                }
                open_.filename = madeUpName("DAT", open_.first_record);
                if (kind.dataTrailer) {
                    close(n, ScanFileType::data);
                    return true;
                }
                close(n - 1, ScanFileType::data);
                return false;
        }
        return false;
    }

    void startFile(const SectorKind& kind, SectorView blk, long n) {
        if (kind.pgmHdr) {
            open(n, State::st_pgm_hdr);
            std::copy_n(blk.begin() + 1, open_.filename.size(), open_.filename.begin());
        } else if (kind.pgmMid) {
            open(n, State::st_pgm_body);
            open_.filename = madeUpName("PF_", n);
        } else if (kind.pgmEnd) {
            open(n, State::st_unknown);
            open_.filename = madeUpName("PF_", n);
            close(n, ScanFileType::program_headless);
        } else if (kind.dataStart && !(blk[0] & kLastBit)) {
            open(n, State::st_data_ok_part);
            prevDataPhysSeq_ = 1;
        } else if (kind.dataStart) {
            open(n, State::st_data_ok_whole);
        }
    }

    void open(long n, State state) {
        open_.first_record = n;
        state_ = state;
    }

    void close(long last, ScanFileType type) {
        open_.last_record = last;
        open_.file_type = type;
        found_.push_back(open_);
        open_ = ScanRecord{};
        state_ = State::st_unknown;
    }

    State state_ = State::st_unknown;
    ScanRecord open_;
    int prevDataPhysSeq_ = -1;
    std::vector<ScanRecord> found_;
};

// The report line of a record, or none when its kind is not shown.
std::optional<std::string> reportLine(const ScanRecord& record, bool showWhole, bool showFragments) {
    const bool shown = isFragment(record.file_type) ? showFragments : showWhole;
    if (!shown) return std::nullopt;
    const std::string range = sfmt("Sector %5ld to %5ld: ", record.first_record, record.last_record);
    const std::string name = "name='" + sanitize_filename(record.filename) + "' ";
    switch (record.file_type) {
        case ScanFileType::program:
            return range + name + "[ program ]";
        case ScanFileType::program_headless:
            return range + "[ no header record ]";
        case ScanFileType::program_tailless:
            return range + "[ no trailer record ]";
        case ScanFileType::program_fragment:
            return range + "[ no header nor trailer records ]";
        case ScanFileType::data:
            return range + name + "[ data ]";
        case ScanFileType::data_fragment:
            return range + name + "[ data fragment ]";
    }
    return std::nullopt;
}

}  // namespace

bool isFragment(ScanFileType type) {
    return type == ScanFileType::program_headless || type == ScanFileType::program_tailless ||
           type == ScanFileType::program_fragment || type == ScanFileType::data_fragment;
}

std::vector<ScanRecord> guessFiles(const SectorList& sectors, long firstSector) {
    if (firstSector < 0 || firstSector + static_cast<long>(sectors.size()) > kNameableSectors) {
        throw std::invalid_argument("scanned sector numbers must lie from 0 to 99999");
    }
    SectorClassifier classifier;
    ScanMachine machine;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        const long n = firstSector + static_cast<long>(i);
        machine.offer(classifier.classify(sectors[i], n, machine.nextSequence()), sectors[i], n);
    }
    // A file still open at the run's end is dropped.
    return std::move(machine.found());
}

void reportScan(const ZarnDisk& image, std::span<const int> platters, ScanShow show, MessageSink& report) {
    const bool showWhole = show != ScanShow::fragments;
    const bool showFragments = show != ScanShow::whole;
    SectorList sectors;
    for (const int platter : platters) {
        if (platters.size() > 1) report.say(sfmt("======== platter %d ========", platter + 1));
        sectors.clear();
        sectors.reserve(image.numSectors());
        for (int n = 0; n < image.numSectors(); ++n) sectors.push_back(image.getRawSector(platter, n));
        const std::vector<ScanRecord> found = guessFiles(sectors, 0);
        if (found.empty()) {
            report.say("Didn't identify any program files");
            continue;
        }
        const auto fragments = std::count_if(found.begin(), found.end(),
                                             [](const ScanRecord& record) { return isFragment(record.file_type); });
        for (const ScanRecord& record : found) {
            if (const auto line = reportLine(record, showWhole, showFragments)) report.say(*line);
        }
        if (!showFragments && fragments > 0) {
            report.say(sfmt("(%ld fragmentary files not shown. use 'scan -all' to see everything.",
                            static_cast<long>(fragments)));
        }
    }
}
