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

bool versionsOfEachOther(std::size_t common, std::size_t smaller, std::size_t larger, double threshold) {
    if (common + kSlack >= threshold * static_cast<double>(larger)) return true;
    return smaller >= kMinContainedStatements &&
           common + kSlack >= (1 + threshold) / 2 * static_cast<double>(smaller);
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
    std::vector<std::vector<std::uint32_t>> holders;  // by token number: the variants, ascending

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
        for (std::uint32_t token : tokens) variants.holders[token].push_back(v);
        variants.tokens.push_back(std::move(tokens));
    }
    return variants;
}

// Joins the variants that are versions of each other.
DisjointSets joinVersions(const Variants& variants, double threshold, FamilySearchCost& cost) {
    DisjointSets joined(variants.statements.size());
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t v = 0; v < variants.statements.size(); ++v) {
        const std::size_t n = variants.size(v);
        // Two lists with a common share T of this one hold one of its first
        // n - ceil(T n) + 1 tokens in common.
        const auto needed = static_cast<std::ptrdiff_t>(std::ceil(threshold * static_cast<double>(n) - kSlack));
        const std::size_t prefix = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n) - needed + 1, 1,
                                                              static_cast<std::ptrdiff_t>(n));
        // Only the larger of a pair looks for the smaller; a list too short
        // to be contained in another is a version only of lists up to n / T.
        const std::size_t largest = n >= kMinContainedStatements
                                        ? std::numeric_limits<std::size_t>::max()
                                        : static_cast<std::size_t>(std::floor(static_cast<double>(n) / threshold + kSlack));
        candidates.clear();
        for (std::size_t k = 0; k < prefix; ++k) {
            const std::vector<std::uint32_t>& holders = variants.holders[variants.tokens[v][k]];
            for (auto w = std::upper_bound(holders.begin(), holders.end(), v); w != holders.end(); ++w) {
                if (variants.size(*w) > largest) break;
                candidates.push_back(*w);
            }
        }
        std::ranges::sort(candidates);
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (std::uint32_t w : candidates) {
            ++cost.candidatePairs;
            const std::size_t common =
                commonCount<std::uint32_t>(variants.tokens[v], variants.tokens[w]);
            if (versionsOfEachOther(common, n, variants.size(w), threshold)) {
                ++cost.joinedPairs;
                joined.join(v, w);
            }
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
