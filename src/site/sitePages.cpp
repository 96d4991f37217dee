/*
 * Renders one disk image into the pages of a static site and gathers what the search data needs
 * from it. renderImage makes the image's index page, one page per platter, and for each catalog
 * file a page with its check, listing and hex dump; long dumps spill onto extra part pages, and
 * large downloads become files of their own. Every page is framed by pageStart and pageEnd, and
 * all text goes through appendPageText, which escapes markup and shows control bytes as pictures.
 * Each file's listing is moved out into a FileSummary only after its page is laid out.
 * renderCollectionPages then builds the collection index, the search page and the catalog links'
 * page from those summaries.
 */
#include "site/sitePages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <set>
#include <utility>

#include "site/lineReferences.h"
#include "site/pageNames.h"
#include "site/searchData.h"
#include "support/format.h"
#include "support/textutil.h"

namespace {

// A long hexadecimal dump goes onto pages of this many sectors each, so that
// no page of the site grows beyond about a megabyte.
constexpr std::size_t kDumpSectorsPerPage = 600;
// dumpParts counts line feeds, not headings, so it takes each sector to fill this many lines: a
// part is 600 × 17 = 10,200 lines.
constexpr std::size_t kDumpLinesPerSector = 17;
// A download of at most this many bytes goes inside its file's page.
constexpr std::size_t kInlineDownloadBytes = 256 * 1024;

// Used for the value of the double-quoted download attribute, where the file's own name may hold
// markup characters.
std::string attribute(std::string_view text) { return htmlEscape(text, true); }

// The entity that stands for a character markup would read, or none.
constexpr const char* entityOf(char32_t c) {
    // Only these four are replaced. An apostrophe passes as itself, so markup built in this file
    // always quotes attribute values with double quotes.
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        default: return nullptr;
    }
}

// The bytes that stand for themselves in page text: printable ASCII but for
// markup.
constexpr std::array<bool, 256> kPlainPageBytes = [] {
    // Built at compile time. Bytes 0x20 to 0x7E are true except &, <, > and ", while every control
    // byte, DEL and every byte from 0x80 up is false. The false bytes take the slow path that
    // decodes UTF-8 and draws controls.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = entityOf(static_cast<char32_t>(c)) == nullptr;
    return plain;
}();

// The relative way up from a page `depth` folders below the site's folder.
std::string rootFrom(int depth) {
    // Site pages sit at depth 0, an image's pages under img/FOLDER/ at depth 2, and file pages
    // under img/FOLDER/N/ at depth 3. For example, rootFrom(3) is "../../../". Every link is
    // relative, so the site works when opened from the file system.
    std::string up;
    for (int i = 0; i < depth; ++i) up += "../";
    return up;
}

// The same frame must go to both pageStart and pageEnd, so that the stylesheet and site.js paths
// agree with the page's depth.
struct PageFrame {
    std::string title;       // of this page
    int depth = 0;           // folders below the site's folder
    std::string crumbs;      // HTML of the way back, or empty
    bool script = false;     // the page's niceties need site.js
};

// The title reads "page · site", or only the site's title when the frame's title is empty, as on
// the collection index. The search form sends its text to search.html as the q parameter, and the
// skip link targets the main element that opens here.
std::string pageStart(const PageFrame& frame, const SiteOptions& options) {
    const std::string root = rootFrom(frame.depth);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        htmlEscape(frame.title) + (frame.title.empty() ? "" : " \u00B7 ") + htmlEscape(options.title) +
        "</title>\n<link rel=\"stylesheet\" href=\"" + root + "assets/site.css\">\n</head>\n<body>\n"
        "<a class=\"skip\" href=\"#main\">Skip to content</a>\n<header class=\"top\">\n<a class=\"home\" href=\"" +
        root + "index.html\">" + htmlEscape(options.title) +
        "</a>\n<form class=\"search\" action=\"" + root +
        "search.html\" method=\"get\" role=\"search\">\n<label for=\"q\" class=\"hidden\">Search</label>"
        "<input id=\"q\" name=\"q\" type=\"search\" placeholder=\"BOWL* \u00B7 words \u00B7 /regex/\">"
        "<button type=\"submit\">Search</button>\n</form>\n</header>\n";
    // Crumbs are HTML and go in as they are, so callers escape every part they put in them.
    if (!frame.crumbs.empty()) html += "<nav class=\"crumbs\" aria-label=\"Where this page is\">" + frame.crumbs + "</nav>\n";
    html += "<main id=\"main\">\n";
    return html;
}

// `scripts` is raw HTML placed after site.js and before the body closes. The footer stays empty
// when no generator is set.
std::string pageEnd(const PageFrame& frame, const SiteOptions& options, std::string_view scripts = {}) {
    std::string html = "</main>\n<footer>";
    if (!options.generator.empty()) html += "Made by " + htmlEscape(options.generator) + ".";
    html += "</footer>\n";
    if (frame.script) html += "<script src=\"" + rootFrom(frame.depth) + "assets/site.js\"></script>\n";
    html += scripts;
    html += "</body>\n</html>\n";
    return html;
}

