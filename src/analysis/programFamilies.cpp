#include "analysis/programFamilies.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

#include "analysis/DisjointSets.h"
#include "support/largeArray.h"
#include "support/parallelParts.h"
#include "support/radixSorter.h"

namespace {

// Shares are compared with a little room, so that 0.8 of 10 is 8.
constexpr double kSlack = 1e-9;

// One step of walking two sorted lists together from positions `i` and `j`:
// true when both hold the same element there (both move on), else the list
// with the smaller element moves on. Without a branch: which list moves on
// is as likely one as the other.
template <typename T>
bool stepTogether(std::span<const T> a, std::span<const T> b, std::size_t& i, std::size_t& j) {
    const T x = a[i];
    const T y = b[j];
    i += x <= y;
    j += y <= x;
    return x == y;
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
// the smaller one contained. `similar` holds the fewest in common for the
// share T of each size, so that no share is worked out again for each pair.
class CommonNeeded {
public:
    CommonNeeded(std::size_t n, double threshold, std::span<const std::uint32_t> similar) : similar_(similar) {
        if (n < kMinContainedStatements) return;
        contained_ = containedNeeded(n, threshold);
        // Close below it, then up to it.
        const double below = static_cast<double>(contained_) / threshold - 1;
        if (below > 1e15) return;
        from_ = std::max(n, static_cast<std::size_t>(below));
        while (commonNeeded(n, from_, threshold) < contained_) ++from_;
    }

    std::size_t operator()(std::size_t m) const {
        return m >= from_ ? contained_ : std::min<std::size_t>(similar_[m], contained_);
    }
    // The size from which on a list that contains this one need not be a
    // version of about the same size; below it, containing this one makes
    // it one.
    std::size_t containedFrom() const { return from_; }

private:
    std::span<const std::uint32_t> similar_;
    std::size_t contained_ = std::numeric_limits<std::size_t>::max();  // none below kMinContainedStatements
    std::size_t from_ = std::numeric_limits<std::size_t>::max();
};

// Statements held by at most so many lists are rare. A list is looked up
// under each of its rare first statements on its own, which costs at most
// that many steps a statement; pairs whose first statement in common is a
// more common one share two of them, and are looked up by those in twos.
// The figure grows with the collection: with a fixed one, ever more
// statements count as common as the collection grows, and the lists made of
// them are looked up through ever longer holders, two at a time. The figure
// changes how pairs are found, never which ones are.
std::uint32_t rareHolding(std::size_t lists) {
    constexpr std::size_t kFewest = 64;
    constexpr std::size_t kListsEach = 512;
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(lists / kListsEach, kFewest, UINT32_MAX));
}

// The statements of the distinct lists as tokens: a token is a statement and
// which of its repeats in a list it is (the second "RETURN" of a program is
// another token than its first), so that sets of tokens count repeats, and
// two lists have as many tokens in common as statements. Tokens are
// numbered from the rarest statement to the most common, and each knows the
// lists that hold it.
class Tokens {
public:
    // `lists` are the statements numbered (equal statements alike, from 0 to
    // below the size of `holding`), each list's repeats of a statement
    // together; `holding` tells of each statement how many lists hold it,
    // `repeats` how many more times than once one list holds it at most (none
    // past its end).
    // Built in `parts` parts at once.
    Tokens(std::span<const std::span<const std::uint32_t>> lists, std::span<const std::uint32_t> holding,
           std::span<const std::uint32_t> repeats, std::size_t parts);

    std::size_t count() const { return count_; }
    // Where the list's tokens start among all lists' tokens.
    std::size_t startOf(std::size_t list) const { return start_[list]; }
    // The list's tokens, ascending: from the rarest.
    std::span<const std::uint32_t> of(std::size_t list) const {
        return std::span(tokens_).subspan(start_[list], start_[list + 1] - start_[list]);
    }
    // Asks for where the token's holders lie to be fetched, ahead of need.
    void prefetchWhere(std::uint32_t token) const { __builtin_prefetch(&holdersStart_[token]); }
    // True for a token whose statement at most rareHolding() lists hold:
    // the tokens below some number.
    bool rare(std::uint32_t token) const { return token < rareEnd_; }
    // Writes down the lists that hold each token that `walked` marks: the
    // search walks the holders of few tokens, and most of the holdings are
    // of common tokens that it never walks.
    void indexHolders(const std::vector<char>& walked);
    // The lists that hold the token, ascending; none for a token not walked.
    std::span<const std::uint32_t> holders(std::uint32_t token) const {
        return std::span(holders_).subspan(holdersStart_[token], holdersStart_[token + 1] - holdersStart_[token]);
    }

private:
    LargeArray<std::uint32_t> tokens_;
    std::vector<std::size_t> start_;  // of each list's tokens, and their end
    std::size_t count_ = 0;
    LargeArray<std::uint32_t> holders_;
    LargeArray<std::size_t> holdersStart_;  // of each token's holders, and their end
    std::uint32_t rareEnd_ = 0;
    // Until the holders are written down: the parts the lists were counted
    // in, and how many of each part's lists hold each token.
    std::vector<std::size_t> bounds_;
    std::vector<LargeArray<std::size_t>> holdingsOf_;
};

// The statements met, each with an entry number. Open addressing: the
// fingerprints are hashes already. Filled up to three quarters: in a
// collection of thousands of images the table outgrows the caches, and a
// smaller one misses them less at the cost of a few more slots probed.
//
// Several threads may number statements at once: a slot is claimed by
// writing its fingerprint with a compare-and-swap, and its entry follows.
// The table grows while no thread numbers: a thread makes sure beforehand
// that the room it may take is there, counting what the others may take.
class StatementTable {
public:
    explicit StatementTable(std::size_t expected) { grow(std::bit_ceil(std::max<std::size_t>(expected * 2, 1024))); }

