// Versions of one program across a collection: programs whose statements
// are mostly the same, joined into families.
//
// Two programs are versions of each other when the share of statements they
// have in common (counted with repeats, over the statements of the larger) is
// at least the threshold T, or when nearly all statements of the smaller one,
// a share of at least (1 + T) / 2, are in the larger (an extended version);
// the smaller one must then have kMinContainedStatements at least, so that a
// few common statements alone make no version. Versions of versions are one
// family.
//
// Finding the pairs does not compare every program with every other. The
// statements are ordered from the rarest in the collection to the most
// common; two programs that share a share T of the smaller one's statements
// share one of the smaller one's rarest (1 - T) n + 1 statements, and two of
// its rarest (1 - T) n + 2 ("prefix filtering"); programs of about the same
// size share them among the rarest of both. A program is looked up under
// each of those statements that few programs hold, through the programs
// that hold it; where the first statement in common is one that many
// programs hold, the programs share two such statements, and are looked up
// by the pair (or, for a program contained in a larger one, by counting).
// A pair found that way is dropped when a bit mask of each one's statements
// shows that it can't have enough in common, and else confirmed by counting
// its common statements exactly. No pair is missed, and programs with
// identical statements are compared once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analysis/FilePlace.h"

inline constexpr double kDefaultSimilarity = 0.8;
inline constexpr std::size_t kMinContainedStatements = 5;

struct ProgramStatements {
    FilePlace place;
    std::vector<std::uint64_t> statements;  // fingerprints, in any order (sorted ones are quickest)
};

struct FamilyMember {
    FilePlace place;
    std::size_t statements = 0;
    // The share of statements in common with the family's largest member,
    // over the statements of the larger of the two.
    double similarity = 0;
};

struct ProgramFamily {
    // The largest member first (the most statements; of equal ones the
    // first place), then the others by place.
    std::vector<FamilyMember> members;
};

// What a search cost: the benchmark and the tests read it.
struct FamilySearchCost {
    std::size_t programs = 0;        // with one statement at least
    std::size_t distinct = 0;        // different sets of statements among them
    std::size_t candidatePairs = 0;  // pairs of distinct sets, not yet in one family, confirmed by counting
    std::size_t joinedPairs = 0;     // of which versions of each other
};

// The families of two or more members among `programs` (a program without
// statements joins none), for a threshold from 0 (excluded) to 1, in the
// order of their largest members. The result does not depend on the order of
// `programs`. The search runs on `jobs` threads; the result does not depend
// on how many (the pairs counted may: each thread skips only the pairs that
// it knows to be in one family already).
std::vector<ProgramFamily> programFamilies(std::span<const ProgramStatements> programs,
                                           double threshold = kDefaultSimilarity, FamilySearchCost* cost = nullptr,
                                           std::size_t jobs = 1);

// Programs' statements as a search numbered them, ready to be added to it.
struct NumberedStatements {
    std::vector<std::uint32_t> entries;  // of each program in turn, each in the order of its fingerprints
    std::vector<std::size_t> starts;     // of each program's entries, and their end
    std::vector<std::uint64_t> hashes;   // of each program's fingerprints

    std::span<const std::uint32_t> of(std::size_t program) const {
        return std::span(entries).subspan(starts[program], starts[program + 1] - starts[program]);
    }
};

// The programs of a collection taken one by one, as a walk over it hands
// them over, and the families among them. Each program's statements are
// numbered as it comes, so that less is left to do once the last one is in:
// numbering may run on the threads that read the programs, and adding them
// in order on another.
class VersionSearch {
public:
    VersionSearch();
    ~VersionSearch();
    VersionSearch(VersionSearch&&) noexcept;
    VersionSearch& operator=(VersionSearch&&) noexcept;

    // Programs' fingerprints, each program's `counts[i]` in turn and in any
    // order (sorted ones are quickest), numbered for this search: the search
    // keeps them numbered, not as they came. Several threads may number at
    // once, and while another adds; not while families() runs. Throws
    // std::invalid_argument when the counts do not add up.
    NumberedStatements number(std::span<const std::uint64_t> statements, std::span<const std::size_t> counts);
    // One of the programs numbered, as number() gave it (one thread at a time).
    void add(FilePlace place, const NumberedStatements& numbered, std::size_t program);
    // A program and its fingerprints, both at once.
    void add(FilePlace place, std::span<const std::uint64_t> statements);
    // As programFamilies finds them among the programs added.
    std::vector<ProgramFamily> families(double threshold = kDefaultSimilarity, FamilySearchCost* cost = nullptr,
                                        std::size_t jobs = 1) const;

private:
    struct Programs;
    std::unique_ptr<Programs> programs_;
};