// Unreadable wins over problems, so an unreadable image never shows the problems badge.
std::string badge(bool unreadable, bool problems) {
    if (unreadable) return "<span class=\"badge unreadable\">unreadable</span>";
    return problems ? "<span class=\"badge problems\">problems</span>" : "<span class=\"badge ok\">ok</span>";
}

// Every line, the last one too, ends with a line feed, so an empty list gives an empty pre
// element.
void appendPreBlock(std::string& html, std::string_view cssClass, const TextLines& lines) {
    html.append("<pre class=\"").append(cssClass).append("\">");
    for (const std::string& line : lines) {
        appendPageText(html, line);
        html += '\n';
    }
    html += "</pre>\n";
}

std::string preBlock(std::string_view cssClass, const TextLines& lines) {
    std::string html;
    appendPreBlock(html, cssClass, lines);
    return html;
}

void appendMessagesBlock(std::string& html, const TextLines& lines) {
    // With no messages nothing is written, so callers can test the list themselves and write their
    // own fallback text.
    if (!lines.empty()) appendPreBlock(html, "messages", lines);
}

std::string messagesBlock(const TextLines& lines) {
    std::string html;
    appendMessagesBlock(html, lines);
    return html;
}

// A program's lines with an anchor on each line number (prefix "L" for the
// listing, "P" for the pretty listing) and a link on each reference to a line
// that the program has, added to the end of `html`.
void appendProgramListing(std::string& html, const TextLines& lines, std::string_view prefix) {
    // Lines without a leading number get this marker, which keeps `numbers` parallel to `lines` so
    // line i can find its own number.
    constexpr long kNoNumber = -1;
    std::vector<long> numbers;  // of each line
    numbers.reserve(lines.size());
    for (const std::string& line : lines) numbers.push_back(leadingLineNumber(line).value_or(kNoNumber));
    // `present` holds the sorted, distinct line numbers, so `has` finds a reference with a binary
    // search. For example, lines numbered 10, 20, 20, 30 give {10, 20, 30}.
    std::vector<long> present;
    present.reserve(lines.size());
    std::ranges::copy_if(numbers, std::back_inserter(present), [](long number) { return number != kNoNumber; });
    std::ranges::sort(present);
    present.erase(std::unique(present.begin(), present.end()), present.end());
    const auto has = [&](long number) { return std::ranges::binary_search(present, number); };
    // Each number is anchored where it first stands.
    std::vector<char> anchored(present.size(), 0);
    const auto firstAnchor = [&](long number) {
        const auto at = static_cast<std::size_t>(std::ranges::lower_bound(present, number) - present.begin());
        return std::exchange(anchored[at], 1) == 0;
    };
    // 24 characters hold the sign and every digit of any 64-bit long.
    const auto appendNumber = [&](long number) {
        char digits[24];
        const auto [end, failed] = std::to_chars(std::begin(digits), std::end(digits), number);
        html.append(digits, end);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t at = 0;
        const long number = numbers[i];
        // An anchored line is wrapped whole in its span, and the span closes with the line.
        const bool anchor = number != kNoNumber && firstAnchor(number);
        if (anchor) {
            html.append("<span id=\"").append(prefix);
            appendNumber(number);
            html.append("\">");
        }
        // The text before each reference is escaped, and `at` then moves past it. This needs the
        // references to come in ascending order and not overlap.
        for (const LineReference& reference : lineReferences(line)) {
            appendPageText(html, std::string_view(line).substr(at, reference.offset - at));
            const std::string_view digits = std::string_view(line).substr(reference.offset, reference.length);
            // A reference to a line the program has links to that line's id under the same prefix.
            // A reference to any other line is marked dangling, with the digits as they stand.
            if (has(reference.number)) {
                html.append("<a href=\"#").append(prefix);
                appendNumber(reference.number);
                html.append("\">").append(digits).append("</a>");
            } else {
                html.append("<span class=\"dangling\" title=\"no such line\">").append(digits).append("</span>");
            }
            at = reference.offset + reference.length;
        }
        appendPageText(html, std::string_view(line).substr(at));
        html.append(anchor ? "</span>\n" : "\n");
    }
}

// Lines of data or text, each anchored by its position from 1, added to the
// end of `html`.
void appendPositionedListing(std::string& html, const TextLines& lines) {
    // Ids come from lineAnchor of positions counted from 1, the same positions that
    // takeSearchLines records for a non-program listing.
    long position = 0;
    for (const std::string& line : lines) {
        html.append("<span id=\"").append(lineAnchor(++position)).append("\">");
        appendPageText(html, line);
        html.append("</span>\n");
    }
}

