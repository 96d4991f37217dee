#include "analysis/programFamilies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

#include "analysis/DisjointSets.h"
#include "support/largeArray.h"

namespace {

// Shares are compared with a little room, so that 0.8 of 10 is 8.
constexpr double kSlack = 1e-9;
// Tokens after a list's first ones that the pairs it met are looked up by.
constexpr std::size_t kLookedUp = 2;

using Fingerprints = std::vector<std::uint64_t>;

// One step of walking two sorted lists together from positions `i` and `j`:
// true when both hold the same element there (both move on), else the list
// with the smaller element moves on.
template <typename T>
bool stepTogether(std::span<const T> a, std::span<const T> b, std::size_t& i, std::size_t& j) {
    if (a[i] < b[j]) {
        ++i;
        return false;
    }
    if (b[j] < a[i]) {
        ++j;
        return false;
    }
    ++i;
    ++j;
    return true;
}

// The number of elements two sorted lists have in common, repeats counted.
template <typename T>
std::size_t commonCount(std::span<const T> a, std::span<const T> b) {
    std::size_t common = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) common += stepTogether(a, b, i, j);
    return common;
}

double share(std::size_t common, std::size_t a, std::size_t b) {
    const std::size_t larger = std::max(a, b);
    return larger == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(larger);
}

// The fewest statements in common for a share of a count.
std::size_t atLeast(double share) { return static_cast<std::size_t>(std::ceil(share - kSlack)); }

// The fewest statements in common that make the smaller of two programs
// contained in the larger.
std::size_t containedNeeded(std::size_t smaller, double threshold) {
    return atLeast((1 + threshold) / 2 * static_cast<double>(smaller));
}

// The fewest statements in common that make two programs versions of each other.
std::size_t commonNeeded(std::size_t smaller, std::size_t larger, double threshold) {
    const std::size_t similar = atLeast(threshold * static_cast<double>(larger));
    if (smaller < kMinContainedStatements) return similar;
    return std::min(similar, containedNeeded(smaller, threshold));
}

// The fewest statements in common that make a list of n statements and
// each larger one versions of each other: from some size on, the share of
// the smaller one contained.
class CommonNeeded {
public:
    CommonNeeded(std::size_t n, double threshold) : n_(n), threshold_(threshold) {
        if (n < kMinContainedStatements) return;
        contained_ = containedNeeded(n, threshold);
        // Close below it, then up to it.
        const double below = static_cast<double>(contained_) / threshold - 1;
        if (below > 1e15) return;
        from_ = std::max(n, static_cast<std::size_t>(below));
        while (commonNeeded(n, from_, threshold) < contained_) ++from_;
    }

    std::size_t operator()(std::size_t m) const { return m >= from_ ? contained_ : commonNeeded(n_, m, threshold_); }

private:
    std::size_t n_;
    double threshold_;
    std::size_t contained_ = 0;
    std::size_t from_ = std::numeric_limits<std::size_t>::max();
};

// The distinct statement lists of a collection, from the shortest, each
// with its tokens numbered from the rarest in the collection to the most
// common. A token is a statement and which of its repeats in a list it is:
// the second "RETURN" of a program is another token than its first, so that
// sets of tokens count repeats.
class Variants {
public:
    explicit Variants(std::span<const std::span<const std::uint64_t>> distinct);

    std::size_t count() const { return start_.size() - 1; }
    std::size_t size(std::size_t variant) const { return start_[variant + 1] - start_[variant]; }
    // The variant's token numbers, ascending.
    std::span<const std::uint32_t> tokens(std::size_t variant) const {
        return std::span(tokens_).subspan(start_[variant], size(variant));
    }
    std::size_t tokenCount() const { return tokenCount_; }

private:
    LargeArray<std::uint32_t> tokens_;
    LargeArray<std::size_t> start_;  // of each variant's tokens, and their end
    std::size_t tokenCount_ = 0;
};

// One token of one list: the statement, which of its repeats, and where the
// list's token number goes.
struct Occurrence {
    std::uint64_t fingerprint;
    std::uint32_t repeat;
    std::uint32_t at;

    bool sameToken(const Occurrence& other) const { return fingerprint == other.fingerprint && repeat == other.repeat; }
    bool operator<(const Occurrence& other) const {
        return fingerprint != other.fingerprint ? fingerprint < other.fingerprint : repeat < other.repeat;
    }
};

