/*
 * Sorts the words of a command into options and positionals in one pass, and converts text to
 * numbers or lists. Parsing checks names only; values stay text until a command converts them and
 * checks their range.
 */
#include "Args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ondrel::host {

bool Args::parse(const std::vector<std::string>& words, const std::set<std::string>& allowed, std::string& error,
                 const std::set<std::string>& switches)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            const std::string name = w.substr(2);
            if (switches.count(name)) {
                // The empty string makes has() find the switch in the same map as the options.
                options_[name].emplace_back();
                continue;
            }
            if (!allowed.count(name)) {
                error = "Unknown option " + w + ".";
                return false;
            }
            if (i + 1 >= words.size()) {
                error = "Option " + w + " needs a value.";
                return false;
            }
            // The next word is taken whatever it looks like, so negative numbers work as values.
            options_[name].push_back(words[++i]);
        } else {
            positional_.push_back(w);
        }
    }
    return true;
}

std::string Args::value(const std::string& name, const std::string& fallback) const
{
    const auto it = options_.find(name);
    return it == options_.end() ? fallback : it->second.back();
}

std::vector<std::string> Args::values(const std::string& name) const
{
    const auto it = options_.find(name);
    return it == options_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<double> toDouble(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Overflow shows in errno; isfinite() refuses the "inf" and "nan" that strtod accepts.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<long long> toInt(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return v;
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        // Without a further separator the count is larger than what remains, so substr() takes the
        // rest. "a,,b" gives "a", "" and "b"; empty text gives one empty piece.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace ondrel::host