    // The entries of `fingerprints`, in their order, into `entries`.
    void number(std::span<const std::uint64_t> fingerprints, std::span<std::uint32_t> entries) {
        const std::size_t most = fingerprints.size();
        std::shared_lock numbering(resizing_);
        // The room this call may take; the table grows first if it lacks it.
        while (4 * (entryCount_.load() + inFlight_.fetch_add(most) + most) > 3 * slots_.size()) {
            inFlight_.fetch_sub(most);
            numbering.unlock();
            {
                const std::unique_lock growing(resizing_);
                while (4 * (entryCount_.load() + most) > 3 * slots_.size()) grow(slots_.size() * 2);
            }
            numbering.lock();
        }
        // The statements' slots lie anywhere in the table: each is fetched
        // statements ahead of its lookup, far enough for a table that the
        // caches no longer hold.
        constexpr std::size_t kAhead = 32;
        for (std::size_t k = 0; k < std::min(kAhead, most); ++k) prefetch(fingerprints[k]);
        for (std::size_t k = 0; k < most; ++k) {
            if (k + kAhead < most) prefetch(fingerprints[k + kAhead]);
            entries[k] = entry(fingerprints[k]);
        }
        inFlight_.fetch_sub(most);
    }
    // Once no thread numbers any more.
    std::size_t entryCount() const { return entryCount_.load(); }

private:
    static constexpr std::uint64_t kEmpty = 0;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Slot {
        std::uint64_t key = kEmpty;
        std::uint32_t entry = kNone;
    };

    void prefetch(std::uint64_t fingerprint) const { __builtin_prefetch(&slots_[fingerprint & mask_]); }

    // The statement's entry, a new one when it was not met before.
    std::uint32_t entry(std::uint64_t fingerprint) {
        if (fingerprint == kEmpty) {
            const std::lock_guard lock(emptyMutex_);
            if (emptyEntry_ == kNone) emptyEntry_ = newEntry();
            return emptyEntry_;
        }
        for (std::size_t at = fingerprint & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            std::atomic_ref key(slot.key);
            std::uint64_t held = key.load(std::memory_order_acquire);
            if (held == kEmpty && key.compare_exchange_strong(held, fingerprint, std::memory_order_acq_rel)) {
                const std::uint32_t entry = newEntry();
                std::atomic_ref(slot.entry).store(entry, std::memory_order_release);
                return entry;
            }
            if (held == fingerprint) {
                // Claimed by another thread, which is about to write its entry.
                std::atomic_ref entry(slot.entry);
                std::uint32_t known = entry.load(std::memory_order_acquire);
                while (known == kNone) known = entry.load(std::memory_order_acquire);
                return known;
            }
        }
    }

    std::uint32_t newEntry() { return static_cast<std::uint32_t>(entryCount_.fetch_add(1, std::memory_order_relaxed)); }

    void grow(std::size_t count) {
        LargeArray<Slot> slots(count);
        const std::size_t mask = count - 1;
        for (const Slot& old : slots_) {
            if (old.key == kEmpty) continue;
            std::size_t at = old.key & mask;
            while (slots[at].key != kEmpty) at = (at + 1) & mask;
            slots[at] = old;
        }
        slots_ = std::move(slots);
        mask_ = mask;
    }

    std::shared_mutex resizing_;
    LargeArray<Slot> slots_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> entryCount_ = 0;
    std::atomic<std::size_t> inFlight_ = 0;  // statements being numbered, each maybe a new entry
    std::mutex emptyMutex_;
    std::uint32_t emptyEntry_ = kNone;
};

// The distinct lists by a hash of their statements. Open addressing: the
// hashes are hashes already; lists with equal hashes each take a slot.
class ListsByHash {
public:
    ListsByHash() : slots_(1024) {}