// Every token of the lists, sorted by token: first spread by the top bits
// of the fingerprint (a hash, so the buckets are small) as they are read,
// then each bucket sorted on its own.
LargeArray<Occurrence> occurrencesByToken(std::span<const std::span<const std::uint64_t>> distinct,
                                           std::span<const std::size_t> start) {
    int bits = 0;
    while (bits < 20 && (std::size_t{16} << bits) < start.back()) ++bits;
    const auto bucketOf = [bits](std::uint64_t fingerprint) {
        return bits == 0 ? 0 : static_cast<std::size_t>(fingerprint >> (64 - bits));
    };
    std::vector<std::size_t> bucketStart((std::size_t{1} << bits) + 1, 0);
    for (const auto& list : distinct) {
        for (std::uint64_t fingerprint : list) ++bucketStart[bucketOf(fingerprint) + 1];
    }
    std::partial_sum(bucketStart.begin(), bucketStart.end(), bucketStart.begin());
    LargeArray<Occurrence> occurrences(start.back());
    std::vector<std::size_t> next(bucketStart.begin(), bucketStart.end() - 1);
    for (std::size_t v = 0; v < distinct.size(); ++v) {
        const auto list = distinct[v];
        for (std::size_t k = 0, repeat = 0; k < list.size(); ++k) {
            repeat = k > 0 && list[k] == list[k - 1] ? repeat + 1 : 0;
            occurrences[next[bucketOf(list[k])]++] = {list[k], static_cast<std::uint32_t>(repeat),
                                                      static_cast<std::uint32_t>(start[v] + k)};
        }
    }
    for (std::size_t b = 0; b + 1 < bucketStart.size(); ++b) {
        std::sort(occurrences.begin() + static_cast<std::ptrdiff_t>(bucketStart[b]),
                  occurrences.begin() + static_cast<std::ptrdiff_t>(bucketStart[b + 1]));
    }
    return occurrences;
}

Variants::Variants(std::span<const std::span<const std::uint64_t>> distinct) : start_{0} {
    for (const auto& list : distinct) start_.push_back(start_.back() + list.size());
    LargeArray<Occurrence> occurrences = occurrencesByToken(distinct, start_);

    // The tokens from the rarest statement to the most common, by how many
    // lists hold the statement at all (of equal counts, by fingerprint, so
    // that the numbering depends on the lists alone), its repeats together.
    // Counting the lists that hold a token instead would rank the tenth
    // "RETURN" as rare, yet every long program holds it: the rare tokens
    // that pairs are found by would be the ones that all larger lists share.
    struct Run {
        std::size_t first;  // occurrence
        std::size_t count;  // of this token
        std::size_t holding;  // lists that hold the statement
    };
    std::vector<Run> runs;
    for (std::size_t k = 0; k < occurrences.size();) {
        std::size_t end = k + 1;
        while (end < occurrences.size() && occurrences[end].sameToken(occurrences[k])) ++end;
        // A statement's first token is held by every list that holds it.
        const std::size_t holding = occurrences[k].repeat == 0 ? end - k : runs.back().holding;
        runs.push_back({k, end - k, holding});
        k = end;
    }
    // Numbered by a count of each holding (the fewest lists first), the
    // runs in their order within one count.
    std::vector<std::uint32_t> numberFrom(distinct.size() + 2, 0);
    for (const Run& run : runs) ++numberFrom[run.holding + 1];
    std::partial_sum(numberFrom.begin(), numberFrom.end(), numberFrom.begin());
    tokens_.resize(start_.back());
    for (const Run& run : runs) {
        const std::uint32_t number = numberFrom[run.holding]++;
        for (std::size_t k = run.first; k < run.first + run.count; ++k) tokens_[occurrences[k].at] = number;
    }
    tokenCount_ = runs.size();
    for (std::size_t v = 0; v < count(); ++v) {
        std::sort(tokens_.begin() + static_cast<std::ptrdiff_t>(start_[v]),
                  tokens_.begin() + static_cast<std::ptrdiff_t>(start_[v + 1]));
    }
}

// A variant that holds a token, the token's position among its tokens, and
// how many it has.
struct Holder {
    std::uint32_t variant;
    std::uint32_t position;
    std::uint32_t size;
};