// The dump's lines from offset `first` to `end`, each sector heading ("###
// Disk Sector N ###") anchored "S" and N, added to the end of `html`. A dump
// is the bulk of a site: the rows between two headings go in as runs of what
// needs no escaping, line ends and all.
void appendDumpPart(std::string& html, std::string_view dump, std::size_t first, std::size_t end) {
    // The search text begins with a line feed, so a heading is found only at the start of a line.
    constexpr std::string_view kHeading = "### Disk Sector ";
    constexpr std::string_view kNextHeading = "\n### Disk Sector ";
    // Like appendPageText, but a line feed also counts as plain, so one run can span many rows. On
    // any other byte, the run so far is flushed and one code point is escaped. For example,
    // "AB\x01CD" flushes "AB", writes the picture for 0x01, and starts the next run at "C".
    const auto appendRows = [&](std::string_view rows) {
        std::size_t run = 0;
        for (std::size_t at = 0; at < rows.size(); ++at) {
            const auto byte = static_cast<unsigned char>(rows[at]);
            if (kPlainPageBytes[byte] || byte == '\n') continue;
            html.append(rows, run, at - run);
            std::size_t next = at;
            nextCodePoint(rows, next);
            appendPageText(html, rows.substr(at, std::max(next, at + 1) - at));
            // The max makes at least one byte count as consumed, so the scan moves forward even
            // when no code point is decoded. `at` is left on the last consumed byte because the
            // loop increments it.
            at = std::max(next, at + 1) - 1;
            run = at + 1;
        }
        html.append(rows, run);
    };
    // The dump is walked line by line. A heading whose text continues with a number gets an "S"
    // id, such as "S12", while a heading without one falls through and is treated as an ordinary
    // row.
    for (std::size_t at = first; at < end;) {
        const std::size_t lineEnd = std::min(dump.find('\n', at), end);
        const std::string_view line = dump.substr(at, lineEnd - at);
        if (line.starts_with(kHeading)) {
            if (const std::optional<long> sector = leadingLineNumber(line.substr(kHeading.size()))) {
                html.append("<span id=\"S").append(std::to_string(*sector)).append("\">");
                appendPageText(html, line);
                html.append("</span>\n");
                at = lineEnd + 1;
                continue;
            }
        }
        // The lines up to the next heading, each ended by its line feed.
        const std::size_t rowsEnd = std::min(dump.find(kNextHeading, at), end);
        // When the next heading or `end` comes no later than this line's end, the line stands
        // alone and is escaped by itself. When `lineEnd` equals `end`, `at` passes `end` and the
        // loop stops.
        if (rowsEnd <= lineEnd) {
            appendPageText(html, line);
            html += '\n';
            at = lineEnd + 1;
            continue;
        }
        // The rows take the line feed just before the next heading. If `end` cuts them off without
        // a line feed, one is added so that the pre's last row still ends.
        const std::size_t rowsStop = std::min(rowsEnd + 1, end);
        appendRows(dump.substr(at, rowsStop - at));
        if (dump[rowsStop - 1] != '\n') html += '\n';
        at = rowsStop;
    }
}

// Where the parts of a dump begin, each of kDumpSectorsPerPage sectors; one
// part at least.
std::vector<std::size_t> dumpParts(std::string_view dump) {
    constexpr std::size_t perPage = kDumpSectorsPerPage * kDumpLinesPerSector;
    std::vector<std::size_t> starts = {0};
    std::size_t lines = 0;
    for (std::size_t at = dump.find('\n'); at != std::string_view::npos; at = dump.find('\n', at + 1)) {
        if (++lines % perPage == 0 && at + 1 < dump.size()) starts.push_back(at + 1);
    }
    return starts;
}

// Goes up `depthBelowImage` folders to the image's own index.html. A platter page passes 0 and a
// file page passes 1.
std::string imageCrumb(const std::string& path, int depthBelowImage) {
    return "<a href=\"" + rootFrom(depthBelowImage) + "index.html\">" + htmlEscape(path) + "</a>";
}

// "platter N" appears only when the image has more than one platter.
std::string platterWord(const SiteImage& image, int platter) {
    return image.platters.size() > 1 ? sfmt("platter %d", platter) : std::string("the platter");
}

std::string fileNameText(const SiteFile& file) { return file.name.empty() ? "(blank name)" : file.name; }

// A download that is small enough goes inside its file's page, as a data:
// link: most files of a collection are, and a site of a file fewer for each
// download is far quicker to write and to copy. A larger one is a file of
// its own beside the page, named after the page.
bool inlineDownload(const SiteDownload& download) { return download.bytes.size() <= kInlineDownloadBytes; }

