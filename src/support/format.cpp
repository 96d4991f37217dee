/*
 * Fills a printf-like format with already-typed arguments: formatArguments copies literal text
 * between '%' signs and asks parseField for each field's bounds and conversion. Text fields are
 * cut and padded here by UTF-8 characters, while number fields go back to snprintf with a length
 * modifier chosen from the argument. "%%" uses no argument, and an invalid field or a missing
 * argument throws std::logic_error.
 */
#include "support/format.h"

#include <cstdio>
#include <stdexcept>

#include "support/textutil.h"

namespace format_detail {

namespace {

// printf's own result for one number field; `directive` is the field without
// its length modifier and conversion.
template <typename Number>
std::string printfField(const std::string& directive, Number value) {
    // The call with a null buffer only measures. The second call writes into a string one byte
    // longer, for snprintf's terminating zero, which resize then drops.
    const int length = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), directive.c_str(), value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The first `count` characters of UTF-8 text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    // Each step passes one lead byte and then every continuation byte (10xxxxxx). For example,
    // "é!" with count 1 ends at byte 2.
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

std::string textField(const Field& field, std::string_view text) {
    // Precision and width count UTF-8 characters rather than bytes, so accented text lines up. A
    // negative width pads nothing.
    if (field.precision >= 0) text = firstCharacters(text, static_cast<std::size_t>(field.precision));
    const std::size_t length = utf8Length(text);
    const std::size_t width = field.width < 0 ? 0 : static_cast<std::size_t>(field.width);
    if (length >= width) return std::string(text);
    const std::string padding(width - length, ' ');
    return field.leftAlign ? std::string(text) + padding : padding + std::string(text);
}

std::string numberField(std::string_view format, const Field& field, const Argument& argument) {
    // Flags, width and precision as written; the length follows from the argument.
    std::string directive(format.substr(field.begin, field.end - 1 - field.begin));
    // Any written length modifier is stripped so that the "ll" added below matches the 64-bit
    // argument. For example, "%-5lu" becomes "%-5", then "%-5llu".
    while (!directive.empty() && std::string_view("hlLqjzt").find(directive.back()) != std::string_view::npos) {
        directive.pop_back();
    }
    switch (field.conversion) {
        case 'c': return printfField(directive + "c", static_cast<int>(argument.integer));
        case 'f': case 'e': case 'E': case 'g': case 'G': return printfField(directive + field.conversion, argument.floating);
        case 'd': case 'i':
            if (argument.kind == Kind::integer) return printfField(directive + "lld", argument.integer);
            // An unsigned argument under d or i is printed from its bits as unsigned.
            return printfField(directive + "llu", argument.bits);
        default: return printfField(directive + "ll" + field.conversion, argument.bits);
    }
}

}  // namespace

std::string formatArguments(std::string_view format, std::span<const Argument> arguments) {
    std::string result;
    std::size_t next = 0;
    std::size_t copied = 0;
    // Each search resumes past the field just consumed, so the second '%' of "%%" is never read as
    // a new field.
    for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', copied)) {
        result.append(format.substr(copied, at - copied));
        const Field field = parseField(format, at);
        copied = field.end;
        if (field.conversion == '%') {
            result += '%';
            continue;
        }
        // The compiler has matched the fields with the arguments already.
        if (!field.valid || next >= arguments.size()) throw std::logic_error("sfmt: format and arguments differ");
        const Argument& argument = arguments[next++];
        result += field.conversion == 's' ? textField(field, argument.text) : numberField(format, field, argument);
    }
    result.append(format.substr(copied));
    return result;
}

}  // namespace format_detail