// By token: the variants that hold it among their first tokens, ascending.
class TokenIndex {
public:
    // Takes the first `indexed(variant)` tokens of each variant.
    TokenIndex(const Variants& variants, const std::function<std::size_t(std::uint32_t)>& indexed)
        : start_(variants.tokenCount() + 1, 0) {
        const auto count = static_cast<std::uint32_t>(variants.count());
        for (std::uint32_t v = 0; v < count; ++v) {
            for (std::uint32_t token : variants.tokens(v).first(indexed(v))) ++start_[token + 1];
        }
        std::partial_sum(start_.begin(), start_.end(), start_.begin());
        holders_.resize(start_.back());
        LargeArray<std::size_t> next(start_.begin(), start_.end() - 1);
        for (std::uint32_t v = 0; v < count; ++v) {
            const auto tokens = variants.tokens(v).first(indexed(v));
            const auto size = static_cast<std::uint32_t>(variants.size(v));
            for (std::uint32_t k = 0; k < tokens.size(); ++k) holders_[next[tokens[k]]++] = {v, k, size};
        }
    }

    std::span<const Holder> holders(std::uint32_t token) const {
        return std::span(holders_).subspan(start_[token], start_[token + 1] - start_[token]);
    }

private:
    LargeArray<Holder> holders_;
    LargeArray<std::size_t> start_;  // of each token's holders, and their end
};

// A variant's tokens as bits, each token on a bit of its own hash: a bit of
// one variant's that the other's lacks is a token that the other lacks, so
// that the bits tell of most pairs that they are no versions without
// reading their tokens.
class TokenBits {
public:
    static constexpr std::size_t kWords = 8;