// The page's name followed by the download name's extension, from its last dot: for page "BOWL"
// and "BOWL.txt", the result is "BOWL.txt". renderImage calls this with an empty page name to get
// the extension alone, so the file it writes matches this link.
std::string downloadFileName(const SiteDownload& download, const std::string& pageName) {
    return pageName + download.fileName.substr(download.fileName.rfind('.'));
}

void appendDownloadLink(std::string& html, const SiteDownload& download, const std::string& pageName,
                        std::string_view what) {
    html += "<li><a href=\"";
    // A small download becomes a base64 data link inside the page. A large one is a relative link
    // to the file that renderImage writes beside the page.
    if (inlineDownload(download)) {
        html += "data:application/octet-stream;base64,";
        appendBase64(html, download.bytes);
    } else {
        html += downloadFileName(download, pageName);
    }
    // In both cases the download attribute makes the browser save the file under the download's
    // own name.
    html.append("\" download=\"").append(attribute(download.fileName)).append("\">");
    html.append(htmlEscape(download.fileName)).append("</a> (").append(what).append(")</li>\n");
}

void appendDownloadLinks(std::string& html, const SiteFile& file, const std::string& pageName) {
    // Nothing is written when there is neither a download nor a message. When there are only
    // messages, an empty list comes before them.
    if (!file.text && !file.raw && file.downloadMessages.empty()) return;
    html += "<ul class=\"downloads\">\n";
    if (file.text) appendDownloadLink(html, *file.text, pageName, "as text");
    if (file.raw) appendDownloadLink(html, *file.raw, pageName, "its sectors as they are");
    html += "</ul>\n";
    appendMessagesBlock(html, file.downloadMessages);
}

// Each link goes from the site's root to img/FOLDER/PLATTER/PAGE.html. FOLDER is the relative's
// own folder when it has one, and otherwise the one derived from its image's path.
void appendRelativesList(std::string& html, const SiteFile& file, const std::string& rootOfSite) {
    if (file.relatives.empty()) return;
    html += "<section id=\"relatives\">\n<h2>Other copies and versions</h2>\n<ul>\n";
    // A program copied onto hundreds of disks: the first of them, and how many more.
    const std::size_t shown = std::min(file.relatives.size(), kRelativesShown);
    for (const SiteRelative& relative : std::span(file.relatives).first(shown)) {
        html.append("<li><a href=\"").append(rootOfSite).append("img/");
        if (relative.folder.empty()) {
            html.append(imageFolderName(relative.imagePath));
        } else {
            html.append(relative.folder);
        }
        html.append("/").append(std::to_string(relative.platter)).append("/");
        html.append(catalogPageName(relative.nameBytes)).append(".html\">");
        appendPageText(html, relative.imagePath);
        html.append(" / ").append(std::to_string(relative.platter)).append(" / ");
        appendPageText(html, latin1ToUtf8(relative.nameBytes));
        html.append("</a> \u2014 ").append(htmlEscape(relative.relation)).append("</li>\n");
    }
    html += "</ul>\n";
    // Taking the max means a relativesCount lower than the list never hides listed entries. The
    // paragraph gives count − shown, and it appears only when that is above zero.
    const std::size_t count = std::max(file.relativesCount, file.relatives.size());
    if (shown < count) {
        html += sfmt("<p>And %zu more; search for the name to see them all.</p>\n", count - shown);
    }
    html += "</section>\n";
}

// About how long a file's page grows, so that it is made in one buffer.
std::size_t filePageEstimate(const SiteFile& file, std::size_t dumpBytes) {
    // The sum is a reserve size only: 40 bytes of markup per listing line, about 4/3 of an inline
    // download for base64, and one eighth of the dump for escapes. For example, an inline download
    // of 3,000 bytes adds 4,000 + 256.
    const auto linesBytes = [](const std::optional<TextLines>& lines) {
        std::size_t bytes = 0;
        if (lines) {
            for (const std::string& line : *lines) bytes += line.size() + 40;
        }
        return bytes;
    };
    const auto downloadBytes = [](const std::optional<SiteDownload>& download) {
        return download && inlineDownload(*download) ? download->bytes.size() / 3 * 4 + 256 : 256;
    };
    return 4096 + dumpBytes + dumpBytes / 8 + linesBytes(file.listing) + linesBytes(file.prettyListing) +
           downloadBytes(file.text) + downloadBytes(file.raw) + file.relatives.size() * 256;
}

