// Command-line parsing: options anywhere among the arguments ("--size 64",
// "--size=64", "-o DIR"), "--" ends them. A mistake throws UsageError, which
// main() prints as one line and turns into exit status 2.
#ifndef ZEKHOST_CLI_H
#define ZEKHOST_CLI_H

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zekhost {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  const char* name;   // "--size"
  const char* alias;  // "-o" or nullptr
  bool takes_value;
};

struct Args {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;  // by long name; "" for flags

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> Get(const std::string& name) const;
  // The option's value as an integer in [min, max], or `fallback` when absent.
  long Integer(const std::string& name, long fallback, long min, long max) const;
  // The option's value as a number in [min, max], or nullopt when absent.
  std::optional<double> Number(const std::string& name, double min, double max) const;
};

// Throws UsageError for an unknown option or a missing value.
Args Parse(const std::vector<std::string>& words, std::span<const OptionSpec> specs);

}  // namespace zekhost

#endif
