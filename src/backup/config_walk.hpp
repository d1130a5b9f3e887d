// Reading a configuration and the files it includes the way the OpenSSH
// client does, to find every file it would read and every key file it could
// offer. Used on the machine's own files by the capture and on a backup's
// stored files by the restore, with the same expansion on both sides.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace backup {

// What an IdentityFile or CertificateFile value stands for.
struct KeyName {
  enum class Kind {
    kPath,           // `path` is the file
    kNone,           // "none": no file
    kHostDependent,  // a token that depends on the host (%h, %r, %p, %C, ...)
    kUnexpandable,   // an unset ${VAR}, "~user", an unknown token, or a relative name
  };
  Kind kind = Kind::kPath;
  std::string path;  // absolute and clean, for kPath
};

// The client's expansion of an IdentityFile or CertificateFile value: a
// leading "~" or "~/" is the home directory, "%d" the home directory, "%u"
// the local user name, "%%" a "%", "${VAR}" the environment variable.
KeyName expandKeyName(std::string_view value, const std::string& home, const std::string& user);

// The local user name, as the client's "%u" gives it.
std::string localUserName();

// An Include argument as a glob pattern: "~" expanded, a relative name taken
// from ~/.ssh; absolute and clean.
std::string includePattern(std::string_view argument, const std::string& home);

// "~/rest" for a path under `home`, else the path itself.
std::string homeForm(const std::string& absolutePath, const std::string& home);

// The inverse: "~/rest" becomes `home`/rest (clean); an absolute path is
// cleaned; anything else gives nullopt.
std::optional<std::string> absoluteForm(std::string_view stored, const std::string& home);

// `path` is `dir` or lies below it; both absolute and clean.
bool isWithin(std::string_view path, std::string_view dir);

// One line of a walked file that matters to a backup.
struct WalkedLine {
  std::string file;     // absolute path of the file holding it
  size_t number = 0;    // 1-based
  std::string keyword;  // lower case
  std::vector<std::string> arguments;
  std::string text;  // the line as written
};

// A source of configuration files: the text of an absolute path, nullopt
// when it does not exist; and the files matching an absolute glob pattern,
// in lexical order.
struct FileSource {
  std::function<platform::Result<std::optional<std::string>>(const std::string&)> read;
  std::function<std::vector<std::string>(const std::string&)> match;
};

struct Walk {
  struct File {
    std::string path;  // absolute
    std::string text;
  };
  std::vector<File> files;                   // the main file first, then included ones as met
  std::vector<WalkedLine> keyLines;          // IdentityFile and CertificateFile lines
  std::vector<WalkedLine> commandLines;      // lines whose directive runs a program
  std::vector<std::string> includesOutside;  // Include arguments outside ~/.ssh
};

// Walks `mainPath` and, depth first, every file under `home`/.ssh that an
// Include line names (inside any block, as the client may read it); Include
// arguments outside ~/.ssh are listed, not followed. A file is read once;
// includes nest at most 16 deep, as the client allows. A read error fails the
// walk; so does a text the client would refuse (checkSSHConfigText).
platform::Result<Walk> walkConfig(const std::string& mainPath, const std::string& home, const FileSource& source);

// Whether a configuration line runs a program: ProxyCommand, LocalCommand,
// KnownHostsCommand, PKCS11Provider, SecurityKeyProvider, or a Match with an
// "exec" criterion in any form the client accepts (any case, negated,
// "exec cmd", "exec=cmd", "exec = cmd").
bool runsProgram(std::string_view keyword, const std::vector<std::string>& arguments);

}  // namespace backup