SitePage filePage(const SiteImage& image, const SitePlatter& platter, const SiteFile& file, const SiteOptions& options,
                  std::vector<SitePage>& extraPages) {
    // The page name comes from the catalog name's raw bytes. The same name is used for the dump
    // part pages and the separate download files, so all of them sit side by side in the platter's
    // folder.
    const std::string pageName = catalogPageName(file.nameBytes);
    const std::string folder = std::to_string(platter.number) + "/";
    const std::string shownName = pageText(fileNameText(file));
    // The page lies three folders down, so the image crumb climbs one folder to
    // img/FOLDER/index.html, and "../N.html" reaches the platter page. `script` is set, so site.js
    // is loaded.
    PageFrame frame{fileNameText(file), 3,
                    imageCrumb(image.path, 1) + " \u203A <a href=\"../" + std::to_string(platter.number) + ".html\">" +
                        htmlEscape(platterWord(image, platter.number)) + "</a> \u203A " + shownName,
                    true};
    // The first sectors of the dump stand on the file's page, the rest on pages of their own.
    const std::vector<std::size_t> starts = dumpParts(file.dump);
    const std::size_t parts = starts.size();
    const auto partEnd = [&](std::size_t part) { return part + 1 < parts ? starts[part + 1] : file.dump.size(); };

    std::string html;
    // Only the first part's share of the dump is counted, since the other parts go on pages of
    // their own.
    html.reserve(filePageEstimate(file, partEnd(0)));
    html += pageStart(frame, options);
    const char* state = file.scratched ? "<span class=\"badge scratched\">scratched</span>" : "";
    html.append("<h1>").append(shownName).append(" ").append(badge(false, file.bad)).append(state).append("</h1>\n");
    html.append("<p class=\"facts\">").append(htmlEscape(formatName(file.format))).append(" file on ");
    html.append(htmlEscape(platterWord(image, platter.number))).append(" of ");
    appendPageText(html, image.path);
    html += "</p>\n<pre class=\"catalog\">NAME     TYPE  START   END   USED   FREE\n";
    appendPageText(html, file.catalogLine);
    html += "\n</pre>\n";

    // A program's listing gets "L" line anchors and links to line numbers. Any other listing is
    // anchored by the position of each line.
    const bool program = file.format == SiteFormat::program;
    html += "<nav class=\"sections\" aria-label=\"Sections\"><a href=\"#check\">Check</a>";
    if (file.listing) html += " <a href=\"#listing\">Listing</a>";
    if (file.prettyListing) html += " <a href=\"#listd\">Pretty listing</a>";
    html += " <a href=\"#dump\">Hex dump</a></nav>\n";
    appendDownloadLinks(html, file, pageName);
    // Relatives link from the site's root, and this page is three folders below it.
    appendRelativesList(html, file, rootFrom(3));

    html += "<section id=\"check\">\n<h2>Check</h2>\n";
    if (file.checkMessages.empty()) {
        html += file.bad ? "<p>Not in a known format.</p>\n" : "<p>No problems found.</p>\n";
    } else {
        appendMessagesBlock(html, file.checkMessages);
    }
    html += "</section>\n";

    html += "<section id=\"listing\">\n<h2>Listing</h2>\n";
    appendMessagesBlock(html, file.listingMessages);
    if (file.listing) {
        html += "<pre class=\"listing\">";
        program ? appendProgramListing(html, *file.listing, "L") : appendPositionedListing(html, *file.listing);
        html += "</pre>\n";
    } else if (file.listingMessages.empty()) {
        html += "<p>No listing.</p>\n";
    }
    html += "</section>\n";
    if (file.prettyListing) {
        html += "<section id=\"listd\">\n<h2>Pretty listing</h2>\n<pre class=\"listing\">";
        appendProgramListing(html, *file.prettyListing, "P");
        html += "</pre>\n</section>\n";
    }

    html += "<section id=\"dump\">\n<h2>Hex dump</h2>\n";
    // Part 0 is the file's own page, and part k > 0 is NAME.dump-(k+1).html, so part 1 is
    // "BOWL.dump-2.html". Numbering is shown from 1.
    const auto partName = [&](std::size_t part) {
        return part == 0 ? pageName + ".html" : pageName + ".dump-" + std::to_string(part + 1) + ".html";
    };
    std::string partLinks;
    // The same row of part links, pointing at #dump, goes on every part's page. There is none when
    // the dump fits on one page.
    if (parts > 1) {
        partLinks = "<p class=\"parts\">Parts of the dump:";
        for (std::size_t part = 0; part < parts; ++part) {
            partLinks += " <a href=\"" + partName(part) + "#dump\">" + std::to_string(part + 1) + "</a>";
        }
        partLinks += "</p>\n";
    }
    html.append(partLinks).append("<pre class=\"dump\">");
    appendDumpPart(html, file.dump, 0, partEnd(0));
    html.append("</pre>\n</section>\n").append(pageEnd(frame, options));

    // Part pages share the file page's frame, so they have the same depth, crumbs and site.js.
    // They go into `extraPages` during this call, so in renderImage they come before the file page
    // in the list.
    for (std::size_t part = 1; part < parts; ++part) {
        PageFrame partFrame = frame;
        partFrame.title = fileNameText(file) + sfmt(" (dump, part %zu)", part + 1);
        std::string partHtml;
        // The reserve is 9/8 of the part's bytes, for escapes.
        partHtml.reserve(4096 + (partEnd(part) - starts[part]) * 9 / 8);
        partHtml.append(pageStart(partFrame, options)).append("<h1>").append(shownName).append("</h1>\n");
        partHtml.append("<section id=\"dump\">\n<h2>Hex dump, part ").append(std::to_string(part + 1)).append("</h2>\n");
        partHtml.append(partLinks).append("<pre class=\"dump\">");
        appendDumpPart(partHtml, file.dump, starts[part], partEnd(part));
        partHtml.append("</pre>\n</section>\n").append(pageEnd(partFrame, options));
        extraPages.push_back({folder + partName(part), std::move(partHtml)});
    }
    // The path is relative to the image's folder, such as "3/BOWL.html".
    return {folder + pageName + ".html", std::move(html)};
}

