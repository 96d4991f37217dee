#include "analysis/programFamilies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "analysis/DisjointSets.h"

namespace {

// Shares are compared with a little room, so that 0.8 of 10 is 8.
constexpr double kSlack = 1e-9;

using Fingerprints = std::vector<std::uint64_t>;

// The number of elements two sorted lists have in common, repeats counted.
template <typename T>
std::size_t commonCount(std::span<const T> a, std::span<const T> b) {
    std::size_t common = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++common;
            ++i;
            ++j;
        }
    }
    return common;
}

double share(std::size_t common, std::size_t a, std::size_t b) {
    const std::size_t larger = std::max(a, b);
    return larger == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(larger);
}

// The fewest statements in common that make two programs versions of each other.
std::size_t commonNeeded(std::size_t smaller, std::size_t larger, double threshold) {
    const auto atLeast = [](double share) { return static_cast<std::size_t>(std::ceil(share - kSlack)); };
    const std::size_t similar = atLeast(threshold * static_cast<double>(larger));
    if (smaller < kMinContainedStatements) return similar;
    return std::min(similar, atLeast((1 + threshold) / 2 * static_cast<double>(smaller)));
}

// A statement and which of its repeats in a program it is: the second
// "RETURN" of a program is another token than its first, so that sets of
// tokens count repeats.
using Token = std::pair<std::uint64_t, std::uint32_t>;

struct TokenHash {
    std::size_t operator()(const Token& token) const {
        return std::hash<std::uint64_t>{}(token.first ^ (token.second * 0x9E3779B97F4A7C15ULL));
    }
};

// The distinct statement lists of a collection, from the shortest, each
// with its tokens numbered from the rarest in the collection to the most
// common (of equal counts, by fingerprint, so that the numbering depends on
// the lists alone).
struct Variants {
    std::vector<const Fingerprints*> statements;  // sorted fingerprints
    std::vector<std::vector<std::uint32_t>> tokens;  // token numbers, ascending
    // By token number: the variants that hold it, ascending, each with the
    // token's position among the variant's tokens.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> holders;

    std::size_t size(std::size_t variant) const { return statements[variant]->size(); }
};

Variants numberTokens(std::vector<const Fingerprints*> distinct) {
    Variants variants;
    variants.statements = std::move(distinct);
    std::unordered_map<Token, std::uint32_t, TokenHash> numbers;
    const auto forEachToken = [](const Fingerprints& list, auto take) {
        for (std::size_t k = 0, repeat = 0; k < list.size(); ++k) {
            repeat = k > 0 && list[k] == list[k - 1] ? repeat + 1 : 0;
            take(Token{list[k], static_cast<std::uint32_t>(repeat)});
        }
    };
    for (const Fingerprints* list : variants.statements) forEachToken(*list, [&](Token t) { ++numbers[t]; });

    std::vector<std::pair<std::uint32_t, Token>> byRarity;
    byRarity.reserve(numbers.size());
    for (const auto& [token, count] : numbers) byRarity.emplace_back(count, token);
    std::ranges::sort(byRarity);
    for (std::uint32_t n = 0; n < byRarity.size(); ++n) numbers[byRarity[n].second] = n;

    variants.holders.resize(byRarity.size());
    for (std::uint32_t v = 0; v < variants.statements.size(); ++v) {
        std::vector<std::uint32_t> tokens;
        tokens.reserve(variants.size(v));
        forEachToken(*variants.statements[v], [&](Token t) { tokens.push_back(numbers.at(t)); });
        std::ranges::sort(tokens);
        for (std::uint32_t k = 0; k < tokens.size(); ++k) variants.holders[tokens[k]].emplace_back(v, k);
        variants.tokens.push_back(std::move(tokens));
    }
    return variants;
}

