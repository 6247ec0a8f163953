// Command-line arguments of one ondrel-host command: positionals, "--name
// value" options and bare "--name" switches, each allowed by the command and
// options repeatable.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ondrel::host {

class Args {
public:
    // False with a sentence in `error` for an option the command does not know or one without its value.
    // Names in `switches` take no value; has() tells whether they were given.
    bool parse(const std::vector<std::string>& words, const std::set<std::string>& allowed, std::string& error,
               const std::set<std::string>& switches = {});

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const { return options_.count(name) > 0; }
    // The last value given for `name`, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    std::vector<std::string> values(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> options_;
};

// Whole-string conversions: nothing when text is left over or the number is not finite.
std::optional<double> toDouble(const std::string& text);
std::optional<long long> toInt(const std::string& text);
// "a,b,c" split at commas; empty pieces are kept so callers can refuse them.
std::vector<std::string> split(const std::string& text, char sep);

} // namespace ondrel::host