// The page lies two folders down and loads no site.js.
SitePage platterPage(const SiteImage& image, const SitePlatter& platter, const SiteOptions& options) {
    PageFrame frame{image.path + " " + platterWord(image, platter.number), 2,
                    imageCrumb(image.path, 0) + " \u203A " + htmlEscape(platterWord(image, platter.number)), false};
    std::string html = pageStart(frame, options);
    html += "<h1>" + pageText(image.path) + (image.platters.size() > 1 ? sfmt(", platter %d", platter.number) : "") +
            " " + badge(false, platter.problems) + "</h1>\n";
    if (platter.hasCatalog) {
        html += "<p class=\"facts\">Catalog index: " + htmlEscape(platter.indexStyle) + " style; " +
                std::to_string(platter.files.size()) + (platter.files.size() == 1 ? " file" : " files") + ".</p>\n";
    }
    html += "<section id=\"catalog\">\n<h2>Catalog</h2>\n<pre class=\"catalog\">";
    for (const std::string& line : platter.catalogHeader) {
        appendPageText(html, line);
        html += '\n';
    }
    const std::string folder = std::to_string(platter.number) + "/";
    for (const SiteFile& file : platter.files) {
        // The name leads the line, in a column of its own width: the link
        // covers the name, and the rest of the line stands as it is.
        const std::string field = padRight(file.name, 8);
        const std::size_t nameEnd = file.catalogLine.starts_with(field) ? field.size() : 0;
        // The classes are joined with a space: "scratched bad" when both apply, and nothing when
        // neither does.
        std::string classes = file.scratched ? "scratched" : "";
        if (file.bad) classes += classes.empty() ? "bad" : " bad";
        html += "<span class=\"file" + (classes.empty() ? "" : " " + classes) + "\"><a href=\"" + folder +
                catalogPageName(file.nameBytes) + ".html\"" + (file.name.empty() ? " title=\"(blank name)\"" : "") + ">" +
                pageText(nameEnd > 0 ? field : std::string("\u2026")) + "</a>" +
                pageText(std::string_view(file.catalogLine).substr(nameEnd)) + "</span>\n";
    }
    html += "</pre>\n</section>\n<section id=\"check\">\n<h2>Check</h2>\n";
    html += platter.checkMessages.empty() ? std::string("<p>No problems found.</p>\n") : messagesBlock(platter.checkMessages);
    html += "</section>\n" + pageEnd(frame, options);
    // The page sits beside the image's index.html and is named for the platter's number, which
    // matches the "../N.html" crumb on the file pages.
    return {std::to_string(platter.number) + ".html", std::move(html)};
}

