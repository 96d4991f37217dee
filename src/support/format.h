// sfmt: printf-style formatting that takes the system's own strings.
//
// A "%s" field receives a std::string or std::string_view whole, so text that
// holds a NUL byte (a damaged file name read from the disk) is never cut short,
// and its width counts characters, not bytes, as every field of the output
// does. Numbers are formatted as printf formats them. The format is checked
// against the arguments when the program is compiled: each field needs an
// argument of its kind (text for "%s", an integer for "%d", "%u", "%x", "%X",
// "%o" and "%c", a floating-point number for "%f", "%e" and "%g"). Length
// modifiers (such as the "l" of "%ld") are accepted and play no part.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace format_detail {

enum class Kind { integer, unsignedInteger, floating, text };

// One argument as the formatter reads it.
struct Argument {
    Kind kind;
    long long integer = 0;
    // The integer's bits at the width of its own type, for "%u", "%x" and "%o".
    unsigned long long bits = 0;
    double floating = 0;
    std::string_view text = {};
};

template <typename T>
concept TextLike = std::convertible_to<const T&, std::string_view>;

template <typename T>
consteval Kind kindOf() {
    if constexpr (TextLike<T>) {
        return Kind::text;
    } else if constexpr (std::is_floating_point_v<T>) {
        return Kind::floating;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "sfmt takes text, integers and floating point");
        using Value = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        return std::is_signed_v<Value> ? Kind::integer : Kind::unsignedInteger;
    }
}

template <typename T>
Argument argument(const T& value) {
    constexpr Kind kind = kindOf<T>();
    if constexpr (kind == Kind::text) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) return {.kind = kind, .text = "(null)"};
        }
        return {.kind = kind, .text = std::string_view(value)};
    } else if constexpr (kind == Kind::floating) {
        return {.kind = kind, .floating = static_cast<double>(value)};
    } else {
        using Value = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        const auto number = static_cast<Value>(value);
        return {.kind = kind,
                .integer = static_cast<long long>(number),
                .bits = static_cast<std::make_unsigned_t<Value>>(number)};
    }
}

// One conversion of a format: "%", flags, width, precision, length, conversion.
struct Field {
    std::size_t begin = 0;  // position of the "%"
    std::size_t end = 0;    // one past the conversion character
    bool leftAlign = false;
    int width = -1;
    int precision = -1;
    char conversion = 0;
    bool valid = false;
};

// The field that starts at `at`, a "%" of `format`.
constexpr Field parseField(std::string_view format, std::size_t at) {
    Field field;
    field.begin = at;
    std::size_t i = at + 1;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
        if (format[i] == '-') field.leftAlign = true;
        ++i;
    }
    const auto number = [&](int& into) {
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            into = (into < 0 ? 0 : into) * 10 + (format[i] - '0');
            ++i;
        }
    };
    number(field.width);
    if (i < format.size() && format[i] == '.') {
        ++i;
        field.precision = 0;
        number(field.precision);
    }
    while (i < format.size() && std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos) ++i;
    if (i < format.size()) {
        field.conversion = format[i];
        field.end = i + 1;
        field.valid = std::string_view("diuxXocsfeEgG%").find(field.conversion) != std::string_view::npos;
    }
    return field;
}

constexpr bool accepts(char conversion, Kind kind) {
    switch (conversion) {
        case 's': return kind == Kind::text;
        case 'f': case 'e': case 'E': case 'g': case 'G': return kind == Kind::floating;
        default: return kind == Kind::integer || kind == Kind::unsignedInteger;
    }
}

// Not constexpr: reaching it while a format is checked stops the compilation here.
inline void sfmt_format_does_not_fit_its_arguments() {}

// A format string checked, when the program is compiled, against the kinds of the arguments.
template <typename... Args>
struct CheckedFormat {
    template <typename Text>
        requires std::convertible_to<const Text&, std::string_view>
    consteval CheckedFormat(const Text& text) : format(text) {
        constexpr Kind kinds[] = {kindOf<Args>()..., Kind::text};
        std::size_t used = 0;
        for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at)) {
            const Field field = parseField(format, at);
            if (!field.valid) sfmt_format_does_not_fit_its_arguments();
            if (field.conversion != '%') {
                if (used == sizeof...(Args) || !accepts(field.conversion, kinds[used])) {
                    sfmt_format_does_not_fit_its_arguments();
                }
                ++used;
            }
            at = field.end;
        }
        if (used != sizeof...(Args)) sfmt_format_does_not_fit_its_arguments();
    }
    std::string_view format;
};

std::string formatArguments(std::string_view format, std::span<const Argument> arguments);

}  // namespace format_detail

// printf-style formatting into a std::string (see the top of this file).
template <typename... Args>
std::string sfmt(format_detail::CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
    const format_detail::Argument arguments[] = {format_detail::argument(args)..., {format_detail::Kind::text}};
    return format_detail::formatArguments(format.format, std::span(arguments, sizeof...(Args)));
}