// Joins the variants that are versions of each other. Each variant looks
// for the larger ones (later in the order) that hold one of its rarest
// tokens; as both lists are in the same order, the first token they share
// is met first, and the tokens after it bound what they can still have in
// common, so that a pair that shares only common statements is dropped
// before it is counted.
DisjointSets joinVersions(const Variants& variants, double threshold, FamilySearchCost& cost) {
    const auto count = static_cast<std::uint32_t>(variants.statements.size());
    DisjointSets joined(count);
    std::vector<std::uint32_t> shared(count, 0);  // tokens met so far, per larger variant
    std::vector<bool> dropped(count, false);
    std::vector<std::uint32_t> met;
    // By token: the position in its holders from which on every holder is in
    // one family. A variant there or later finds nothing new through the
    // token, and skips it: versions of a program copied onto many disks would
    // otherwise walk each other's holders, every pair of them.
    std::vector<std::uint32_t> settledFrom(variants.holders.size(), UINT32_MAX);
    for (std::uint32_t v = 0; v < count; ++v) {
        const std::size_t n = variants.size(v);
        // Two lists with a common share T of this one hold one of its first
        // n - ceil(T n) + 1 tokens in common.
        const std::size_t prefix = std::min(n, n - std::min(n, commonNeeded(n, n, threshold)) + 1);
        // A list too short to be contained in another is a version only of
        // lists up to n / T.
        const std::size_t largest = n >= kMinContainedStatements
                                        ? std::numeric_limits<std::size_t>::max()
                                        : static_cast<std::size_t>(std::floor(static_cast<double>(n) / threshold + kSlack));
        met.clear();
        for (std::size_t i = 0; i < prefix; ++i) {
            const std::uint32_t token = variants.tokens[v][i];
            const auto& holders = variants.holders[token];
            auto holder = std::upper_bound(holders.begin(), holders.end(), std::pair{v, UINT32_MAX});
            const auto own = static_cast<std::uint32_t>(holder - holders.begin() - 1);  // v's place among them
            if (own >= settledFrom[token]) continue;
            const std::size_t family = joined.find(v);
            bool settled = true;  // every holder after v is in its family
            for (; holder != holders.end(); ++holder) {
                const auto [w, j] = *holder;
                const std::size_t m = variants.size(w);
                if (m > largest) {
                    settled = false;
                    break;
                }
                if (settled && joined.find(w) != family) settled = false;
                if (dropped[w]) continue;
                if (shared[w] == 0) met.push_back(w);
                // All that is left in common lies after this token in both.
                const std::size_t bound = shared[w] + 1 + std::min(n - i - 1, m - j - 1);
                if (bound < commonNeeded(n, m, threshold)) {
                    dropped[w] = true;
                    continue;
                }
                ++shared[w];
            }
            if (settled) settledFrom[token] = std::min(settledFrom[token], own);
        }
        for (std::uint32_t w : met) {
            // A pair already in one family needs no count: versions of a
            // program copied onto many disks would otherwise count every
            // pair of them.
            if (!dropped[w] && joined.find(v) != joined.find(w)) {
                ++cost.candidatePairs;
                const std::size_t m = variants.size(w);
                const std::size_t common = commonCount<std::uint32_t>(variants.tokens[v], variants.tokens[w]);
                if (common >= commonNeeded(n, m, threshold)) {
                    ++cost.joinedPairs;
                    joined.join(v, w);
                }
            }
            shared[w] = 0;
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
    std::vector<Fingerprints> sorted(programs.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        sorted[i] = programs[i].statements;
        std::ranges::sort(sorted[i]);
        if (!sorted[i].empty()) order.push_back(i);
    }
    spent.programs = order.size();
    // Shortest first, then by the fingerprints: equal lists come together.
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        if (sorted[a].size() != sorted[b].size()) return sorted[a].size() < sorted[b].size();
        return sorted[a] < sorted[b];
    });
    std::vector<const Fingerprints*> distinct;
    std::vector<std::size_t> variantOf(programs.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || sorted[order[k]] != sorted[order[k - 1]]) distinct.push_back(&sorted[order[k]]);
        variantOf[order[k]] = distinct.size() - 1;
    }
    spent.distinct = distinct.size();

    const Variants variants = numberTokens(std::move(distinct));
    DisjointSets joined = joinVersions(variants, threshold, spent);

    std::map<std::size_t, std::vector<std::size_t>> members;  // by family
    for (std::size_t i : order) members[joined.find(variantOf[i])].push_back(i);

    std::vector<ProgramFamily> families;
    for (const auto& [family, programsOf] : members) {
        if (programsOf.size() < 2) continue;
        const auto larger = [&](std::size_t a, std::size_t b) {
            if (sorted[a].size() != sorted[b].size()) return sorted[a].size() > sorted[b].size();
            return programs[a].place < programs[b].place;
        };
        const std::size_t largest = *std::ranges::min_element(programsOf, larger);
        ProgramFamily result;
        for (std::size_t i : programsOf) {
            const std::size_t common = commonCount<std::uint64_t>(sorted[i], sorted[largest]);
            result.members.push_back(
                {programs[i].place, sorted[i].size(), share(common, sorted[i].size(), sorted[largest].size())});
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