    void add(std::uint64_t hash, std::uint32_t list) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        place(slots_, {hash, list});
        ++count_;
    }
    // Calls `each(list)` for each list added with the hash.
    template <typename Each>
    void each(std::uint64_t hash, const Each& each) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at].list != kNone; at = (at + 1) & mask) {
            if (slots_[at].hash == hash) each(slots_[at].list);
        }
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t list = kNone;
    };

    static void place(std::vector<Slot>& slots, Slot slot) {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = slot.hash & mask;
        while (slots[at].list != kNone) at = (at + 1) & mask;
        slots[at] = slot;
    }
    void grow() {
        std::vector<Slot> slots(slots_.size() * 2);
        for (const Slot& slot : slots_) {
            if (slot.list != kNone) place(slots, slot);
        }
        slots_ = std::move(slots);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

Tokens::Tokens(std::span<const std::span<const std::uint32_t>> lists, std::span<const std::uint32_t> holding,
               std::span<const std::uint32_t> repeats, std::size_t parts)
    : start_{0} {
    const std::size_t entryCount = holding.size();
    for (const auto& list : lists) start_.push_back(start_.back() + list.size());
    tokens_.resize(start_.back());
    const std::vector<std::size_t> bounds =
        balancedBounds(lists.size(), parts, [&](std::size_t list) { return start_[list]; });
    parts = bounds.size() - 1;
    // Calls `each(v, k, repeat)` for each statement of the part's lists: its
    // list, its place there, and which of the list's repeats of it it is.
    const auto eachStatement = [&](std::size_t begin, std::size_t end, const auto& each) {
        for (std::size_t v = begin; v < end; ++v) {
            const auto list = lists[v];
            for (std::size_t k = 0, repeat = 0; k < list.size(); ++k) {
                repeat = k > 0 && list[k] == list[k - 1] ? repeat + 1 : 0;
                each(v, k, static_cast<std::uint32_t>(repeat));
            }
        }
    };

    // Tokens are numbered from the rarest statement to the most common (by
    // holding, then by entry), an entry's repeats one after the other: each
    // list's tokens in ascending order are then its rarest first. A list's
    // tenth "RETURN" is as common as its first, else the tokens that pairs
    // are found by would be the ones that all longer lists share.
    std::vector<std::size_t> holdingStart(lists.size() + 2, 0);
    for (std::size_t entry = 0; entry < entryCount; ++entry) ++holdingStart[holding[entry] + 1];
    std::partial_sum(holdingStart.begin(), holdingStart.end(), holdingStart.begin());
    std::vector<std::uint32_t> byHolding(entryCount);
    for (std::size_t entry = 0; entry < entryCount; ++entry) {
        byHolding[holdingStart[holding[entry]]++] = static_cast<std::uint32_t>(entry);
    }
    std::vector<std::uint32_t> first(entryCount);
    const std::uint32_t rareAtMost = rareHolding(lists.size());
    for (const std::uint32_t entry : byHolding) {
        first[entry] = static_cast<std::uint32_t>(count_);
        count_ += (entry < repeats.size() ? repeats[entry] : 0) + 1;
        if (holding[entry] <= rareAtMost) rareEnd_ = static_cast<std::uint32_t>(count_);
    }

    // Each part counts its lists' holdings of each token, then writes them
    // where its counts say: the parts' holders follow one another, so that
    // each token's holders come in ascending order.
    std::vector<LargeArray<std::size_t>> nextOf(parts);
    runParts(bounds, [&](std::size_t part, std::size_t begin, std::size_t end) {
        LargeArray<std::size_t>& count = nextOf[part];
        count.assign(count_, 0);
        eachStatement(begin, end, [&](std::size_t v, std::size_t k, std::uint32_t repeat) {
            const std::uint32_t token = first[lists[v][k]] + repeat;
            tokens_[start_[v] + k] = token;
            ++count[token];
        });
        // Unordered lists of tens of tokens, each below count_.
        RadixSorter sorter(count_);
        for (std::size_t v = begin; v < end; ++v) {
            sorter.sort(std::span(tokens_).subspan(start_[v], start_[v + 1] - start_[v]));
        }
    });
    bounds_ = bounds;
    holdingsOf_ = std::move(nextOf);
}

void Tokens::indexHolders(const std::vector<char>& walked) {
    const std::size_t parts = holdingsOf_.size();
    holdersStart_.resize(count_ + 1);
    std::size_t at = 0;
    for (std::size_t token = 0; token < count_; ++token) {
        holdersStart_[token] = at;
        if (!walked[token]) continue;
        for (std::size_t part = 0; part < parts; ++part) at += std::exchange(holdingsOf_[part][token], at);
    }
    holdersStart_.back() = at;
    holders_.resize(at);
    runParts(bounds_, [&](std::size_t part, std::size_t begin, std::size_t end) {
        LargeArray<std::size_t>& next = holdingsOf_[part];
        for (std::size_t v = begin; v < end; ++v) {
            for (std::uint32_t token : of(v)) {
                if (walked[token]) holders_[next[token]++] = static_cast<std::uint32_t>(v);
            }
        }
    });
    holdingsOf_ = {};
}

// A list's tokens as bits, each token on a bit of its own hash: a bit of
// one list's that the other's lacks is a token that the other lacks, so
// that the bits tell of most pairs that they are no versions without
// reading their statements.
class alignas(64) TokenBits {
public:
    static constexpr std::size_t kWords = 8;

    TokenBits() = default;
    explicit TokenBits(std::span<const std::uint32_t> tokens) {
        for (std::uint32_t token : tokens) {
            const std::size_t bit = bitOf(token);
            words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    // How many bits of `a` are not set in `b`: how many of a's list's
    // tokens b's list lacks, at least.
    using LackCounter = std::size_t (*)(const TokenBits& a, const TokenBits& b);

    // The processor's own bit count where it has one; else a count that
    // calls into the compiler's library for each word.
    static LackCounter lackCounter() { return __builtin_cpu_supports("popcnt") ? &lackedWithPopcnt : &lacked; }

private:
    static std::size_t bitOf(std::uint32_t token) {
        return static_cast<std::size_t>((token * 0x9E3779B97F4A7C15ULL) >> (64 - 9));
    }

    static std::size_t lacked(const TokenBits& a, const TokenBits& b) {
        std::size_t count = 0;
        for (std::size_t k = 0; k < kWords; ++k) count += static_cast<std::size_t>(std::popcount(a.words_[k] & ~b.words_[k]));
        return count;
    }
    [[gnu::target("popcnt")]] static std::size_t lackedWithPopcnt(const TokenBits& a, const TokenBits& b) {
        std::size_t count = 0;
        for (std::size_t k = 0; k < kWords; ++k) {
            count += static_cast<std::size_t>(__builtin_popcountll(a.words_[k] & ~b.words_[k]));
        }
        return count;
    }

    std::array<std::uint64_t, kWords> words_{};
};

// True when two sorted lists have `needed` elements in common, repeats
// counted. Stops as soon as what is left of either can no longer make up
// the count.
bool haveInCommon(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::size_t needed) {
    std::size_t common = 0;
    for (std::size_t i = 0, j = 0; common < needed;) {
        if (common + std::min(a.size() - i, b.size() - j) < needed) return false;
        common += stepTogether(a, b, i, j);
    }
    return true;
}

// What a list of n statements looks for in the lists after it: with its
// tokens ordered from the rarest statement in the collection to the most
// common, a list that has c in common with it holds one of its first
// n - c + 1 tokens, and two of its first n - c + 2 ("prefix filtering").
// A list of about the same size (up to n / T) has c at least the share T of
// the larger; one that contains it, of any size, the share (1 + T) / 2 of n.
struct Prefixes {
    Prefixes(std::size_t n, double threshold)
        : fewest(std::min(n, atLeast(threshold * static_cast<double>(n)))),
          similar(n - fewest + 1),
          contained(n >= kMinContainedStatements ? n - std::min(n, containedNeeded(n, threshold)) + 1 : 0),
          looked(std::min(n, similar + 1)),
          similarLargest(static_cast<double>(n) / threshold) {}

    std::size_t fewest;     // in common with a list of the same size
    std::size_t similar;    // tokens of which a version of about the same size holds one
    std::size_t contained;  // tokens of which a list that contains it holds one
    std::size_t looked;     // the first tokens that pairs are found by
    double similarLargest;
};

// Each list's first tokens, from the rarest, and how many of them are rare.
// Where one token in common would do, none counts as common.
class FirstTokens {
public:
    FirstTokens(const Tokens& tokens, std::size_t count, double threshold)
        : tokens_(tokens), looked_(count), rare_(count) {
        for (std::size_t v = 0; v < count; ++v) {
            const auto own = tokens.of(v);
            const Prefixes prefixes(own.size(), threshold);
            looked_[v] = static_cast<std::uint32_t>(prefixes.looked);
            const auto first = own.first(prefixes.looked);
            const auto common = std::ranges::partition_point(first, [&](std::uint32_t t) { return tokens.rare(t); });
            rare_[v] = static_cast<std::uint32_t>(prefixes.fewest < 2 ? first.size() : common - first.begin());
        }
    }

    std::span<const std::uint32_t> of(std::size_t list) const { return tokens_.of(list).first(looked_[list]); }
    // The rare ones come first.
    std::size_t rare(std::size_t list) const { return rare_[list]; }
    // The common ones among the first `contained` + 1 (Prefixes), of which a
    // list that contains this one and holds none of its rare ones holds two;
    // none when the rare ones are enough.
    std::span<const std::uint32_t> containedWindow(std::size_t list, std::size_t contained) const {
        const std::size_t rare = rare_[list];
        if (rare >= contained) return {};
        return of(list).first(std::min<std::size_t>(contained + 1, looked_[list])).subspan(rare);
    }

private:
    const Tokens& tokens_;
    std::vector<std::uint32_t> looked_;
    std::vector<std::uint32_t> rare_;
};

// By two common tokens among a list's first: the lists of about the same
// size whose first common tokens hold them both, ascending. Lists made of
// common statements share their common tokens with many others; two of them
// with few.
class CommonPairs {
public:
    CommonPairs(const FirstTokens& first, std::size_t count, std::size_t parts) {
        // Each list's pairs, made and sorted in parts; the parts' lists
        // follow one another, so that merging them keeps each pair's lists
        // ascending.
        std::vector<std::size_t> pairStart(count + 1, 0);
        for (std::size_t v = 0; v < count; ++v) {
            const std::size_t common = first.of(v).size() - first.rare(v);
            pairStart[v + 1] = pairStart[v] + common * (common - std::min<std::size_t>(common, 1)) / 2;
        }
        entries_.resize(pairStart.back());
        const auto byPair = [](const Entry& entry) { return std::pair(entry.key, entry.list); };
        const auto entryAt = [&](std::size_t list) {
            return entries_.begin() + static_cast<std::ptrdiff_t>(pairStart[list]);
        };
        const std::vector<std::size_t> bounds =
            balancedBounds(count, parts, [&](std::size_t list) { return pairStart[list]; });
        runParts(bounds, [&](std::size_t, std::size_t begin, std::size_t end) {
            auto at = entryAt(begin);
            for (std::size_t v = begin; v < end; ++v) {
                eachPair(first, v, [&](std::uint64_t key) { *at++ = {key, static_cast<std::uint32_t>(v)}; });
            }
            std::ranges::sort(entryAt(begin), at, {}, byPair);
        });
        for (std::size_t part = 2; part < bounds.size(); ++part) {
            std::ranges::inplace_merge(entries_.begin(), entryAt(bounds[part - 1]), entryAt(bounds[part]), {}, byPair);
        }
        // Where each pair's holders start, and each list's own entries.
        groupStart_.resize(entries_.size());
        ownStart_.assign(count + 1, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const bool first = i == 0 || entries_[i].key != entries_[i - 1].key;
            groupStart_[i] = first ? static_cast<std::uint32_t>(i) : groupStart_[i - 1];
            ++ownStart_[entries_[i].list + 1];
        }
        std::partial_sum(ownStart_.begin(), ownStart_.end(), ownStart_.begin());
        own_.resize(entries_.size());
        std::vector<std::size_t> next(ownStart_.begin(), ownStart_.end() - 1);
        for (std::size_t i = 0; i < entries_.size(); ++i) own_[next[entries_[i].list]++] = static_cast<std::uint32_t>(i);
    }

    // How many entries there are: each pair's first one is where what its
    // walks settle is kept.
    std::size_t entryCount() const { return entries_.size(); }

    // Calls `take` with the key of each pair of v's first common tokens
    // (ascending, so that the lower comes first).
    template <typename Take>
    static void eachPair(const FirstTokens& first, std::size_t v, const Take& take) {
        const auto tokens = first.of(v);
        for (std::size_t a = first.rare(v); a < tokens.size(); ++a) {
            for (std::size_t b = a + 1; b < tokens.size(); ++b) take(std::uint64_t{tokens[a]} << 32 | tokens[b]);
        }
    }

    // For each pair of v's: each list after v that holds it, while `each`
    // says to go on; skipped when they are all in v's family (`inFamily`),
    // as a token's holders are, which `settledFrom` (by entry) keeps.
    template <typename Each, typename InFamily>
    void after(std::uint32_t v, LargeArray<std::uint32_t>& settledFrom, const Each& each,
               const InFamily& inFamily) const {
        for (std::size_t k = ownStart_[v]; k < ownStart_[v + 1]; ++k) {
            const std::uint32_t at = own_[k];
            const std::uint32_t group = groupStart_[at];
            const std::uint32_t from = at + 1 - group;
            if (from > settledFrom[group]) continue;
            bool settled = true;
            for (std::size_t i = at + 1; i < entries_.size() && groupStart_[i] == group; ++i) {
                if (settled && !inFamily(entries_[i].list)) settled = false;
                if (!each(entries_[i].list)) {
                    settled = false;
                    break;
                }
            }
            if (settled) settledFrom[group] = std::min(settledFrom[group], from);
        }
    }

private:
    struct Entry {
        std::uint64_t key;
        std::uint32_t list;
    };
    LargeArray<Entry> entries_;  // by pair, then by list
    LargeArray<std::uint32_t> groupStart_;  // of each entry's pair
    std::vector<std::size_t> ownStart_;  // of each list's entries in own_
    LargeArray<std::uint32_t> own_;
};

// How many lists a thread of the search takes at a time, how many families,
// and how many members of families.
constexpr std::size_t kJoinChunk = 256;
constexpr std::size_t kFamilyChunk = 64;
constexpr std::size_t kMemberChunk = 1024;

// How many candidates ahead their bits and sizes are fetched.
constexpr std::size_t kBitsAhead = 4;

// Calls `each` with the lists from `first` on in both `fewer` and `more`
// (both ascending), in order: stepping through the fewer, leaping through
// the more by doubling steps, so that it costs about the fewer, however many
// more.
template <typename Each>
void heldByBoth(std::span<const std::uint32_t> fewer, std::span<const std::uint32_t> more, std::uint32_t first,
                const Each& each) {
    auto from = std::ranges::lower_bound(more, first);
    for (auto x = std::ranges::lower_bound(fewer, first); x != fewer.end() && from != more.end(); ++x) {
        std::size_t step = 1;
        auto to = from;
        while (to != more.end() && *to < *x) {
            from = to;
            to = static_cast<std::size_t>(more.end() - to) > step ? to + static_cast<std::ptrdiff_t>(step) : more.end();
            step *= 2;
        }
        from = std::lower_bound(from, to, *x);
        if (from != more.end() && *from == *x) each(*x);
    }
}

// Joins the lists (distinct, from the shortest) that are versions of each
// other. Each list looks for the lists after it, by its first tokens. The
// first token in common is rare: the list meets the others through the
// token's holders, few by its being rare. Or it is common, and so are all
// tokens after it: the two lists then hold two of the common tokens among
// both their first tokens (those of a version of about the same size), or
// among the smaller one's first (of a list that contains it, which may hold
// them anywhere). Lists made mostly of common statements are few, and only
// for containing ones do they count through the long holders of a common
// token.
DisjointSets joinVersions(std::size_t lists, Tokens& tokens, double threshold, std::size_t parts,
                          FamilySearchCost& cost) {
    const auto count = static_cast<std::uint32_t>(lists);
    const FirstTokens first(tokens, count, threshold);
    // The tokens whose holders are walked: the rare ones, and the common
    // ones among the first of a list that a larger one may contain.
    std::vector<char> walkedTokens(tokens.count(), 0);
    for (std::uint32_t token = 0; token < tokens.count() && tokens.rare(token); ++token) walkedTokens[token] = 1;
    for (std::uint32_t v = 0; v < count; ++v) {
        const std::size_t contained = Prefixes(tokens.of(v).size(), threshold).contained;
        for (const std::uint32_t token : first.containedWindow(v, contained)) walkedTokens[token] = 1;
    }
    tokens.indexHolders(walkedTokens);
    CommonPairs pairs(first, count, parts);
    std::vector<TokenBits> bits(count);
    const TokenBits::LackCounter countLacked = TokenBits::lackCounter();
    runParts(balancedBounds(count, parts, [&](std::size_t list) { return tokens.startOf(list); }),
             [&](std::size_t, std::size_t begin, std::size_t end) {
                 for (std::size_t v = begin; v < end; ++v) bits[v] = TokenBits(tokens.of(v));
             });

    // Each list's size, compact: the lists are ordered by it, shortest first.
    std::vector<std::uint32_t> sizes(count);
    for (std::uint32_t v = 0; v < count; ++v) sizes[v] = static_cast<std::uint32_t>(tokens.of(v).size());
    std::vector<std::uint32_t> similarNeeded(count == 0 ? 1 : sizes.back() + 1);
    for (std::size_t m = 0; m < similarNeeded.size(); ++m) {
        similarNeeded[m] = static_cast<std::uint32_t>(atLeast(threshold * static_cast<double>(m)));
    }

    // The lists are looked at in parts, each on a thread of its own that
    // takes the next run of lists as it finishes one (the cost of a list
    // varies too much to cut them beforehand), and joins the versions it
    // finds into families of its own; the families of all parts are joined
    // at the end. A part skips a pair that its own families hold already,
    // never one they don't. What a part keeps from one run to the next:
    struct PartState {
        DisjointSets joined{0};
        FamilySearchCost cost;
        // The first list larger than v's versions of about the same size:
        // it only moves on as v grows.
        std::uint32_t similarEnd = 0;
        std::vector<std::uint32_t> met;  // v + 1 once a list was met by v
        std::vector<std::uint32_t> candidates;
        // By token: the position in its holders from which on every holder
        // is in one family. A list there or later finds nothing new through
        // the token, and skips it: versions of a program copied onto many
        // disks would otherwise walk each other's holders, every pair of
        // them.
        LargeArray<std::uint32_t> settledFrom;
        LargeArray<std::uint32_t> pairSettledFrom;  // as for tokens, by pair
    };
    std::vector<PartState> stateIn(std::max<std::size_t>(parts, 1));
    runChunks(count, parts, kJoinChunk, [&](std::size_t part, std::size_t begin, std::size_t end) {
        PartState& state = stateIn[part];
        if (state.met.empty()) {
            state.joined = DisjointSets(count);
            state.met.assign(count, 0);
            state.settledFrom.assign(tokens.count(), UINT32_MAX);
            state.pairSettledFrom.assign(pairs.entryCount(), UINT32_MAX);
        }
        DisjointSets& joined = state.joined;
        FamilySearchCost& cost = state.cost;
        std::uint32_t& similarEnd = state.similarEnd;
        std::vector<std::uint32_t>& met = state.met;
        std::vector<std::uint32_t>& candidates = state.candidates;
        LargeArray<std::uint32_t>& settledFrom = state.settledFrom;
        LargeArray<std::uint32_t>& pairSettledFrom = state.pairSettledFrom;

        for (auto v = static_cast<std::uint32_t>(begin); v < end; ++v) {
            const std::size_t n = sizes[v];
            const std::uint32_t stamp = v + 1;
            const Prefixes prefixes(n, threshold);
            const auto own = first.of(v);
            const std::size_t rare = first.rare(v);
            const CommonNeeded needed(n, threshold, similarNeeded);
            while (similarEnd < count && static_cast<double>(sizes[similarEnd]) <= prefixes.similarLargest) {
                ++similarEnd;
            }
            // v's family: no pair joins before the candidates are counted.
            std::size_t family = joined.find(v);

            candidates.clear();
            const auto meet = [&](std::uint32_t w) {
                if (met[w] != stamp) {
                    met[w] = stamp;
                    candidates.push_back(w);
                }
            };
            // Walks the holders of the token at `position` after v, up to the
            // sizes it may pair with; `each` takes each one.
            const auto walk = [&](std::size_t position, bool containing, const auto& each) {
                const std::uint32_t token = own[position];
                const auto holders = tokens.holders(token);
                const auto after = std::ranges::upper_bound(holders, v);
                const auto from = static_cast<std::uint32_t>(after - holders.begin());
                if (from > settledFrom[token]) return;
                bool settled = true;  // every holder after v is in its family
                for (auto holder = after; holder != holders.end(); ++holder) {
                    const std::uint32_t w = *holder;
                    if (!containing && w >= similarEnd) {
                        settled = false;
                        break;
                    }
                    if (settled && joined.find(w) != family) settled = false;
                    each(w);
                }
                if (settled) settledFrom[token] = std::min(settledFrom[token], from);
            };
            // One at a time: the rare tokens. Their holders lie anywhere in
            // memory: where each one's start is fetched for all of them at
            // once, then the holders themselves, then they are walked.
            const std::size_t walked = std::min(rare, prefixes.similar);
            for (std::size_t position = 0; position < walked; ++position) {
                tokens.prefetchWhere(own[position]);
                __builtin_prefetch(&settledFrom[own[position]]);
            }
            for (std::size_t position = 0; position < walked; ++position) {
                __builtin_prefetch(tokens.holders(own[position]).data());
            }
            for (std::size_t position = 0; position < walked; ++position) {
                walk(position, position < prefixes.contained, meet);
            }
            // In twos: the common ones, of versions of about the same size.
            pairs.after(
                v, pairSettledFrom,
                [&](std::uint32_t w) {
                    if (w >= similarEnd) return false;
                    meet(w);
                    return true;
                },
                [&](std::uint32_t w) { return joined.find(w) == family; });
            // And of lists that contain v: those that hold two of them, each
            // pair's holders met by stepping through the fewer and leaping
            // through the more. A list smaller than where containing v stops
            // making it a version of about the same size was met as one.
            if (const auto window = first.containedWindow(v, prefixes.contained); !window.empty()) {
                const auto containing = std::lower_bound(sizes.begin() + v + 1, sizes.end(), needed.containedFrom());
                const auto from = static_cast<std::uint32_t>(containing - sizes.begin());
                for (std::size_t a = 0; a < window.size() && from < count; ++a) {
                    for (std::size_t b = a + 1; b < window.size(); ++b) {
                        const auto x = tokens.holders(window[a]);
                        const auto y = tokens.holders(window[b]);
                        x.size() <= y.size() ? heldByBoth(x, y, from, meet) : heldByBoth(y, x, from, meet);
                    }
                }
            }

            for (std::size_t k = 0; k < candidates.size(); ++k) {
                // The bits of a candidate a few ahead are fetched while this one
                // is weighed: they lie anywhere in memory.
                if (k + kBitsAhead < candidates.size()) {
                    __builtin_prefetch(&bits[candidates[k + kBitsAhead]]);
                    __builtin_prefetch(&sizes[candidates[k + kBitsAhead]]);
                }
                const std::uint32_t w = candidates[k];
                const std::size_t m = sizes[w];
                const std::size_t common = needed(m);
                // The bits drop most first; a pair already in one family needs no
                // count: versions of a program copied onto many disks would
                // otherwise count every pair of them.
                if (countLacked(bits[v], bits[w]) > n - common || countLacked(bits[w], bits[v]) > m - common) continue;
                if (joined.find(w) == family) continue;
                ++cost.candidatePairs;
                if (haveInCommon(tokens.of(v), tokens.of(w), common)) {
                    ++cost.joinedPairs;
                    joined.join(v, w);
                    family = joined.find(v);
                }
            }
        }
    });
    DisjointSets joined(count);
    for (PartState& state : stateIn) {
        if (state.met.empty()) continue;  // took no run
        for (std::uint32_t v = 0; v < count; ++v) joined.join(v, state.joined.find(v));
        cost.candidatePairs += state.cost.candidatePairs;
        cost.joinedPairs += state.cost.joinedPairs;
    }
    return joined;
}

}  // namespace

std::vector<ProgramFamily> programFamilies(std::span<const ProgramStatements> programs, double threshold,
                                           FamilySearchCost* cost, std::size_t jobs) {
    VersionSearch search;
    for (const ProgramStatements& program : programs) search.add(program.place, program.statements);
    return search.families(threshold, cost, jobs);
}

struct VersionSearch::Programs {
    static constexpr std::uint32_t kNoList = UINT32_MAX;

    std::deque<FilePlace> places;  // which never move as more come
    std::vector<std::uint32_t> listOf;  // of each program, kNoList for one without statements
    StatementTable table{std::size_t{1} << 16};
    // The distinct lists of statements' entries, each in the order of its
    // fingerprints (so that equal lists are equal, and repeats come
    // together), in blocks that are filled in turn and never move: an array
    // that grew by copying itself would touch twice the memory it ends with.
    std::vector<LargeArray<std::uint32_t>> blocks;
    std::vector<std::span<const std::uint32_t>> lists;
    ListsByHash byHash;
    // Of each entry, how many distinct lists hold it, and how many more
    // times than once one list holds it at most (none past their ends).
    std::vector<std::uint32_t> holding;
    std::vector<std::uint32_t> repeats;

    // Room for n more entries in the last block, a new one if need be.
    LargeArray<std::uint32_t>& blockFor(std::size_t n) {
        if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < n) {
            blocks.emplace_back().reserve(std::max(n, kBlockEntries));
        }
        return blocks.back();
    }
    static constexpr std::size_t kBlockEntries = std::size_t{1} << 20;

    // The list equal to `entries` met before, if any.
    std::optional<std::uint32_t> known(std::uint64_t hash, std::span<const std::uint32_t> entries) const {
        std::optional<std::uint32_t> same;
        byHash.each(hash, [&](std::uint32_t list) {
            if (!same && std::ranges::equal(lists[list], entries)) same = list;
        });
        return same;
    }

    // Counts a new distinct list's holdings and repeats.
    void count(std::span<const std::uint32_t> entries) {
        // Entries are numbered on other threads meanwhile: the counts grow
        // as far as the largest one met, by doubling.
        const std::uint32_t largest = *std::ranges::max_element(entries);
        if (holding.size() <= largest) {
            const std::size_t size = std::max<std::size_t>(largest + 1, 2 * holding.size());
            holding.resize(size, 0);
            repeats.resize(size, 0);
        }
        for (std::size_t k = 0, repeat = 0; k < entries.size(); ++k) {
            repeat = k > 0 && entries[k] == entries[k - 1] ? repeat + 1 : 0;
            if (repeat == 0) {
                ++holding[entries[k]];
            } else {
                repeats[entries[k]] = std::max(repeats[entries[k]], static_cast<std::uint32_t>(repeat));
            }
        }
    }
};

VersionSearch::VersionSearch() : programs_(std::make_unique<Programs>()) {}
VersionSearch::~VersionSearch() = default;
VersionSearch::VersionSearch(VersionSearch&&) noexcept = default;
VersionSearch& VersionSearch::operator=(VersionSearch&&) noexcept = default;

NumberedStatements VersionSearch::number(std::span<const std::uint64_t> statements, std::span<const std::size_t> counts) {
    NumberedStatements numbered;
    numbered.starts.reserve(counts.size() + 1);
    numbered.starts.push_back(0);
    for (const std::size_t count : counts) numbered.starts.push_back(numbered.starts.back() + count);
    if (numbered.starts.back() != statements.size()) {
        throw std::invalid_argument("the programs' counts do not add up to their statements");
    }
    // Each program's fingerprints sorted: as they come when they come
    // sorted, else a copy of all.
    std::span<const std::uint64_t> sorted = statements;
    std::vector<std::uint64_t> copy;
    for (std::size_t p = 0; p < counts.size(); ++p) {
        const auto list = statements.subspan(numbered.starts[p], counts[p]);
        if (std::ranges::is_sorted(list)) continue;
        if (copy.empty()) copy.assign(statements.begin(), statements.end());
        std::ranges::sort(std::span(copy).subspan(numbered.starts[p], counts[p]));
    }
    if (!copy.empty()) sorted = copy;
    numbered.hashes.resize(counts.size(), 0);
    for (std::size_t p = 0; p < counts.size(); ++p) {
        for (const std::uint64_t fingerprint : sorted.subspan(numbered.starts[p], counts[p])) {
            numbered.hashes[p] = std::rotl(numbered.hashes[p], 17) ^ (fingerprint * 0x9E3779B97F4A7C15ULL);
        }
    }
    numbered.entries.resize(sorted.size());
    programs_->table.number(sorted, numbered.entries);
    return numbered;
}

void VersionSearch::add(FilePlace place, const NumberedStatements& numbered, std::size_t program) {
    Programs& programs = *programs_;
    programs.places.push_back(std::move(place));
    programs.listOf.push_back(Programs::kNoList);
    const std::span<const std::uint32_t> entries = numbered.of(program);
    if (entries.empty()) return;
    const std::uint64_t hash = numbered.hashes[program];
    // A copy of a list met before is that list: the search looks at each
    // distinct list once, and counts how many of them hold a statement.
    if (const std::optional<std::uint32_t> same = programs.known(hash, entries)) {
        programs.listOf.back() = *same;
        return;
    }
    LargeArray<std::uint32_t>& block = programs.blockFor(entries.size());
    const std::size_t start = block.size();
    block.insert(block.end(), entries.begin(), entries.end());
    const auto distinct = static_cast<std::uint32_t>(programs.lists.size());
    programs.listOf.back() = distinct;
    programs.lists.push_back(std::span<const std::uint32_t>(block).subspan(start));
    programs.byHash.add(hash, distinct);
    programs.count(entries);
}

void VersionSearch::add(FilePlace place, std::span<const std::uint64_t> statements) {
    const std::size_t count = statements.size();
    add(std::move(place), number(statements, std::span(&count, 1)), 0);
}

std::vector<ProgramFamily> VersionSearch::families(double threshold, FamilySearchCost* cost, std::size_t jobs) const {
    const Programs& programs = *programs_;
    const std::deque<FilePlace>& places = programs.places;
    FamilySearchCost spent;
    spent.distinct = programs.lists.size();
    // The distinct lists from the shortest, in the order first met: counted
    // out by size.
    std::size_t longest = 0;
    for (const auto& list : programs.lists) longest = std::max(longest, list.size());
    std::vector<std::size_t> sizeStart(longest + 2, 0);
    for (const auto& list : programs.lists) ++sizeStart[list.size() + 1];
    std::partial_sum(sizeStart.begin(), sizeStart.end(), sizeStart.begin());
    std::vector<std::uint32_t> bySize(programs.lists.size());
    for (std::uint32_t list = 0; list < programs.lists.size(); ++list) {
        bySize[sizeStart[programs.lists[list].size()]++] = list;
    }
    std::vector<std::span<const std::uint32_t>> distinct;
    distinct.reserve(bySize.size());
    std::vector<std::uint32_t> placeOf(bySize.size());  // of each list among the distinct ones
    for (const std::uint32_t list : bySize) {
        placeOf[list] = static_cast<std::uint32_t>(distinct.size());
        distinct.push_back(programs.lists[list]);
    }
    // The programs with statements, and the distinct list of each.
    std::vector<std::size_t> order;
    std::vector<std::size_t> variantOf(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (programs.listOf[i] == Programs::kNoList) continue;
        order.push_back(i);
        variantOf[i] = placeOf[programs.listOf[i]];
    }
    spent.programs = order.size();

    // An entry past those counted was numbered for no program added: no list holds it.
    std::vector<std::uint32_t> holding = programs.holding;
    holding.resize(programs.table.entryCount(), 0);
    Tokens tokens(distinct, holding, programs.repeats, jobs);
    DisjointSets joined = joinVersions(distinct.size(), tokens, threshold, jobs, spent);
    // A program's statements as tokens: those of its distinct list.
    const auto tokensOf = [&](std::size_t i) { return tokens.of(variantOf[i]); };

    // The programs of each family of two or more, by family, then by place:
    // sorted in parts at once, and the parts merged. A program copied onto
    // thousands of disks makes a family of tens of thousands.
    std::vector<std::size_t> familySize(distinct.size(), 0);
    for (std::size_t i : order) ++familySize[joined.find(variantOf[i])];
    std::vector<std::pair<std::size_t, std::size_t>> byFamily;
    for (std::size_t i : order) {
        const std::size_t family = joined.find(variantOf[i]);
        if (familySize[family] >= 2) byFamily.emplace_back(family, i);
    }
    const auto familyThenPlace = [&](const std::pair<std::size_t, std::size_t>& a,
                                     const std::pair<std::size_t, std::size_t>& b) {
        if (a.first != b.first) return a.first < b.first;
        if (const auto order = places[a.second] <=> places[b.second]; order != 0) return order < 0;
        return a.second < b.second;
    };
    const std::vector<std::size_t> sortBounds =
        balancedBounds(byFamily.size(), jobs, [](std::size_t k) { return k; });
    runParts(sortBounds, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::sort(byFamily.begin() + static_cast<std::ptrdiff_t>(begin),
                  byFamily.begin() + static_cast<std::ptrdiff_t>(end), familyThenPlace);
    });
    for (std::size_t part = 2; part < sortBounds.size(); ++part) {
        std::inplace_merge(byFamily.begin(), byFamily.begin() + static_cast<std::ptrdiff_t>(sortBounds[part - 1]),
                           byFamily.begin() + static_cast<std::ptrdiff_t>(sortBounds[part]), familyThenPlace);
    }
    std::vector<std::size_t> familyStart;  // of each family in byFamily, and their end
    for (std::size_t k = 0; k < byFamily.size(); ++k) {
        if (k == 0 || byFamily[k].first != byFamily[k - 1].first) familyStart.push_back(k);
    }
    familyStart.push_back(byFamily.size());
    const std::size_t familyCount = familyStart.size() - 1;

    // Each family's largest member (the most statements; of equal ones the
    // first place), and each member's similarity to it, on `jobs` threads
    // that take runs of families, or of members, as they finish one.
    std::vector<std::size_t> largestOf(familyCount);
    std::vector<std::uint32_t> familyAt(byFamily.size());  // of each member, by its position in byFamily
    runChunks(familyCount, jobs, kFamilyChunk, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            std::size_t largest = byFamily[familyStart[f]].second;
            for (std::size_t k = familyStart[f]; k < familyStart[f + 1]; ++k) {
                // In place order already: only a larger one takes over.
                if (tokensOf(byFamily[k].second).size() > tokensOf(largest).size()) largest = byFamily[k].second;
                familyAt[k] = static_cast<std::uint32_t>(f);
            }
            largestOf[f] = largest;
        }
    });
    std::vector<FamilyMember> members(byFamily.size());
    runChunks(byFamily.size(), jobs, kMemberChunk, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = byFamily[k].second;
            const std::size_t largest = largestOf[familyAt[k]];
            const std::size_t common = commonCount(tokensOf(i), tokensOf(largest));
            members[k] = {places[i], tokensOf(i).size(), share(common, tokensOf(i).size(), tokensOf(largest).size())};
        }
    });
    // The largest first, then the others by place.
    std::vector<ProgramFamily> families(familyCount);
    runChunks(familyCount, jobs, kFamilyChunk, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            std::vector<FamilyMember>& result = families[f].members;
            result.reserve(familyStart[f + 1] - familyStart[f]);
            for (std::size_t k = familyStart[f]; k < familyStart[f + 1]; ++k) {
                if (byFamily[k].second == largestOf[f]) result.insert(result.begin(), std::move(members[k]));
                else result.push_back(std::move(members[k]));
            }
        }
    });
    std::ranges::sort(families, {}, [](const ProgramFamily& family) { return family.members.front().place; });
    if (cost != nullptr) *cost = spent;
    return families;
}
