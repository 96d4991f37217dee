/*
 * Finds duplicates in a collection in two ways. exactGroups sorts keyed files by key, then by
 * place, and cuts each run of equal keys into a group. It flags groups whose names differ and
 * orders the groups by their first members. imageDuplicates sorts images by path and joins them
 * into copy sets, through disjoint sets, when they have the same bytes digest or the same
 * non-empty known file set. Then, for each comparable image, it tests for containment only the
 * images that hold its rarest digest, leaving out its own copies.
 */
#include "analysis/duplicateGroups.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "analysis/DisjointSets.h"

std::vector<FileGroup> exactGroups(std::vector<KeyedFile> files) {
    std::ranges::sort(files, [](const KeyedFile& a, const KeyedFile& b) {
        // Ordering by place within a key leaves each group's members sorted, so a group's front()
        // is its least place.
        return a.key != b.key ? a.key < b.key : a.place < b.place;
    });
    std::vector<FileGroup> groups;
    for (std::size_t begin = 0, end = 0; begin < files.size(); begin = end) {
        while (end < files.size() && files[end].key == files[begin].key) ++end;
        // A key that only one file has makes no group.
        if (end - begin < 2) continue;
        FileGroup group;
        group.key = files[begin].key;
        for (std::size_t i = begin; i < end; ++i) {
            group.differentNames = group.differentNames || files[i].place.name != files[begin].place.name;
        }
        for (std::size_t i = begin; i < end; ++i) group.members.push_back(std::move(files[i].place));
        groups.push_back(std::move(group));
    }
    std::ranges::sort(groups, {}, [](const FileGroup& group) { return group.members.front(); });
    return groups;
}

namespace {

// An image's files as a sorted set, when they can be compared at all.
std::vector<std::string> fileSet(const ImageContents& image) {
    // An unknown image gets an empty set, which later steps treat as not comparable, just like an
    // image with no files.
    if (!image.filesKnown) return {};
    std::vector<std::string> files = image.files;
    std::ranges::sort(files);
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

}  // namespace

ImageDuplicates imageDuplicates(std::span<const ImageContents> given) {
    // By path, so that every list comes out sorted.
    std::vector<const ImageContents*> images;
    for (const ImageContents& image : given) images.push_back(&image);
    std::ranges::sort(images, {}, [](const ImageContents* image) { return image->path; });

    std::vector<std::vector<std::string>> sets;
    for (const ImageContents* image : images) sets.push_back(fileSet(*image));
    // Every digest an image holds, the known ones of an image with unknown
    // files too: such an image may still hold all of another's.
    std::vector<std::vector<std::string>> held;
    for (const ImageContents* image : images) {
        std::vector<std::string> files = image->files;
        std::ranges::sort(files);
        held.push_back(std::move(files));
    }

    DisjointSets copies(images.size());
    std::map<std::string, std::size_t> firstWithBytes;
    std::map<std::vector<std::string>, std::size_t> firstWithFiles;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // emplace keeps the first index seen for a digest, so each later image with the same bytes
        // joins that first one; for example, if images 0, 3 and 5 match, 3 and 5 both join 0.
        copies.join(i, firstWithBytes.emplace(images[i]->sha256, i).first->second);
        // Empty sets are skipped, so images with no files or unknown files never become copies by
        // their files.
        if (!sets[i].empty()) copies.join(i, firstWithFiles.emplace(sets[i], i).first->second);
    }

    ImageDuplicates found;
    std::map<std::size_t, std::vector<std::string>> copyLists;
    for (std::size_t i = 0; i < images.size(); ++i) copyLists[copies.find(i)].push_back(images[i]->path);
    for (auto& [first, paths] : copyLists) {
        if (paths.size() > 1) found.copies.push_back(std::move(paths));
    }

    // The images that hold each digest, in path order; an image whose files
    // are all in another holds its rarest one, so only those are tried.
    std::unordered_map<std::string_view, std::vector<std::size_t>> holders;
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t k = 0; k < held[i].size(); ++k) {
            // A repeated digest is skipped, so an image stands once in each holder list; images
            // are added in index order, so each list is ascending.
            if (k == 0 || held[i][k] != held[i][k - 1]) holders[held[i][k]].push_back(i);
        }
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (sets[i].empty()) continue;
        const std::vector<std::size_t>* rarest = nullptr;
        for (const std::string& digest : sets[i]) {
            // Every digest in sets[i] also comes from held[i], so at() always finds it.
            const std::vector<std::size_t>& list = holders.at(digest);
            if (rarest == nullptr || list.size() < rarest->size()) rarest = &list;
        }
        ImageContainment containment{images[i]->path, {}};
        // Any image that holds all of i's digests holds the rarest one too; i itself is among the
        // holders and is skipped below as its own copy.
        for (std::size_t j : *rarest) {
            if (copies.find(j) == copies.find(i)) continue;
            // Both ranges are sorted, and repeats in held[j] do no harm: sets[i]={a,b} is included
            // in held[j]={a,a,b,c}.
            if (std::ranges::includes(held[j], sets[i])) containment.in.push_back(images[j]->path);
        }
        if (!containment.in.empty()) found.contained.push_back(std::move(containment));
    }
    return found;
}
