/*
 * Sorts the command line's words into positionals and options, then hands option values out as
 * text or as checked numbers. Parse stores an option under its long name, so later lookups must
 * use that name even where the user typed the alias. Ranges are checked only when Integer or
 * Number is called, not in Parse.
 */
#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zekhost {

namespace {

const OptionSpec* Find(std::span<const OptionSpec> specs, const std::string& word) {
  for (const auto& spec : specs) {
    if (word == spec.name || (spec.alias && word == spec.alias)) return &spec;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> Args::Get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

long Args::Integer(const std::string& name, long fallback, long min, long max) const {
  auto text = Get(name);
  if (!text) return fallback;
  // strtol sets errno on overflow but does not clear it on success, so an older error would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0' || errno != 0 || v < min || v > max) {
    throw UsageError(name + " wants a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + *text + "'");
  }
  return v;
}

std::optional<double> Args::Number(const std::string& name, double min, double max) const {
  auto text = Get(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text->c_str(), &end);
  // Written as a negated range test so that "nan", which fails both comparisons, is refused too.
  if (text->empty() || *end != '\0' || !(v >= min && v <= max)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", min, max);
    throw UsageError(name + " wants a number from " + range + ", not '" + *text + "'");
  }
  return v;
}

Args Parse(const std::vector<std::string>& words, std::span<const OptionSpec> specs) {
  Args args;
  bool options_done = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" is shorter than two characters and so stays a positional.
    if (options_done || word.size() < 2 || word[0] != '-') {
      args.positionals.push_back(word);
      continue;
    }
    if (word == "--") {
      options_done = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> inline_value;
    // Only the first "=" splits: "--name=a=b" has the value "a=b".
    if (size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      inline_value = word.substr(eq + 1);
    }
    const OptionSpec* spec = Find(specs, name);
    if (!spec) throw UsageError("unknown option " + name);
    if (!spec->takes_value) {
      if (inline_value) throw UsageError(std::string(spec->name) + " takes no value");
      args.options[spec->name] = "";
      continue;
    }
    if (inline_value) {
      args.options[spec->name] = *inline_value;
    } else if (i + 1 < words.size()) {
      // The next word is taken whatever it looks like, so "--size -5" reaches the range check as
      // "-5".
      args.options[spec->name] = words[++i];
    } else {
      throw UsageError(std::string(spec->name) + " needs a value");
    }
  }
  return args;
}

}  // namespace zekhost