// For an unreadable image, only the error is shown and the function returns early. Either way the
// page is the image folder's index.html.
SitePage imagePage(const SiteImage& image, const SiteOptions& options) {
    PageFrame frame{image.path, 2, "", false};
    std::string html = pageStart(frame, options);
    html += "<h1>" + pageText(image.path) + " " + badge(image.error.has_value(), image.problems) + "</h1>\n";
    if (image.error) {
        html += "<p>This image could not be read:</p>\n" + preBlock("messages", {*image.error});
        return {"index.html", html + pageEnd(frame, options)};
    }
    html += "<section id=\"meta\">\n<h2>Metadata</h2>\n" + preBlock("meta", image.meta);
    // The byte count is cast to unsigned long long to match %llu, whatever type image.bytes has.
    html += sfmt("<p class=\"facts\">%llu bytes; SHA-256 <code>", static_cast<unsigned long long>(image.bytes)) +
            htmlEscape(image.sha256) + "</code></p>\n</section>\n";
    html += "<section id=\"platters\">\n<h2>Platters</h2>\n<table class=\"platters\">\n"
            "<thead><tr><th scope=\"col\">Platter</th><th scope=\"col\">Catalog index</th>"
            "<th scope=\"col\">Files</th><th scope=\"col\">Check</th></tr></thead>\n<tbody>\n";
    for (const SitePlatter& platter : image.platters) {
        html += "<tr><td><a href=\"" + std::to_string(platter.number) + ".html\">Platter " +
                std::to_string(platter.number) + "</a></td><td>" +
                (platter.hasCatalog ? htmlEscape(platter.indexStyle) + " style" : std::string("no catalog")) +
                "</td><td class=\"number\">" + std::to_string(platter.files.size()) + "</td><td>" +
                badge(false, platter.problems) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</section>\n" + pageEnd(frame, options);
    return {"index.html", std::move(html)};
}

// The listing lines that search reads, with their anchors, taken from the
// file, whose page is laid out.
void takeSearchLines(SiteFile& file, FileSummary& summary) {
    // The anchors run parallel to the lines. For a program, each anchor is the line's leading
    // number, or 0 for a line without one; for other formats, it is the position counted from 1,
    // as in appendPositionedListing. For example, program lines "10 PRINT" and "REM" give 10 and
    // 0. The listing is moved out and reset, so this must run after filePage.
    if (!file.listing) return;
    long position = 0;
    summary.anchors.reserve(file.listing->size());
    for (const std::string& line : *file.listing) {
        ++position;
        long anchor = position;
        if (file.format == SiteFormat::program) anchor = leadingLineNumber(line).value_or(0);
        summary.anchors.push_back(anchor);
    }
    summary.lines = std::move(*file.listing);
    file.listing.reset();
}

}  // namespace

// SiteFormat::unknown, and any value that no case names, falls out of the switch and gives
// "unknown".
std::string formatName(SiteFormat format) {
    switch (format) {
        case SiteFormat::program: return "program";
        case SiteFormat::data: return "data";
        case SiteFormat::edit: return "edit";
        case SiteFormat::unknown: break;
    }
    return "unknown";
}


// Plain bytes collect into runs. Any other byte starts a code point that is escaped as an entity,
// drawn as a control picture, or written as UTF-8. A lone byte that is not UTF-8 becomes the code
// point of its own value, so 0xE9 shows as "é".
void appendPageText(std::string& html, std::string_view text) {
    // Most text is printable ASCII without markup: it goes in in runs.
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (kPlainPageBytes[byte]) {
            ++at;
            continue;
        }
        html.append(text, run, at - run);
        // A byte that begins no UTF-8 sequence stands for itself.
        const char32_t c = nextCodePoint(text, at).value_or(byte);
        if (const char* entity = entityOf(c)) {
            html += entity;
        } else if (isControlCharacter(c)) {
            // C0 controls and DEL have pictures of their own; C1 controls share one.
            const char32_t picture = c < 0x20 ? 0x2400 + c : c == 0x7F ? 0x2421 : 0xFFFD;
            html += "<span class=\"cc\" title=\"byte " + escapeByte(static_cast<Byte>(c)) + "\">" +
                    codePointToUtf8(picture) + "</span>";
        } else {
            html += codePointToUtf8(c);
        }
        // nextCodePoint has moved `at` past the sequence, so the next run starts there.
        run = at;
    }
    html.append(text, run);
}

// One eighth more is reserved, for entities and multi-byte characters.
std::string pageText(std::string_view text) {
    std::string html;
    html.reserve(text.size() + text.size() / 8);
    appendPageText(html, text);
    return html;
}

// The image is taken by value so that each file's listing can be moved into its summary. Pages
// come in this order: the image's index, then for each platter its page, then for each file its
// dump part pages, its own page and its large downloads.
RenderedImage renderImage(SiteImage image, const SiteOptions& options) {
    RenderedImage rendered;
    ImageSummary& summary = rendered.summary;
    summary.path = image.path;
    summary.folder = imageFolderName(image.path);
    summary.label = image.label;
    summary.media = image.media;
    summary.platters = static_cast<int>(image.platters.size());
    summary.unreadable = image.error.has_value();
    summary.problems = image.problems;

    rendered.pages.push_back(imagePage(image, options));
    for (SitePlatter& platter : image.platters) {
        rendered.pages.push_back(platterPage(image, platter, options));
        for (SiteFile& file : platter.files) {
            rendered.pages.push_back(filePage(image, platter, file, options, rendered.pages));
            const std::string base = std::to_string(platter.number) + "/" + catalogPageName(file.nameBytes);
            // Each large download becomes a page that holds its raw bytes at base + extension, the
            // same path appendDownloadLink links to.
            for (const std::optional<SiteDownload>* download : {&file.text, &file.raw}) {
                if (*download && !inlineDownload(**download)) {
                    rendered.pages.push_back({base + downloadFileName(**download, ""), (*download)->bytes});
                }
            }

            FileSummary fileSummary;
            fileSummary.platter = platter.number;
            fileSummary.nameBytes = file.nameBytes;
            fileSummary.name = file.name;
            // The href is from the site's root, such as "img/FOLDER/3/BOWL.html".
            fileSummary.href = "img/" + summary.folder + "/" + base + ".html";
            fileSummary.format = file.format;
            fileSummary.scratched = file.scratched;
            fileSummary.bad = file.bad;
            // fileWords reads summary.lines, so the lines must already have been taken out of the
            // file.
            takeSearchLines(file, fileSummary);
            fileSummary.words = fileWords(fileSummary);
            std::string scriptLines;
            std::size_t bytes = 0;
            // Each line gets its size plus 3 bytes, for two quotes and a comma, as a starting
            // reserve. Escapes can make the text grow beyond it.
            for (const std::string& line : fileSummary.lines) bytes += line.size() + 3;
            scriptLines.reserve(bytes);
            appendScriptLines(scriptLines, fileSummary.lines);
            // Only the script form is kept. The lines are then freed, and appendScriptLines for a
            // FileSummary uses this form once it is made.
            fileSummary.scriptLines = std::move(scriptLines);
            fileSummary.lines = {};
            summary.files.push_back(std::move(fileSummary));
        }
    }
    return rendered;
}