    explicit TokenBits(std::span<const std::uint32_t> tokens) {
        for (std::uint32_t token : tokens) {
            const auto bit = static_cast<std::size_t>((token * 0x9E3779B97F4A7C15ULL) >> (64 - 9));
            words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    // How many of this variant's tokens the other lacks, at least.
    std::size_t lackedBy(const TokenBits& other) const {
        std::size_t lacked = 0;
        for (std::size_t k = 0; k < kWords; ++k) {
            lacked += static_cast<std::size_t>(std::popcount(words_[k] & ~other.words_[k]));
        }
        return lacked;
    }

private:
    std::array<std::uint64_t, kWords> words_{};
};

// True when two lists of token numbers, both ascending, have `needed`
// tokens in common, given that they have none before positions `i` and `j`.
// Stops as soon as what is left of either can no longer make up the count:
// most pairs that share a rare token and little else are told apart after a
// few tokens.
bool haveInCommon(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::size_t i, std::size_t j,
                  std::size_t needed) {
    std::size_t common = 0;
    while (common < needed) {
        if (common + std::min(a.size() - i, b.size() - j) < needed) return false;
        common += stepTogether(a, b, i, j);
    }
    return true;
}

// Joins the variants that are versions of each other. Each variant looks
// for the larger ones (later in the order) that hold one of its rarest
// tokens; as both lists are in the same order, the first token they share
// is met first, and the tokens after it bound what they can still have in
// common, so that a pair that shares only common statements is dropped
// before it is counted.
//
// Two searches find the pairs. Lists of about the same size with a share T
// in common have their first common token among the first (1 - T) n + 1
// tokens of both, so the first search looks only at the larger lists' first
// tokens: their rarest, which few lists hold. A list contained in a larger
// one has its first common token among its own first (1 - T) / 2 n + 1, but
// anywhere in the larger one; the second search walks all holders of these
// fewer tokens. Statements common enough that most lists hold them are met
// in neither search, unless the list itself is short of rare ones.
DisjointSets joinVersions(const Variants& variants, double threshold, FamilySearchCost& cost) {
    const auto count = static_cast<std::uint32_t>(variants.count());
    // The tokens that a version of about the same size shares one of.
    const auto similarPrefix = [&](std::size_t n) {
        return n - std::min(n, atLeast(threshold * static_cast<double>(n))) + 1;
    };
    const TokenIndex firstTokens(variants, [&](std::uint32_t v) {
        const std::size_t n = variants.size(v);
        return std::min(n, similarPrefix(n));
    });
    const TokenIndex allTokens(variants, [&](std::uint32_t v) { return variants.size(v); });

    std::vector<TokenBits> bits;
    bits.reserve(count);
    for (std::uint32_t v = 0; v < count; ++v) bits.emplace_back(variants.tokens(v));

    DisjointSets joined(count);
    std::vector<std::uint32_t> shared(count, 0);  // tokens met so far in one search, per larger variant
    std::vector<std::pair<std::uint32_t, std::uint32_t>> firstMet(count);  // where their first common token lies
    std::vector<bool> known(count, false);  // met in a search
    std::vector<bool> dropped(count, false);  // can't be a version
    std::vector<std::uint32_t> met;
    // By token and index: the position in its holders from which on every
    // holder is in one family. A variant there or later finds nothing new
    // through the token, and skips it: versions of a program copied onto many
    // disks would otherwise walk each other's holders, every pair of them.
    LargeArray<std::uint32_t> settledFirst(variants.tokenCount(), UINT32_MAX);
    LargeArray<std::uint32_t> settledAll(variants.tokenCount(), UINT32_MAX);

    // Meets the holders of v's first `probed` tokens in `index`, up to lists
    // of `largest` tokens; then, when the index holds all tokens, looks up
    // whether those met hold the next `lookedUp` tokens too.
    const auto search = [&](std::uint32_t v, const CommonNeeded& needed, const TokenIndex& index,
                            LargeArray<std::uint32_t>& settledFrom, std::size_t probed, std::size_t largest,
                            std::size_t lookedUp) {
        const std::span<const std::uint32_t> tokens = variants.tokens(v);
        const std::size_t n = tokens.size();
        for (std::size_t i = 0; i < probed; ++i) {
            const std::uint32_t token = tokens[i];
            const auto holders = index.holders(token);
            auto holder = std::ranges::upper_bound(holders, v, {}, &Holder::variant);
            // v's place among them, when it holds the token there.
            const auto own = static_cast<std::uint32_t>(holder - holders.begin());
            if (own > settledFrom[token]) continue;
            const std::size_t family = joined.find(v);
            bool settled = true;  // every holder after v is in its family
            for (; holder != holders.end(); ++holder) {
                const auto [w, j, m] = *holder;
                if (m > largest) {
                    settled = false;
                    break;
                }
                if (settled && joined.find(w) != family) settled = false;
                if (dropped[w]) continue;
                if (shared[w] == 0 && !known[w]) {
                    // The first token in common: none lies before it in either.
                    known[w] = true;
                    met.push_back(w);
                    firstMet[w] = {static_cast<std::uint32_t>(i), j};
                }
                // All that is left in common lies after this token in both.
                const std::size_t bound = shared[w] + 1 + std::min<std::size_t>(n - i - 1, m - j - 1);
                if (bound < needed(m)) {
                    dropped[w] = true;
                    continue;
                }
                ++shared[w];
            }
            if (settled) settledFrom[token] = std::min(settledFrom[token], own);
        }
        // A list is looked up in the holders of a token, which stay at hand
        // for all of them: a few tokens more drop most pairs that share a
        // token or two and little else, before their tokens are read.
        const std::size_t looked = std::min(n - probed, lookedUp);
        for (std::size_t i = probed; i < probed + looked; ++i) {
            const auto holders = index.holders(tokens[i]);
            for (std::uint32_t w : met) {
                if (shared[w] == 0 || dropped[w]) continue;
                const auto holder = std::ranges::lower_bound(holders, w, {}, &Holder::variant);
                if (holder != holders.end() && holder->variant == w) ++shared[w];
            }
        }
        if (looked > 0) {
            for (std::uint32_t w : met) {
                if (shared[w] > 0 && shared[w] + (n - probed - looked) < needed(variants.size(w))) {
                    dropped[w] = true;
                }
            }
        }
        // Each search counts on its own.
        for (std::uint32_t w : met) shared[w] = 0;
    };

    for (std::uint32_t v = 0; v < count; ++v) {
        const std::span<const std::uint32_t> tokens = variants.tokens(v);
        const std::size_t n = tokens.size();
        met.clear();
        // Versions of about the same size: lists up to n / T.
        const double similarLargest = static_cast<double>(n) / threshold + 1;
        const CommonNeeded needed(n, threshold);
        const std::size_t largest =
            similarLargest < 1e18 ? static_cast<std::size_t>(similarLargest) : std::numeric_limits<std::size_t>::max();
        search(v, needed, firstTokens, settledFirst, std::min(n, similarPrefix(n)), largest, 0);
        if (n >= kMinContainedStatements) {
            const std::size_t contained = n - std::min(n, containedNeeded(n, threshold)) + 1;
            search(v, needed, allTokens, settledAll, std::min(n, contained), std::numeric_limits<std::size_t>::max(),
                   kLookedUp);
        }
        for (std::uint32_t w : met) {
            // A pair already in one family needs no count: versions of a
            // program copied onto many disks would otherwise count every
            // pair of them.
            if (!dropped[w] && joined.find(v) != joined.find(w)) {
                const std::size_t m = variants.size(w);
                const std::size_t common = needed(m);
                if (bits[v].lackedBy(bits[w]) <= n - common && bits[w].lackedBy(bits[v]) <= m - common) {
                    ++cost.candidatePairs;
                    if (haveInCommon(tokens, variants.tokens(w), firstMet[w].first, firstMet[w].second, common)) {
                        ++cost.joinedPairs;
                        joined.join(v, w);
                    }
                }
            }
            known[w] = false;
            dropped[w] = false;
        }
    }
    return joined;
}

}  // namespace

double statementSimilarity(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    Fingerprints x(a.begin(), a.end());
    Fingerprints y(b.begin(), b.end());
    std::ranges::sort(x);
    std::ranges::sort(y);
    return share(commonCount<std::uint64_t>(x, y), x.size(), y.size());
}

std::vector<ProgramFamily> programFamilies(std::span<const ProgramStatements> programs, double threshold,
                                           FamilySearchCost* cost) {
    FamilySearchCost spent;
    // Each program's fingerprints, sorted: as they are when they come
    // sorted, else a sorted copy.
    std::vector<std::span<const std::uint64_t>> lists(programs.size());
    std::vector<std::vector<std::uint64_t>> copies;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::vector<std::uint64_t>& statements = programs[i].statements;
        if (std::ranges::is_sorted(statements)) {
            lists[i] = statements;
        } else {
            std::vector<std::uint64_t>& copy = copies.emplace_back(statements);
            std::ranges::sort(copy);
            lists[i] = copy;
        }
        if (!statements.empty()) order.push_back(i);
    }
    const auto sorted = [&](std::size_t i) { return lists[i]; };
    spent.programs = order.size();
    // Shortest first, then by the fingerprints: equal lists come together.
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        const auto x = sorted(a);
        const auto y = sorted(b);
        if (x.size() != y.size()) return x.size() < y.size();
        return std::ranges::lexicographical_compare(x, y);
    });
    std::vector<std::span<const std::uint64_t>> distinct;
    std::vector<std::size_t> variantOf(programs.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || !std::ranges::equal(sorted(order[k]), sorted(order[k - 1]))) distinct.push_back(sorted(order[k]));
        variantOf[order[k]] = distinct.size() - 1;
    }
    spent.distinct = distinct.size();

    const Variants variants(distinct);
    DisjointSets joined = joinVersions(variants, threshold, spent);

    std::map<std::size_t, std::vector<std::size_t>> members;  // by family
    for (std::size_t i : order) members[joined.find(variantOf[i])].push_back(i);

    std::vector<ProgramFamily> families;
    for (const auto& [family, programsOf] : members) {
        if (programsOf.size() < 2) continue;
        const auto larger = [&](std::size_t a, std::size_t b) {
            if (sorted(a).size() != sorted(b).size()) return sorted(a).size() > sorted(b).size();
            return programs[a].place < programs[b].place;
        };
        const std::size_t largest = *std::ranges::min_element(programsOf, larger);
        ProgramFamily result;
        for (std::size_t i : programsOf) {
            const std::size_t common = commonCount<std::uint64_t>(sorted(i), sorted(largest));
            result.members.push_back(
                {programs[i].place, sorted(i).size(), share(common, sorted(i).size(), sorted(largest).size())});
        }
        std::ranges::sort(result.members, [&](const FamilyMember& a, const FamilyMember& b) {
            const bool aFirst = a.place == programs[largest].place;
            const bool bFirst = b.place == programs[largest].place;
            return aFirst != bFirst ? aFirst : a.place < b.place;
        });
        families.push_back(std::move(result));
    }
    std::ranges::sort(families, {}, [](const ProgramFamily& family) { return family.members.front().place; });
    if (cost != nullptr) *cost = spent;
    return families;
}
