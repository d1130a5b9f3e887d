// The real OpenSSH client as the judge of a configuration text: runs
// `ssh -G -F <file> <host>` with stdin from /dev/null and HOME pointed at a
// throwaway directory, and returns the options it prints ("key value" lines).
// HOME comes back on destruction.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "scoped_env.hpp"

namespace testing_support {

struct SSHView {
  bool accepted = false;  // false: the client refused the file; `error` holds its stderr
  std::string error;
  std::vector<std::pair<std::string, std::string>> options;  // in printed order, repeats kept

  // The first value printed for a key, "" when absent.
  std::string get(const std::string& key) const {
    for (const auto& [k, v] : options)
      if (k == key) return v;
    return {};
  }
  std::vector<std::string> all(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : options)
      if (k == key) values.push_back(v);
    return values;
  }
  bool operator==(const SSHView&) const = default;
};

class SSHDashG {
 public:
  SSHDashG() {
    char pattern[] = "/tmp/tarn-sshg-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    home_.set("HOME", dir_);
  }
  ~SSHDashG() {
    home_.restore();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SSHDashG(const SSHDashG&) = delete;
  SSHDashG& operator=(const SSHDashG&) = delete;

  SSHView resolve(const std::string& config, const std::string& host) const {
    const std::string path = dir_ + "/config";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << config;
    }
    platform::RunSpec call{.program = "ssh",
                           .args = {"-G", "-F", path, "--", host},
                           .in = platform::StreamMode::kNull,
                           .out = platform::StreamMode::kCollect,
                           .err = platform::StreamMode::kCollect};
    platform::RunResult result = platform::run(call);
    SSHView view;
    view.accepted = result.ok();
    if (!view.accepted) {
      view.error = result.err;
      return view;
    }
    size_t pos = 0;
    while (pos < result.out.size()) {
      size_t end = result.out.find('\n', pos);
      if (end == std::string::npos) end = result.out.size();
      std::string line = result.out.substr(pos, end - pos);
      pos = end + 1;
      size_t space = line.find(' ');
      if (space == std::string::npos)
        view.options.emplace_back(line, "");
      else
        view.options.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return view;
  }

 private:
  std::string dir_;
  ScopedEnv home_;
};

}  // namespace testing_support