std::vector<SitePage> renderCollectionPages(const std::vector<ImageSummary>& images, const SiteOptions& options) {
    std::vector<SitePage> pages;

    std::size_t files = 0;
    // An image counts as troubled if it is unreadable or has problems, each image at most once.
    std::size_t troubled = 0;
    for (const ImageSummary& image : images) {
        files += image.files.size();
        troubled += image.unreadable || image.problems ? 1 : 0;
    }
    // With an empty title, the tab shows only the site's title. `script` is set, so this page
    // loads site.js.
    PageFrame frame{"", 0, "", true};
    std::string html = pageStart(frame, options);
    html += "<h1>" + htmlEscape(options.title) + "</h1>\n";
    html += sfmt("<p class=\"facts\">%zu images, %zu cataloged files; %zu images with problems.</p>\n", images.size(),
                 files, troubled);
    html += "<table class=\"images sortable\">\n<thead><tr>"
            "<th scope=\"col\" aria-sort=\"ascending\">Image</th><th scope=\"col\">Label</th>"
            "<th scope=\"col\">Media</th><th scope=\"col\" class=\"number\">Platters</th>"
            "<th scope=\"col\" class=\"number\">Files</th><th scope=\"col\">Check</th></tr></thead>\n<tbody>\n";
    for (const ImageSummary& image : images) {
        std::string label = image.label;
        // Line feeds in a label become spaces, so the label fits on one line in its table cell.
        for (char& c : label) {
            if (c == '\n') c = ' ';
        }
        html += "<tr><td><a href=\"img/" + image.folder + "/index.html\">" + pageText(image.path) + "</a></td><td>" +
                pageText(label) + "</td><td>" + htmlEscape(image.media) + "</td><td class=\"number\">" +
                std::to_string(image.platters) + "</td><td class=\"number\">" + std::to_string(image.files.size()) +
                "</td><td>" + badge(image.unreadable, image.problems) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n" + pageEnd(frame, options);
    pages.push_back({"index.html", std::move(html)});

    PageFrame searchFrame{"Search", 0, "", false};
    // Both script pages live at the root and load assets/search.js, then call its entry point:
    // ZS.searchPage here and ZS.vmediaPage on vmedia.html.
    pages.push_back({"search.html",
                     pageStart(searchFrame, options) +
                         "<h1>Search</h1>\n<p class=\"hint\">A file name with <code>*</code> and <code>?</code> as "
                         "the catalog listing takes them (<code>BOWL*</code>); words in program text, data and EDIT "
                         "text (<code>payroll tax</code>); or a regular expression between slashes "
                         "(<code>/GOSUB *'1[0-9]/</code>, <code>/print/i</code>).</p>\n"
                         "<noscript><p class=\"messages\">Search needs JavaScript.</p></noscript>\n"
                         "<div id=\"status\" role=\"status\"></div>\n<div id=\"results\"></div>\n" +
                         pageEnd(searchFrame, options,
                                 "<script src=\"assets/search.js\"></script>\n<script>ZS.searchPage();</script>\n")});

    PageFrame vmediaFrame{"Finding the file", 0, "", false};
    pages.push_back({"vmedia.html",
                     pageStart(vmediaFrame, options) +
                         "<h1>Finding the file</h1>\n"
                         "<noscript><p class=\"messages\">This page finds the file that a link of a catalog listing "
                         "names, which needs JavaScript. The <a href=\"index.html\">collection</a> lists every "
                         "image.</p></noscript>\n<div id=\"status\" role=\"status\"></div>\n<div id=\"results\"></div>\n" +
                         pageEnd(vmediaFrame, options,
                                 "<script src=\"assets/search.js\"></script>\n<script>ZS.vmediaPage();</script>\n")});
    return pages;
}
