// Text as the messages show it: printable bytes only, and lines without their line ends.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include <strings.h>

// Printable ASCII only, every other byte as "?", so that a message cannot carry control
// bytes to the terminal.
inline std::string printable(std::string text) {
    for (char &c : text)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return text;
}

// A path or name as a line shows it: each control character (C0, DEL, and in UTF-8 the C1
// controls U+0080 to U+009F, U+2028 and U+2029) as one "?", so that a name cannot forge a
// line or drive the terminal; every other byte as it is, so that a UTF-8 name shows as it is.
[[nodiscard]] std::string shown_path(const std::string &path);

// The length of a line without its line end: LF, CR LF, or a CR that ends the file.
inline std::size_t without_line_end(const char *line, std::size_t length) {
    if (length > 0 && line[length - 1] == '\n')
        --length;
    if (length > 0 && line[length - 1] == '\r')
        --length;
    return length;
}

// Whether the name ends in one of the endings, in any case (ASCII letters).
[[nodiscard]] inline bool ends_in(const std::string &name,
                                  std::initializer_list<const char *> endings) {
    for (const char *ending : endings) {
        const std::size_t n = std::strlen(ending);
        if (name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0)
            return true;
    }
    return false;
}

// White space as the C locale has it: blank, tab, LF, VT, FF and CR.
[[nodiscard]] inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The range [p, end) without white space around it.
inline void trim(const char *&p, const char *&end) {
    while (p < end && is_blank(*p))
        ++p;
    while (end > p && is_blank(end[-1]))
        --end;
}
[[nodiscard]] inline std::string trimmed(const std::string &s) {
    const char *p = s.data(), *end = s.data() + s.size();
    trim(p, end);
    return std::string(p, end);
}

// A count of photos: "1 photo", "12 photos".
[[nodiscard]] inline std::string photos_text(long n) {
    return std::to_string(n) + (n == 1 ? " photo" : " photos");
}
